#include "envelopes/ed25519_verify.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "envelopes/openssl_ptr.h"

namespace vorlanta::envelopes {
namespace {

// Answers code after emptying the error queue, so that no stale OpenSSL error outlives
// the request that caused it.
ErrorCode after_openssl_failure(ErrorCode code) noexcept {
  ERR_clear_error();
  return code;
}

}  // namespace

Status verify_ed25519(std::span<const unsigned char, kPublicKeyBytes> public_key,
                      std::span<const unsigned char> message, std::span<const unsigned char> signature) {
  if (is_small_order_key(public_key)) return ErrorCode::untrusted_key;

  const EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return after_openssl_failure(ErrorCode::untrusted_key);

  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  if (!context) return after_openssl_failure(ErrorCode::crypto_error);
  // No digest: Ed25519 hashes the message itself.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return after_openssl_failure(ErrorCode::crypto_error);
  }
  // 1 is a valid signature; 0 (no match) and a negative result (no check made) are not.
  if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) != 1) {
    return after_openssl_failure(ErrorCode::invalid_signature);
  }
  return Done{};
}

}  // namespace vorlanta::envelopes
