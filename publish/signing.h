#pragma once
// Making signed envelopes. sign_envelope checks the payload the way the service will
// verify it, so the publisher learns of a mistake before anything ships; sign_raw signs
// whatever bytes it is given, for tests that need envelopes the service must refuse.

#include <openssl/evp.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "publish/expected.h"

namespace vorlanta::publish {

inline constexpr std::size_t kSignatureBytes = 64;
using SignatureBytes = std::array<unsigned char, kSignatureBytes>;

// The base64url text (no padding) of bytes.
std::string base64url(std::span<const unsigned char> bytes);

// The Ed25519 signature of message under key.
Expected<SignatureBytes> sign_bytes(EVP_PKEY& key, std::span<const unsigned char> message);

// Checks that payload is what the service accepts for envelope_type: at most 16 MiB, one
// JSON value nesting at most 127 levels, an object whose "type" is envelope_type, "version"
// the integer 1, "issuer" the configured issuer and "audience" the type's audience. The
// failure names what is wrong.
Checked check_payload(std::string_view envelope_type, std::span<const unsigned char> payload);

// check_payload, then sign_raw.
Expected<json::Value> sign_envelope(EVP_PKEY& key, std::string_view key_id, std::string_view envelope_type,
                                    std::span<const unsigned char> payload);

// The envelope object {"algorithm":"Ed25519","keyId":...,"payload":...,"signature":...}
// over payload, WITHOUT any check of the payload.
Expected<json::Value> sign_raw(EVP_PKEY& key, std::string_view key_id, std::span<const unsigned char> payload);

// Writes envelope as one line: to the file `out`, replaced as a whole (mode 0644), or, when
// there is none, to standard output.
Checked write_envelope(const json::Value& envelope, std::optional<std::string_view> out);

}  // namespace vorlanta::publish
