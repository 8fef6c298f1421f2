#include "envelopes/verify_operation.h"

#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "params/parameters.h"

namespace vorlanta::envelopes {

Result<json::Value> verify_operation(const TrustedKeyTable& keys, const json::Value& payload) {
  const std::optional<Envelope> envelope = parse_envelope(params::member_or_null(payload, "envelope"));
  if (!envelope) return ErrorCode::invalid_input;
  const Result<std::string_view> type = params::required_string(payload, "type");
  if (!type) return type.error();
  return verify_envelope(*envelope, keys, *type);
}

}  // namespace vorlanta::envelopes
