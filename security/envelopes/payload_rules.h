#pragma once
// The members that every signed payload carries. The service checks them after the
// signature; the publisher's tool checks them before it signs, with the same code, so that
// the two never disagree on what a payload must hold.

#include <optional>
#include <string_view>

#include "json/value.h"

namespace vorlanta::envelopes {

// What a payload of one envelope type must say.
struct PayloadExpectation {
  std::string_view type;      // the envelope type, also the value of "type"
  std::string_view issuer;    // the configured issuer
  std::string_view audience;  // the audience of the envelope type
};

// For "release" and "package" (byte-exact): their expectation with the given issuer.
// Every other type text, the empty one included, has none.
std::optional<PayloadExpectation> expectation_for(std::string_view envelope_type, std::string_view issuer);

enum class PayloadMember { type, version, issuer, audience };

// The member's name in the payload: "type", "version", "issuer" or "audience".
std::string_view member_name(PayloadMember member) noexcept;

// The first of "type", "version", "issuer", "audience", in that order, that is missing or
// not what expected asks for: "type", "issuer" and "audience" must be byte-identical
// strings, "version" the integer 1 written without fraction or exponent. A payload that is
// not an object lacks them all. Other members are not examined. nullopt when all four hold.
std::optional<PayloadMember> first_wrong_member(const json::Value& payload, const PayloadExpectation& expected);

}  // namespace vorlanta::envelopes
