#pragma once
// One Ed25519 signature check through OpenSSL, over a whole message in one call.

#include <span>

#include "envelopes/small_order_keys.h"
#include "support/result.h"

namespace vorlanta::envelopes {

// Checks signature over message with the raw public key. Answers untrusted_key when the key
// cannot be used (a small-order point, or bytes that OpenSSL refuses), crypto_error when
// the verification context cannot be made or set up, invalid_signature when the signature
// does not verify (any length other than 64 included) or the check cannot be made. Every
// OpenSSL object is freed before it returns, and after a failed OpenSSL call the thread's
// error queue is emptied.
Status verify_ed25519(std::span<const unsigned char, kPublicKeyBytes> public_key,
                      std::span<const unsigned char> message, std::span<const unsigned char> signature);

}  // namespace vorlanta::envelopes
