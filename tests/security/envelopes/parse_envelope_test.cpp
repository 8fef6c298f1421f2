#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelopes/envelope.h"
#include "json/reader.h"

namespace vorlanta::envelopes {
namespace {

json::Value parsed(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

TEST(ParseEnvelope, ObjectFormInAnyMemberOrder) {
  const json::Value value = parsed(R"({"signature":"s","payload":"p","keyId":"k","algorithm":"a"})");
  const std::optional<Envelope> envelope = parse_envelope(value);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->algorithm, "a");
  EXPECT_EQ(envelope->keyId, "k");
  EXPECT_EQ(envelope->payload, "p");
  EXPECT_EQ(envelope->signature, "s");
}

TEST(ParseEnvelope, ArrayFormTakesTheFieldsInOrder) {
  const json::Value value = parsed(R"(["a","k","p","s"])");
  const std::optional<Envelope> envelope = parse_envelope(value);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->algorithm, "a");
  EXPECT_EQ(envelope->keyId, "k");
  EXPECT_EQ(envelope->payload, "p");
  EXPECT_EQ(envelope->signature, "s");
}

TEST(ParseEnvelope, RepeatedMemberKeepsTheLastValue) {
  const json::Value value = parsed(R"({"algorithm":"x","keyId":"k","payload":"p","signature":"s","algorithm":"a"})");
  const std::optional<Envelope> envelope = parse_envelope(value);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->algorithm, "a");
}

TEST(ParseEnvelope, EmptyStringsAreStillAnEnvelope) {
  EXPECT_TRUE(parse_envelope(parsed(R"({"algorithm":"","keyId":"","payload":"","signature":""})")).has_value());
  EXPECT_TRUE(parse_envelope(parsed(R"(["","","",""])")).has_value());
}

TEST(ParseEnvelope, EverythingElseIsNotAnEnvelope) {
  const std::vector<std::string> texts = {
      R"({"algorithm":"a","keyId":"k","payload":"p","signature":"s","extra":"e"})",  // fifth member
      R"({"algorithm":"a","keyId":"k","payload":"p","signature":"s","extra":null})",
      R"({"algorithm":"a","keyId":"k","payload":"p"})",                  // member missing
      R"({"algorithm":"a","keyId":"k","payload":"p","Signature":"s"})",  // other spelling
      R"({"algorithm":"a","keyid":"k","payload":"p","signature":"s"})",
      R"({"algorithm":1,"keyId":"k","payload":"p","signature":"s"})",  // not strings
      R"({"algorithm":"a","keyId":null,"payload":"p","signature":"s"})",
      R"({"algorithm":"a","keyId":"k","payload":["p"],"signature":"s"})",
      R"({"algorithm":"a","keyId":"k","payload":"p","signature":{}})",
      R"({"algorithm":"a","keyId":"k","payload":"p","signature":true})",
      R"({})",
      R"(["a","k","p"])",  // wrong lengths
      R"(["a","k","p","s","e"])",
      R"([])",
      R"(["a","k","p",4])",  // non-string element
      R"([null,"k","p","s"])",
      R"(["a","k",["p"],"s"])",
      R"([["a","k","p","s"]])",
      R"(null)",
      R"(true)",
      R"(false)",
      R"(4)",
      R"(-1.5)",
      R"("a")",
      R"("{\"algorithm\":\"a\",\"keyId\":\"k\",\"payload\":\"p\",\"signature\":\"s\"}")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_envelope(parsed(text)).has_value());
  }
}

}  // namespace
}  // namespace vorlanta::envelopes
