#include "publish/signing.h"

#include <openssl/err.h>

#include <optional>

#include "config/build_config.h"
#include "envelopes/openssl_ptr.h"
#include "envelopes/payload_rules.h"
#include "envelopes/verify_envelope.h"
#include "json/base64url_encode.h"
#include "json/reader.h"
#include "json/writer.h"
#include "publish/file_io.h"
#include "publish/payload_explanation.h"

namespace vorlanta::publish {

std::string base64url(std::span<const unsigned char> bytes) {
  std::string text(json::base64url_encoded_length(bytes.size()), '\0');
  json::base64url_encode(bytes, text.data());
  return text;
}

Expected<SignatureBytes> sign_bytes(EVP_PKEY& key, std::span<const unsigned char> message) {
  const envelopes::EvpMdCtxPtr context(EVP_MD_CTX_new());
  SignatureBytes signature{};
  std::size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, &key) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size()) {
    ERR_clear_error();
    return fail("cannot sign (is the key an Ed25519 private key?)");
  }
  return signature;
}

Checked check_payload(std::string_view envelope_type, std::span<const unsigned char> payload) {
  const std::optional<envelopes::PayloadExpectation> expected =
      envelopes::expectation_for(envelope_type, config::issuer);
  if (!expected) return fail("the envelope type must be \"release\" or \"package\"");
  if (payload.size() > envelopes::kMaxPayloadBytes) return fail("the payload is larger than 16 MiB");
  const std::optional<json::Value> parsed =
      json::parse(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  if (!parsed) {
    return fail("the payload is not one JSON value (UTF-8, at most 127 levels of nesting, nothing after it)");
  }
  if (const std::optional<envelopes::PayloadMember> wrong = envelopes::first_wrong_member(*parsed, *expected)) {
    return fail(describe_wrong_member(*parsed, *wrong, *expected));
  }
  return Done{};
}

Expected<json::Value> sign_envelope(EVP_PKEY& key, std::string_view key_id, std::string_view envelope_type,
                                    std::span<const unsigned char> payload) {
  if (Checked checked = check_payload(envelope_type, payload); !checked) return fail(checked.message());
  return sign_raw(key, key_id, payload);
}

Expected<json::Value> sign_raw(EVP_PKEY& key, std::string_view key_id, std::span<const unsigned char> payload) {
  Expected<SignatureBytes> signature = sign_bytes(key, payload);
  if (!signature) return fail(signature.message());
  json::Object envelope;
  envelope.set("algorithm", json::Value("Ed25519"));
  envelope.set("keyId", json::Value(key_id));
  envelope.set("payload", json::Value(base64url(payload)));
  envelope.set("signature", json::Value(base64url(*signature)));
  return json::Value(std::move(envelope));
}

Checked write_envelope(const json::Value& envelope, std::optional<std::string_view> out) {
  std::string text = json::to_string(envelope);
  text += '\n';
  return out ? write_file(std::string(*out), text, 0644, Overwrite::replace) : write_stdout(text);
}

}  // namespace vorlanta::publish
