#pragma once
// Signature and payload verification of an envelope.

#include <string_view>

#include "envelopes/envelope.h"
#include "envelopes/trusted_key_table.h"
#include "json/value.h"
#include "support/result.h"

namespace vorlanta::envelopes {

inline constexpr std::size_t kMaxPayloadBytes = 16'777'216;

// Checks algorithm, key, encodings, the Ed25519 signature over the decoded payload bytes,
// the JSON of the payload, the envelope type and the payload's "type", "version",
// "issuer" (the configured issuer) and "audience", in that order; the first failure
// decides the code. Returns the parsed payload.
Result<json::Value> verify_envelope(const Envelope& envelope, const TrustedKeyTable& keys,
                                    std::string_view envelope_type);

// The same verification against the given issuer instead of the configured one: the
// publisher's tool checks envelopes for a service built with another issuer.
Result<json::Value> verify_envelope(const Envelope& envelope, const TrustedKeyTable& keys,
                                    std::string_view envelope_type, std::string_view issuer);

}  // namespace vorlanta::envelopes
