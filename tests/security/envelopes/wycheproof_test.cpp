// The Ed25519 vectors of Project Wycheproof, every one through verify_envelope. Their
// messages are not payloads, so a vector whose signature is valid ends at the payload
// steps ("invalid_payload", or "invalid_audience" where the message happens to be JSON);
// an invalid one must stop at the signature.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "envelope_fixtures.h"
#include "envelopes/small_order_keys.h"
#include "envelopes/verify_envelope.h"

namespace vorlanta::envelopes {
namespace {

using testing::base64url_of;
using testing::hex_to_bytes;

const std::filesystem::path kVectors = VORLANTA_SHARED_DIR "/conformance/wycheproof/ed25519_test.json";

std::string expected_code(const nlohmann::json& test, std::string_view public_key) {
  const std::string message = hex_to_bytes(test.at("msg").get<std::string>());
  const std::size_t signature_size = test.at("sig").get<std::string>().size() / 2;
  if (public_key.size() == kPublicKeyBytes &&
      is_small_order_key(std::span<const unsigned char, kPublicKeyBytes>(
          reinterpret_cast<const unsigned char*>(public_key.data()), kPublicKeyBytes))) {
    return "untrusted_key";
  }
  if (test.at("result") == "valid") {
    return nlohmann::json::accept(message) ? "invalid_audience" : "invalid_payload";
  }
  return signature_size > 64 ? "invalid_size" : "invalid_signature";
}

TEST(Wycheproof, Ed25519VectorsThroughVerifyEnvelope) {
  if (!std::filesystem::exists(kVectors)) GTEST_SKIP() << "Wycheproof vectors not found at " << kVectors;
  std::ifstream file(kVectors);
  const nlohmann::json vectors = nlohmann::json::parse(file);

  // One table with every group's key, each under its own id; the JWK "x" is already
  // unpadded base64url.
  nlohmann::json table_json = nlohmann::json::object();
  const nlohmann::json& groups = vectors.at("testGroups");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string x = groups[g].at("publicKeyJwk").at("x").get<std::string>();
    ASSERT_EQ(x, base64url_of(hex_to_bytes(groups[g].at("publicKey").at("pk").get<std::string>())));
    table_json["group-" + std::to_string(g)] = x;
  }
  const TrustedKeyTable table = TrustedKeyTable::load(table_json.dump());
  ASSERT_EQ(table.size(), groups.size());

  std::map<std::string, int> counts;  // "<result> -> <code>" : number of vectors
  int total = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string public_key = hex_to_bytes(groups[g].at("publicKey").at("pk").get<std::string>());
    for (const nlohmann::json& test : groups[g].at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()) + ": " + test.at("comment").get<std::string>());
      testing::OwnedEnvelope envelope;
      envelope.keyId = "group-" + std::to_string(g);
      envelope.payload = base64url_of(hex_to_bytes(test.at("msg").get<std::string>()));
      envelope.signature = base64url_of(hex_to_bytes(test.at("sig").get<std::string>()));
      ERR_clear_error();
      Result<json::Value> result = verify_envelope(envelope.view(), table, "release");
      ASSERT_FALSE(result.ok()) << "a Wycheproof message verified as a release payload";
      const std::string code(wire_text(result.error()));
      EXPECT_EQ(code, expected_code(test, public_key));
      EXPECT_TRUE(testing::openssl_error_queue_empty());
      ++counts[test.at("result").get<std::string>() + " -> " + code];
      ++total;
    }
  }
  EXPECT_EQ(total, vectors.at("numberOfTests").get<int>());
  std::string summary = "Wycheproof Ed25519: " + std::to_string(total) + " vectors";
  for (const auto& [outcome, count] : counts) summary += "; " + outcome + ": " + std::to_string(count);
  std::cout << summary << std::endl;
  RecordProperty("summary", summary);
}

}  // namespace
}  // namespace vorlanta::envelopes
