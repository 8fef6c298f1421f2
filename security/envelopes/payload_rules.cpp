#include "envelopes/payload_rules.h"

#include <cstdint>
#include <string>

namespace vorlanta::envelopes {
namespace {

bool is_string(const json::Value* value, std::string_view expected) {
  const json::String* text = value == nullptr ? nullptr : value->as_string();
  return text != nullptr && *text == expected;
}

bool is_version_one(const json::Value* value) {
  // The reader gives the Unsigned kind only to integers written without fraction or
  // exponent, so 1.0 and 1e0 (Double) and "1" (String) all fail here.
  const std::uint64_t* number = value == nullptr ? nullptr : value->as_unsigned();
  return number != nullptr && *number == 1;
}

}  // namespace

std::optional<PayloadExpectation> expectation_for(std::string_view envelope_type, std::string_view issuer) {
  if (envelope_type == "release") return PayloadExpectation{envelope_type, issuer, "vorlanta-desktop-release"};
  if (envelope_type == "package") return PayloadExpectation{envelope_type, issuer, "vorlanta-desktop-package"};
  return std::nullopt;
}

std::string_view member_name(PayloadMember member) noexcept {
  switch (member) {
    case PayloadMember::type:
      return "type";
    case PayloadMember::version:
      return "version";
    case PayloadMember::issuer:
      return "issuer";
    case PayloadMember::audience:
      return "audience";
  }
  return "type";  // unreachable: the switch covers every member
}

std::optional<PayloadMember> first_wrong_member(const json::Value& payload, const PayloadExpectation& expected) {
  const json::Object* object = payload.as_object();
  if (object == nullptr) return PayloadMember::type;
  if (!is_string(object->find("type"), expected.type)) return PayloadMember::type;
  if (!is_version_one(object->find("version"))) return PayloadMember::version;
  if (!is_string(object->find("issuer"), expected.issuer)) return PayloadMember::issuer;
  if (!is_string(object->find("audience"), expected.audience)) return PayloadMember::audience;
  return std::nullopt;
}

}  // namespace vorlanta::envelopes
