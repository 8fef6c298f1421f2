#include "envelopes/verify_envelope.h"

#include <span>
#include <utility>
#include <vector>

#include "config/build_config.h"
#include "envelopes/base64url_decode.h"
#include "envelopes/ed25519_verify.h"
#include "envelopes/payload_rules.h"
#include "envelopes/small_order_keys.h"
#include "json/reader.h"
#include "support/out_of_memory.h"
#include "support/wiped_buffer.h"

namespace vorlanta::envelopes {
namespace {

constexpr std::size_t kSignatureBytes = 64;

}  // namespace

Result<json::Value> verify_envelope(const Envelope& envelope, const TrustedKeyTable& keys,
                                    std::string_view envelope_type) {
  return verify_envelope(envelope, keys, envelope_type, config::issuer);
}

Result<json::Value> verify_envelope(const Envelope& envelope, const TrustedKeyTable& keys,
                                    std::string_view envelope_type, std::string_view issuer) {
  if (envelope.algorithm != "Ed25519") return ErrorCode::invalid_signature;

  const std::optional<std::string_view> key_text = keys.find(envelope.keyId);
  if (!key_text) return ErrorCode::untrusted_key;
  Result<std::vector<unsigned char>> key = decode_base64url(*key_text, kPublicKeyBytes);
  if (!key) return key.error();
  if (key->size() < kPublicKeyBytes) return ErrorCode::untrusted_key;

  // The payload is decoded once; the signature check and the parser both read this buffer.
  // Out of memory while decoding answers as an undecodable payload does.
  WipedBytes payload;
  const Status decoded = or_code_when_out_of_memory(
      ErrorCode::invalid_encoding, [&] { return decode_base64url(envelope.payload, kMaxPayloadBytes, payload); });
  if (!decoded) return decoded.error();
  // A signature shorter than 64 bytes passes here and fails the check itself.
  Result<std::vector<unsigned char>> signature = decode_base64url(envelope.signature, kSignatureBytes);
  if (!signature) return signature.error();

  const Status checked = verify_ed25519(std::span<const unsigned char, kPublicKeyBytes>(key->data(), kPublicKeyBytes),
                                        payload, *signature);
  if (!checked) return checked.error();

  // Only signed bytes reach the parser, which keeps them: the payload's strings stay where
  // they were decoded. Out of memory while parsing answers as a payload that is not JSON does.
  std::optional<json::Value> parsed =
      or_nullopt_when_out_of_memory([&] { return json::parse_adopting(std::move(payload)); });
  if (!parsed) return ErrorCode::invalid_payload;

  // The type is judged after the signature, so a bad signature answers as such whatever
  // type was asked for.
  const std::optional<PayloadExpectation> expected = expectation_for(envelope_type, issuer);
  if (!expected) return ErrorCode::invalid_type;
  if (first_wrong_member(*parsed, *expected)) return ErrorCode::invalid_audience;
  return std::move(*parsed);
}

}  // namespace vorlanta::envelopes
