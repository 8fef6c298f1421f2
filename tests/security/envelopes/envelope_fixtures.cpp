#include "envelope_fixtures.h"

#include <gtest/gtest.h>

#include "config/build_config.h"
#include "json/value.h"
#include "json/writer.h"
#include "publish/keys.h"
#include "publish/signing.h"

namespace vorlanta::envelopes::testing {

TestKey make_key() {
  publish::Expected<EvpPkeyPtr> key = publish::generate_key();
  EXPECT_TRUE(key.ok());
  if (!key) return {};
  publish::Expected<std::string> text = publish::public_key_text(**key);
  EXPECT_TRUE(text.ok());
  return TestKey{std::move(*key), text ? *text : std::string()};
}

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string base64url_of(std::string_view bytes) { return publish::base64url(bytes_of(bytes)); }

std::string hex_to_bytes(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string signature_text(EVP_PKEY& key, std::string_view message) {
  publish::Expected<publish::SignatureBytes> signature = publish::sign_bytes(key, bytes_of(message));
  EXPECT_TRUE(signature.ok());
  return signature ? publish::base64url(*signature) : std::string();
}

std::string valid_payload(std::string_view envelope_type, std::string_view extra) {
  const std::string audience = envelope_type == "package" ? "vorlanta-desktop-package" : "vorlanta-desktop-release";
  return R"({"type":")" + std::string(envelope_type) + R"(","version":1,"issuer":)" +
         json::to_string(json::Value(config::issuer)) + R"(,"audience":")" + audience + "\"" + std::string(extra) + "}";
}

OwnedEnvelope sign_envelope_for_test(EVP_PKEY& key, std::string_view key_id, std::string_view message) {
  OwnedEnvelope envelope;
  envelope.keyId = key_id;
  envelope.payload = base64url_of(message);
  envelope.signature = signature_text(key, message);
  return envelope;
}

std::string table_text(std::string_view key_id, std::string_view key_text) {
  json::Object table;
  table.set(std::string(key_id), json::Value(key_text));
  return json::to_string(json::Value(std::move(table)));
}

}  // namespace vorlanta::envelopes::testing
