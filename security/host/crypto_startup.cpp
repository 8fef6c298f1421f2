#include "host/crypto_startup.h"

#include <openssl/crypto.h>

namespace vorlanta::host {

bool start_crypto_without_configuration() noexcept {
  return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

}  // namespace vorlanta::host
