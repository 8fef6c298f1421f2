/*
 * Runs verify_operation on prepared JSON parameters and compares each outcome with an expected
 * wire code, or with "ok" and a check of the returned payload. The fixture signs one envelope with
 * a test key whose public half is in the trusted table under "k", and the helpers turn that
 * envelope into either accepted JSON form. One table of cases then varies a single aspect at a
 * time, so the expected codes also pin the order in which the checks run.
 */
#include "envelopes/verify_operation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope_fixtures.h"

namespace vorlanta::envelopes {
namespace {

using testing::OwnedEnvelope;

// The object form: members are found by name, so these four spellings are part of the request
// format.
json::Value envelope_object(const OwnedEnvelope& e) {
  json::Object object;
  object.set("algorithm", json::Value(e.algorithm));
  object.set("keyId", json::Value(e.keyId));
  object.set("payload", json::Value(e.payload));
  object.set("signature", json::Value(e.signature));
  return json::Value(std::move(object));
}

// The array form has no names, so position alone tells the strings apart: algorithm, keyId,
// payload, signature.
json::Value envelope_array(const OwnedEnvelope& e) {
  return json::Value(
      json::Array{json::Value(e.algorithm), json::Value(e.keyId), json::Value(e.payload), json::Value(e.signature)});
}

// The parameter object {"envelope": envelope, "type": type}; a null Value leaves the
// member out.
json::Value parameters(json::Value envelope, json::Value type) {
  json::Object object;
  if (!envelope.is_null()) object.set("envelope", std::move(envelope));
  if (!type.is_null()) object.set("type", std::move(type));
  return json::Value(std::move(object));
}

// Members initialize in declaration order and depend on it: table_ and package_ read key_, and
// bad_signature_ copies package_. Moving key_ down would make the others use it before it exists.
class VerifyOperation : public ::testing::Test {
 protected:
  testing::TestKey key_ = testing::make_key();
  TrustedKeyTable table_ = TrustedKeyTable::load(testing::table_text("k", key_.public_text));
  // The added "files" member is one of the five payload members that the success branch looks for.
  OwnedEnvelope package_ =
      testing::sign_envelope_for_test(*key_.key, "k", testing::valid_payload("package", R"(,"files":[{"a":1}])"));
  // Signed by the same trusted key but over other text, so the key lookup succeeds and only the
  // match between signature and payload fails.
  OwnedEnvelope bad_signature_ = [this] {
    OwnedEnvelope e = package_;
    e.signature = testing::signature_text(*key_.key, "something else");
    return e;
  }();
};

TEST_F(VerifyOperation, ParameterRulesAndCodesPassedOn) {
  struct Case {
    std::string label;
    json::Value parameters;
    std::string expected;  // an error code, or "ok"
  };
  // Copied out of the Value so that a fifth member can be added without touching the fixture's
  // envelope.
  json::Object with_fifth = *envelope_object(package_).as_object();
  with_fifth.set("extra", json::Value("x"));
  json::Object with_extra_parameter = *parameters(envelope_object(package_), json::Value("package")).as_object();
  with_extra_parameter.set("unused", json::Value(std::uint64_t{42}));
  // 10,000 characters of two bytes each make 20,000 bytes. The case expects the same refusal as
  // 20,000 letters, which shows that the limit counts bytes; counted as characters, the text would
  // pass the limit and end as "invalid_type".
  std::string two_byte_characters;
  for (int i = 0; i < 10'000; ++i) two_byte_characters += "\xc3\xa9";

  // "Package" gives "invalid_type" with a good signature but "invalid_signature" with a bad one,
  // so the signature is checked before the type's name is judged. An overlong type is refused
  // earlier, as malformed input.
  const std::vector<Case> cases = {
      {"object form", parameters(envelope_object(package_), json::Value("package")), "ok"},
      {"array form", parameters(envelope_array(package_), json::Value("package")), "ok"},
      {"extra parameters are ignored", json::Value(with_extra_parameter), "ok"},
      {"no parameters at all", json::Value(), "invalid_input"},
      {"parameters as an array", json::Value(json::Array{envelope_object(package_), json::Value("package")}),
       "invalid_input"},
      {"parameters as a string", json::Value("package"), "invalid_input"},
      {"envelope missing", parameters(json::Value(), json::Value("package")), "invalid_input"},
      {"envelope as a string", parameters(json::Value("envelope"), json::Value("package")), "invalid_input"},
      {"envelope with a fifth member", parameters(json::Value(with_fifth), json::Value("package")), "invalid_input"},
      {"envelope checked before type", parameters(json::Value("envelope"), json::Value(std::uint64_t{5})),
       "invalid_input"},
      {"type missing", parameters(envelope_object(package_), json::Value()), "invalid_input"},
      {"type a number", parameters(envelope_object(package_), json::Value(std::uint64_t{5})), "invalid_input"},
      {"type empty", parameters(envelope_object(package_), json::Value("")), "invalid_input"},
      {"type of 19,999 bytes", parameters(envelope_object(package_), json::Value(std::string(19'999, 'p'))),
       "invalid_type"},
      {"type of 20,000 bytes", parameters(envelope_object(package_), json::Value(std::string(20'000, 'p'))),
       "invalid_input"},
      {"type of 10,000 two-byte characters", parameters(envelope_object(package_), json::Value(two_byte_characters)),
       "invalid_input"},
      {"package envelope verified as release", parameters(envelope_object(package_), json::Value("release")),
       "invalid_audience"},
      {"type Package with a valid signature", parameters(envelope_object(package_), json::Value("Package")),
       "invalid_type"},
      {"type Package with a bad signature", parameters(envelope_object(bad_signature_), json::Value("Package")),
       "invalid_signature"},
      {"bad signature", parameters(envelope_array(bad_signature_), json::Value("package")), "invalid_signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<json::Value> result = verify_operation(table_, c.parameters);
    if (c.expected == "ok") {
      // ASSERT rather than EXPECT, because the lines below dereference the result; a failure here
      // ends the whole test, not just this case.
      ASSERT_TRUE(result.ok()) << wire_text(result.error());
      const json::Object* payload = result->as_object();
      ASSERT_NE(payload, nullptr);
      EXPECT_EQ(payload->size(), 5u);
      EXPECT_NE(payload->find("files"), nullptr);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(wire_text(result.error()), c.expected);
      // OpenSSL keeps errors in a per-thread queue, so an entry left by a refused envelope could
      // be mistaken for the failure of a later call.
      EXPECT_TRUE(testing::openssl_error_queue_empty());
    }
  }
}

}  // namespace
}  // namespace vorlanta::envelopes
