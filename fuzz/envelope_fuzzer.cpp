// parse_envelope and verify_envelope. The first input byte picks the mode and the envelope
// type asked for:
//  - even: the rest is JSON text; what parse_envelope makes of it is verified against the fuzz
//    key table (seeds include envelopes that the fuzz key signed);
//  - odd: the rest is payload bytes, which the target signs with the fuzz key itself, so that
//    the checks after the signature (payload JSON, type, version, issuer, audience) see
//    arbitrary payloads. The publisher's check_payload must then agree with the verdict.
// Either way the OpenSSL error queue must be empty afterwards.

#include <openssl/err.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "json/reader.h"
#include "publish/signing.h"
#include "support/fuzz_check.h"
#include "support/fuzz_key.h"

namespace {

using namespace vorlanta;

constexpr std::array<std::string_view, 4> kEnvelopeTypes = {"release", "package", "Package", ""};

// parse_envelope's rule, written out plainly: an object of exactly the four members, or an
// array of exactly four, every field a string.
std::optional<std::array<std::string_view, 4>> model_fields(const json::Value& value) {
  static constexpr std::array<std::string_view, 4> kNames = {"algorithm", "keyId", "payload", "signature"};
  std::array<std::string_view, 4> fields;
  if (const json::Object* object = value.as_object()) {
    if (object->size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Value* member = object->find(kNames[i]);
      if (member == nullptr || member->as_string() == nullptr) return std::nullopt;
      fields[i] = *member->as_string();
    }
    return fields;
  }
  if (const json::Array* array = value.as_array()) {
    if (array->size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
      if ((*array)[i].as_string() == nullptr) return std::nullopt;
      fields[i] = *(*array)[i].as_string();
    }
    return fields;
  }
  return std::nullopt;
}

void check_verified(const Result<json::Value>& verified, std::string_view envelope_type) {
  VORLANTA_FUZZ_CHECK(ERR_peek_error() == 0, "verification leaves the OpenSSL error queue empty");
  if (!verified) return;
  const json::Object* payload = verified->as_object();
  VORLANTA_FUZZ_CHECK(payload != nullptr, "a verified payload is an object");
  const json::Value* type = payload->find("type");
  VORLANTA_FUZZ_CHECK(type != nullptr && type->as_string() != nullptr && *type->as_string() == envelope_type,
                      "a verified payload has the type asked for");
  const json::Value* version = payload->find("version");
  VORLANTA_FUZZ_CHECK(version != nullptr && version->as_unsigned() != nullptr && *version->as_unsigned() == 1,
                      "a verified payload has version 1");
}

void verify_as_written(std::string_view text, std::string_view envelope_type) {
  const std::optional<json::Value> value = json::parse(text);
  if (!value) return;
  const std::optional<envelopes::Envelope> envelope = envelopes::parse_envelope(*value);
  const auto fields = model_fields(*value);
  VORLANTA_FUZZ_CHECK(envelope.has_value() == fields.has_value(), "parse_envelope takes exactly the four fields");
  if (!envelope) return;
  VORLANTA_FUZZ_CHECK(envelope->algorithm == (*fields)[0] && envelope->keyId == (*fields)[1] &&
                          envelope->payload == (*fields)[2] && envelope->signature == (*fields)[3],
                      "parse_envelope reads each field from its place");
  check_verified(envelopes::verify_envelope(*envelope, fuzzing::fuzz_key_table(), envelope_type), envelope_type);
}

void verify_signed_here(std::string_view payload, std::string_view envelope_type) {
  const json::Value signed_value = fuzzing::sign_with_fuzz_key(payload);
  const std::optional<envelopes::Envelope> envelope = envelopes::parse_envelope(signed_value);
  VORLANTA_FUZZ_CHECK(envelope.has_value(), "the publisher's envelope parses");
  const Result<json::Value> verified = envelopes::verify_envelope(*envelope, fuzzing::fuzz_key_table(), envelope_type);
  check_verified(verified, envelope_type);
  const publish::Checked checked = publish::check_payload(
      envelope_type, {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  VORLANTA_FUZZ_CHECK(checked.ok() == verified.ok(), "the publisher and the service agree on a signed payload");
  if (verified) {
    VORLANTA_FUZZ_CHECK(*verified == json::parse(payload), "the result is the parsed payload");
  } else {
    const ErrorCode code = verified.error();
    VORLANTA_FUZZ_CHECK(code == ErrorCode::invalid_payload || code == ErrorCode::invalid_type ||
                            code == ErrorCode::invalid_audience,
                        "a payload signed with a trusted key fails only on its content or the type asked for");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzzing::fuzz_key_table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view envelope_type = kEnvelopeTypes[data[0] >> 1 & 3];
  if ((data[0] & 1) == 0) {
    verify_as_written(rest, envelope_type);
  } else {
    verify_signed_here(rest, envelope_type);
  }
  return 0;
}
