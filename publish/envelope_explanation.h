#pragma once
// Why the service refuses an envelope, in words: which field or member, what it must be,
// what it is. Only explains: the code itself always comes from the service's functions.
// Key ids may appear in the text; key material never does.

#include <string>
#include <string_view>

#include "envelopes/envelope.h"
#include "json/value.h"
#include "publish/service_trust.h"
#include "support/error_code.h"

namespace vorlanta::publish {

// Why value is not an envelope (parse_envelope refused it): a member missing, extra or not
// a string, an array of another length, or another kind of value.
std::string describe_not_an_envelope(const json::Value& value);

// Why verify_envelope answered code for envelope, checked as envelope_type under trust.
std::string explain_refused_envelope(ErrorCode code, const envelopes::Envelope& envelope,
                                     std::string_view envelope_type, const ServiceTrust& trust);

}  // namespace vorlanta::publish
