#include "publish/envelope_explanation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "envelopes/payload_rules.h"
#include "envelopes/small_order_keys.h"
#include "envelopes/verify_envelope.h"
#include "json/reader.h"
#include "publish/json_description.h"
#include "publish/payload_explanation.h"

namespace vorlanta::publish {
namespace {

constexpr std::array<std::string_view, 4> kFields = {"algorithm", "keyId", "payload", "signature"};
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kBase64UrlRule = "unpadded base64url (A-Z a-z 0-9 - _, no \"=\", no white space)";

std::string describe_not_an_object_envelope(const json::Object& object) {
  for (const std::string_view field : kFields) {
    const json::Value* member = object.find(field);
    if (member == nullptr) return "the envelope has no member " + quoted(field);
    if (member->as_string() == nullptr) {
      return "envelope member " + quoted(field) + " is " + std::string(kind_name(*member)) + ", not a string";
    }
  }
  for (const json::Member& member : object) {
    if (std::find(kFields.begin(), kFields.end(), member.name) == kFields.end()) {
      return "the envelope has a member " + quoted(member.name) + " beyond \"algorithm\", \"keyId\", \"payload\" " +
             "and \"signature\"";
    }
  }
  return "the envelope is not one";
}

// What is wrong with a base64url text that the decoder refused for its size: the text is
// refused for its length before its characters are looked at.
std::string too_large(std::string_view text, std::size_t limit) {
  if (text.size() > 2 * limit) {
    return " is " + std::to_string(text.size()) + " characters long; at most " + std::to_string(2 * limit) +
           " are read";
  }
  return " decodes to more than " + std::to_string(limit) + " bytes";
}

// The key's table entry, the payload and the signature are decoded in this order by the
// service; the first that fails is the one its code speaks of.
std::string which_text_fails(ErrorCode code, const envelopes::Envelope& envelope, const ServiceTrust& trust) {
  const auto problem = [code](std::string_view text, std::size_t limit) {
    return code == ErrorCode::invalid_size ? too_large(text, limit) : " is not " + std::string(kBase64UrlRule);
  };
  if (const std::optional<std::string_view> key_text = trust.keys.find(envelope.keyId)) {
    if (!envelopes::decode_base64url(*key_text, envelopes::kPublicKeyBytes)) {
      return "the public key stored under " + quoted(envelope.keyId) + " in " + trust.table_path +
             problem(*key_text, envelopes::kPublicKeyBytes);
    }
  }
  WipedBytes payload;
  if (!envelopes::decode_base64url(envelope.payload, envelopes::kMaxPayloadBytes, payload)) {
    return "\"payload\"" + problem(envelope.payload, envelopes::kMaxPayloadBytes);
  }
  return "\"signature\"" + problem(envelope.signature, kSignatureBytes);
}

std::string explain_bad_signature(const envelopes::Envelope& envelope, const ServiceTrust& trust) {
  if (envelope.algorithm != "Ed25519") {
    return "\"algorithm\" is " + quoted(envelope.algorithm) + "; it must be \"Ed25519\"";
  }
  const Result<std::vector<unsigned char>> signature = envelopes::decode_base64url(envelope.signature, kSignatureBytes);
  if (signature && signature->size() != kSignatureBytes) {
    return "the signature is " + std::to_string(signature->size()) + " bytes; an Ed25519 signature is 64";
  }
  return "the signature does not match the payload under key " + quoted(envelope.keyId) + " of " + trust.table_path +
         ": the payload or the signature changed after signing, or another key signed it";
}

std::string explain_untrusted_key(const envelopes::Envelope& envelope, const ServiceTrust& trust) {
  if (trust.keys.size() == 0) {
    return "the key table " + trust.table_path + " holds no key (it is not one JSON object of key ids to key " +
           "texts, or it is empty): a service built with it trusts nothing";
  }
  if (!trust.keys.find(envelope.keyId)) {
    std::string ids;
    for (const std::string& id : trust.key_ids) ids += (ids.empty() ? "" : ", ") + quoted(id);
    return "key id " + quoted(envelope.keyId) + " is not in the key table " + trust.table_path + " (it holds " + ids +
           ")";
  }
  return "the public key stored under " + quoted(envelope.keyId) + " in " + trust.table_path +
         " is not a usable Ed25519 public key (too short, or a point that would let anyone sign)";
}

std::string explain_wrong_member(const envelopes::Envelope& envelope, std::string_view envelope_type,
                                 const ServiceTrust& trust) {
  WipedBytes bytes;
  const std::optional<envelopes::PayloadExpectation> expected =
      envelopes::expectation_for(envelope_type, trust.issuer);
  if (!expected || !envelopes::decode_base64url(envelope.payload, envelopes::kMaxPayloadBytes, bytes)) return {};
  const std::optional<json::Value> payload =
      json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!payload) return {};
  const std::optional<envelopes::PayloadMember> wrong = envelopes::first_wrong_member(*payload, *expected);
  if (!wrong) return {};
  return describe_wrong_member(*payload, *wrong, *expected);
}

}  // namespace

std::string describe_not_an_envelope(const json::Value& value) {
  if (const json::Object* object = value.as_object()) return describe_not_an_object_envelope(*object);
  if (const json::Array* array = value.as_array()) {
    if (array->size() != kFields.size()) {
      return "the envelope is an array of " + std::to_string(array->size()) + " elements; the array form has 4 " +
             "strings (algorithm, keyId, payload, signature)";
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      if ((*array)[i].as_string() == nullptr) {
        return "element " + std::to_string(i) + " (" + std::string(kFields[i]) + ") of the envelope array is " +
               std::string(kind_name((*array)[i])) + ", not a string";
      }
    }
  }
  return "the file holds " + std::string(kind_name(value)) + ", not an envelope (an object with \"algorithm\", " +
         "\"keyId\", \"payload\" and \"signature\", or an array of those four strings)";
}

std::string explain_refused_envelope(ErrorCode code, const envelopes::Envelope& envelope,
                                     std::string_view envelope_type, const ServiceTrust& trust) {
  switch (code) {
    case ErrorCode::invalid_signature:
      return explain_bad_signature(envelope, trust);
    case ErrorCode::untrusted_key:
      return explain_untrusted_key(envelope, trust);
    case ErrorCode::invalid_encoding:
    case ErrorCode::invalid_size:
      return which_text_fails(code, envelope, trust);
    case ErrorCode::crypto_error:
      return "the signature check could not be set up (OpenSSL refused)";
    case ErrorCode::invalid_payload:
      return "the signature is good, but the signed payload is not one JSON value (UTF-8, at most 127 levels of " +
             std::string("nesting, only white space around it)");
    case ErrorCode::invalid_type:
      return "the envelope type " + quoted(envelope_type) + " is neither \"release\" nor \"package\"";
    case ErrorCode::invalid_audience: {
      std::string reason = explain_wrong_member(envelope, envelope_type, trust);
      return reason.empty() ? "a payload member \"type\", \"version\", \"issuer\" or \"audience\" is wrong" : reason;
    }
    default:
      return "the service refuses the envelope";
  }
}

}  // namespace vorlanta::publish
