/*
 * Loads key tables from JSON text and checks what ids and key texts they then hold. A text that
 * isn't one JSON object of strings leaves the table empty, so later lookups miss and
 * verify_envelope answers "untrusted_key". Key texts are stored as they stand, and a malformed one
 * shows up only when an envelope names it. The last two tests sign real envelopes to follow both
 * outcomes through verification.
 */
#include "envelopes/trusted_key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope_fixtures.h"
#include "envelopes/verify_envelope.h"

namespace vorlanta::envelopes {
namespace {

using testing::make_key;
using testing::openssl_error_queue_empty;
using testing::sign_envelope_for_test;
using testing::valid_payload;

constexpr std::string_view kKey = "fU0Of2FTpptiQrUiq77mhf2kQg-INLEIw72uNp71Sfo";

TEST(TrustedKeyTable, LooksIdsUpByteForByte) {
  const TrustedKeyTable table = TrustedKeyTable::load(R"({"vorlanta-updates-20261015":")" + std::string(kKey) + "\"}");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.find("vorlanta-updates-20261015"), std::optional<std::string_view>(kKey));
  // Near misses of the stored id: changed case, a space at either end, one digit fewer, one digit
  // more, and the empty id.
  for (const std::string_view id :
       {"Vorlanta-updates-20261015", "VORLANTA-UPDATES-20261015", " vorlanta-updates-20261015",
        "vorlanta-updates-20261015 ", "vorlanta-updates-2026101", "vorlanta-updates-202610155", ""}) {
    SCOPED_TRACE(std::string(id));
    EXPECT_FALSE(table.find(id).has_value());
  }
}

TEST(TrustedKeyTable, LoadsWhitespaceEscapesAndRepeatedIds) {
  const TrustedKeyTable table =
      TrustedKeyTable::load(" \t\r\n{ \"a\" : \"first\" , \"b\\u0031\":\"x\\/y\", \"a\":\"second\" }\n ");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find("a"), std::optional<std::string_view>("second"));
  EXPECT_EQ(table.find("b1"), std::optional<std::string_view>("x/y"));
  EXPECT_EQ(TrustedKeyTable::load("{}").size(), 0u);
}

TEST(TrustedKeyTable, AnythingButAnObjectOfStringsGivesAnEmptyTable) {
  const std::vector<std::string> texts = {
      R"({"a":"k","b":1})",
      R"({"a":"k","b":null})",
      R"({"a":"k","b":["k"]})",
      R"({"a":{"b":"k"}})",
      R"({"a":"k"}x)",
      R"({"a":"k"}})",
      R"({"a":"k"} {})",
      R"({"a":"k",})",
      R"({"a":"k")",
      R"(["a","k"])",
      R"("a")",
      "",
      "   ",
      "null",
  };
  // Several texts hold a good "a":"k" ahead of the defect, so the failed lookup of "a" shows that
  // no partial table is kept.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const TrustedKeyTable table = TrustedKeyTable::load(text);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.find("a").has_value());
  }
}

TEST(TrustedKeyTable, EveryVerificationAgainstAnEmptyTableAnswersUntrustedKey) {
  testing::TestKey key = make_key();
  // The entry for "k" is right, but the number under "n" empties the whole table.
  const TrustedKeyTable table = TrustedKeyTable::load(R"({"k":")" + key.public_text + R"(","n":5})");
  ASSERT_EQ(table.size(), 0u);
  const testing::OwnedEnvelope envelope = sign_envelope_for_test(*key.key, "k", valid_payload("release"));
  Result<json::Value> result = verify_envelope(envelope.view(), table, "release");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(wire_text(result.error()), "untrusted_key");
}

TEST(TrustedKeyTable, KeyTextsAreNotCheckedUntilUsed) {
  testing::TestKey key = make_key();
  const TrustedKeyTable table = TrustedKeyTable::load(R"({"bad":"not base64url!","good":")" + key.public_text + "\"}");
  ASSERT_EQ(table.size(), 2u);
  const testing::OwnedEnvelope good = sign_envelope_for_test(*key.key, "good", valid_payload("release"));
  EXPECT_TRUE(verify_envelope(good.view(), table, "release").ok());
  // Signed with the same good key, so only the stored text under "bad" can cause the failure.
  const testing::OwnedEnvelope bad = sign_envelope_for_test(*key.key, "bad", valid_payload("release"));
  Result<json::Value> result = verify_envelope(bad.view(), table, "release");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(wire_text(result.error()), "invalid_encoding");
  EXPECT_TRUE(openssl_error_queue_empty());
}

}  // namespace
}  // namespace vorlanta::envelopes
