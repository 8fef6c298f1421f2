#include "publish/payload_explanation.h"

#include "publish/json_description.h"

namespace vorlanta::publish {
namespace {

std::string requirement(envelopes::PayloadMember member, const envelopes::PayloadExpectation& expected) {
  switch (member) {
    case envelopes::PayloadMember::type:
      return "the string " + quoted(expected.type);
    case envelopes::PayloadMember::version:
      return "the integer 1 (no fraction, no exponent, not a string)";
    case envelopes::PayloadMember::issuer:
      return "the string " + quoted(expected.issuer) + " (the issuer)";
    case envelopes::PayloadMember::audience:
      return "the string " + quoted(expected.audience);
  }
  return {};
}

}  // namespace

std::string describe_wrong_member(const json::Value& payload, envelopes::PayloadMember member,
                                  const envelopes::PayloadExpectation& expected) {
  const json::Object* object = payload.as_object();
  if (object == nullptr) {
    return "the payload is " + std::string(kind_name(payload)) + ", not a JSON object with \"type\", \"version\", " +
           "\"issuer\" and \"audience\"";
  }
  const std::string_view name = envelopes::member_name(member);
  const json::Value* found = object->find(name);
  const std::string state = found == nullptr ? "is missing" : "is " + shown(*found);
  return "payload member " + quoted(name) + " " + state + "; it must be " + requirement(member, expected);
}

}  // namespace vorlanta::publish
