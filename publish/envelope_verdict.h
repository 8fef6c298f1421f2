#pragma once
// An envelope judged exactly as the service judges it, with the reason when it refuses.

#include <optional>
#include <string_view>

#include "json/value.h"
#include "publish/service_trust.h"
#include "publish/verdict.h"

namespace vorlanta::publish {

// file_value is an envelope file's JSON value (nullopt: the file is not JSON). In the
// service's order: parse_envelope, refused with not_an_envelope (the code that the
// operation answers for it: "invalid_input" in "verify", "invalid_manifest" in a read);
// then verify_envelope as envelope_type against the trust's table and issuer. On success,
// the verified payload.
Verdict<json::Value> judge_envelope(const std::optional<json::Value>& file_value, std::string_view envelope_type,
                                    ErrorCode not_an_envelope, const ServiceTrust& trust);

}  // namespace vorlanta::publish
