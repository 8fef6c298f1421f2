#pragma once
// Owners for the OpenSSL objects that the envelope code makes: each is freed exactly once,
// on every path, before the function that made it returns.

#include <openssl/evp.h>

#include <memory>

namespace vorlanta::envelopes {

struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

}  // namespace vorlanta::envelopes
