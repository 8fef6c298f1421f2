#pragma once
// Why a payload fails the member checks that every signed payload must pass, in words: the
// sign command says it before signing, verify after the service's verdict.

#include <string>

#include "envelopes/payload_rules.h"
#include "json/value.h"

namespace vorlanta::publish {

// E.g. 'payload member "issuer" is "someone-else"; it must be the string "vorlanta-games"
// (the issuer)' or '... is missing; ...'; for a payload that is not an object, what it is.
std::string describe_wrong_member(const json::Value& payload, envelopes::PayloadMember member,
                                  const envelopes::PayloadExpectation& expected);

}  // namespace vorlanta::publish
