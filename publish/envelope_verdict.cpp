#include "publish/envelope_verdict.h"

#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "publish/envelope_explanation.h"

namespace vorlanta::publish {

Verdict<json::Value> judge_envelope(const std::optional<json::Value>& file_value, std::string_view envelope_type,
                                    ErrorCode not_an_envelope, const ServiceTrust& trust) {
  if (!file_value) {
    return Refusal{not_an_envelope,
                   "the file is not one JSON value (UTF-8, at most 127 levels of nesting, nothing after it)"};
  }
  const std::optional<envelopes::Envelope> envelope = envelopes::parse_envelope(*file_value);
  if (!envelope) return Refusal{not_an_envelope, describe_not_an_envelope(*file_value)};
  Result<json::Value> payload = envelopes::verify_envelope(*envelope, trust.keys, envelope_type, trust.issuer);
  if (!payload) {
    return Refusal{payload.error(), explain_refused_envelope(payload.error(), *envelope, envelope_type, trust)};
  }
  return std::move(*payload);
}

}  // namespace vorlanta::publish
