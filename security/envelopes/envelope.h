#pragma once
// A signed envelope as read from its JSON form.

#include <optional>
#include <string_view>

#include "json/value.h"

namespace vorlanta::envelopes {

// The four text fields of an envelope. They are views into the JSON value that
// parse_envelope read, which must outlive the Envelope.
struct Envelope {
  std::string_view algorithm;
  std::string_view keyId;
  std::string_view payload;    // base64url text of the signed bytes
  std::string_view signature;  // base64url text of the 64-byte signature
};

// Reads an object with exactly the members "algorithm", "keyId", "payload" and
// "signature", each a string, or an array of exactly four strings in that order. Anything
// else is not an envelope.
std::optional<Envelope> parse_envelope(const json::Value& value);

}  // namespace vorlanta::envelopes
