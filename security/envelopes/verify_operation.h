#pragma once
// The "verify" operation.

#include "envelopes/trusted_key_table.h"
#include "json/value.h"
#include "support/result.h"

namespace vorlanta::envelopes {

// Parameters: "envelope" (an envelope in either JSON form) and "type" (1 to 19,999 bytes).
// Result: the verified payload.
Result<json::Value> verify_operation(const TrustedKeyTable& keys, const json::Value& payload);

}  // namespace vorlanta::envelopes
