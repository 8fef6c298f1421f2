/*
 * Signs envelopes with freshly made keys, spoils one or two parts at a time, and compares the
 * answer of verify_envelope with an expected error code or "ok". The tests follow the order in
 * which the checks answer: algorithm, key id, key text, payload text, signature text, signature,
 * JSON, envelope type, payload members. Cases with two defects fix that order, because the
 * reported code must belong to the earlier check. The fixture owns the keys and the table, and its
 * run() drives most of the cases, so a new check needs a case at its place in the order.
 */
#include "envelopes/verify_envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/build_config.h"
#include "envelope_fixtures.h"
#include "envelopes/base64url_decode.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::envelopes {
namespace {

using testing::base64url_of;
using testing::make_key;
using testing::OwnedEnvelope;
using testing::sign_envelope_for_test;
using testing::valid_payload;

// One row for VerifyEnvelope::run: type is what the caller asks for, which can differ from the
// type written inside the signed payload.
struct Case {
  std::string label;
  OwnedEnvelope envelope;
  std::string type;
  std::string expected;  // an error code, or "ok"
};

std::string json_string(std::string_view text) { return json::to_string(json::Value(text)); }

// {"type":...,"version":...,"issuer":...,"audience":...} from raw JSON member values;
// an empty value leaves the member out.
std::string release_payload_with(std::string type, std::string version, std::string issuer, std::string audience,
                                 std::string_view extra = "") {
  // The arguments go in as raw JSON, so strings must arrive already quoted. For example, version
  // "" gives {"type":...,"issuer":...,"audience":...}, while version "null" keeps the member with
  // a null value.
  std::string text = "{";
  const std::pair<const char*, std::string*> members[] = {
      {"type", &type}, {"version", &version}, {"issuer", &issuer}, {"audience", &audience}};
  for (const auto& [name, value] : members) {
    if (value->empty()) continue;
    // A size above 1 means a member already follows the brace, so a left-out first member causes
    // no stray comma.
    if (text.size() > 1) text += ',';
    text += '"' + std::string(name) + "\":" + *value;
  }
  // extra must bring its own leading comma, and it comes last, which lets it repeat a member after
  // the first value.
  return text + std::string(extra) + "}";
}

const std::string kType = json_string("release");
const std::string kAudience = json_string("vorlanta-desktop-release");
// A function rather than a constant, so config::issuer is read while a test runs and not during
// static initialization.
std::string issuer() { return json_string(config::issuer); }

// The bytes of a base64url text that the test made itself.
std::string decoded(std::string_view text) {
  Result<std::vector<unsigned char>> bytes = decode_base64url(text, kMaxPayloadBytes);
  EXPECT_TRUE(bytes.ok());
  // EXPECT_TRUE does not stop the function, so a failed decode must return an empty string here
  // instead of reading a result that holds no bytes.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The base64url text with the "=" padding that RFC 4648 section 4 would add.
std::string padded(std::string text) {
  while (text.size() % 4 != 0) text += '=';
  return text;
}

// GoogleTest builds a new fixture object for each test, so keys and table are made afresh and no
// test depends on another.
class VerifyEnvelope : public ::testing::Test {
 protected:
  VerifyEnvelope() {
    // Each id leads to a key text with its own defect, except "k". A 32-byte key takes 43
    // base64url characters, so "malformed" has the right length and fails on its characters alone,
    // while "padded" has 44, still below the 64-character limit.
    json::Object keys;
    keys.set("k", json::Value(trusted_.public_text));
    keys.set("short", json::Value(base64url_of(std::string(31, 'k'))));  // 42 characters, 31 bytes
    keys.set("long", json::Value(base64url_of(std::string(33, 'k'))));   // 44 characters, 33 bytes
    keys.set("huge", json::Value(std::string(65, '!')));                 // beyond 64 characters
    keys.set("malformed", json::Value(std::string(43, '*')));
    keys.set("padded", json::Value(trusted_.public_text + "="));
    keys.set("empty", json::Value(""));
    table_ = TrustedKeyTable::load(json::to_string(json::Value(std::move(keys))));
  }

  // message signed by the trusted key under the id "k".
  OwnedEnvelope signed_by_trusted(std::string_view message) {
    return sign_envelope_for_test(*trusted_.key, "k", message);
  }
  // message signed by a key that is not in the table, but named "k".
  OwnedEnvelope signed_by_stranger(std::string_view message) {
    // The id "k" is found in the table, so the lookup succeeds and the failure comes only when the
    // signature is checked against the trusted key.
    return sign_envelope_for_test(*stranger_.key, "k", message);
  }
  // Takes the envelope by value, so the change touches a copy and the same good envelope can serve
  // many cases.
  static OwnedEnvelope with(OwnedEnvelope envelope, const std::function<void(OwnedEnvelope&)>& change) {
    change(envelope);
    return envelope;
  }

  // The ASSERT macros return from this function, so the first case that fails one skips the cases
  // after it. The EXPECT checks let the loop go on.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      // Starts each case with an empty queue, so the check at the end of the loop sees only what
      // this call left behind.
      ERR_clear_error();
      Result<json::Value> result = verify_envelope(c.envelope.view(), table_, c.type);
      if (c.expected == "ok") {
        ASSERT_TRUE(result.ok()) << wire_text(result.error());
        // The whole payload comes back, every member included.
        const std::optional<json::Value> expected = json::parse(decoded(c.envelope.payload));
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(*result, *expected);
      } else {
        ASSERT_FALSE(result.ok()) << "expected " << c.expected;
        EXPECT_EQ(wire_text(result.error()), c.expected);
      }
      // No failure leaves anything in OpenSSL's error queue.
      EXPECT_TRUE(testing::openssl_error_queue_empty());
    }
  }

  // These members are initialized before the constructor body runs, which is why the body can
  // already use trusted_ to fill the table.
  testing::TestKey trusted_ = make_key();
  testing::TestKey stranger_ = make_key();
  TrustedKeyTable table_;
};

TEST_F(VerifyEnvelope, ValidEnvelopes) {
  const std::string release = valid_payload("release", R"(,"notes":{"en":"Fixes"},"build":[1,2.5,null,true])");
  // The nesting case sits on the limit: the payload object is level 1 and the 126 arrays inside it
  // bring the depth to 127. The repeated member case says "package" first and "release" last, and
  // passes as a release only because the last one is used.
  run({
      {"release", signed_by_trusted(release), "release", "ok"},
      {"package", signed_by_trusted(valid_payload("package", R"(,"files":[])")), "package", "ok"},
      {"JSON whitespace around the payload", signed_by_trusted(" \t\r\n" + release + "\n\r\t "), "release", "ok"},
      {"repeated member: the last one counts",
       signed_by_trusted(
           release_payload_with(json_string("package"), "1", issuer(), kAudience, R"(,"type":"release")")),
       "release", "ok"},
      {"127 levels of nesting",
       signed_by_trusted(valid_payload("release", ",\"deep\":" + std::string(126, '[') + std::string(126, ']'))),
       "release", "ok"},
  });
}

TEST_F(VerifyEnvelope, ResultHoldsEveryMemberOfThePayload) {
  const OwnedEnvelope envelope =
      signed_by_trusted(valid_payload("release", R"(,"notes":{"en":"Fixes"},"minimumVersion":"2.1")"));
  Result<json::Value> result = verify_envelope(envelope.view(), table_, "release");
  ASSERT_TRUE(result.ok()) << wire_text(result.error());
  const json::Object* object = result->as_object();
  ASSERT_NE(object, nullptr);
  // type, version, issuer and audience, plus the two members added above.
  EXPECT_EQ(object->size(), 6u);
  ASSERT_NE(object->find("minimumVersion"), nullptr);
  EXPECT_EQ(*object->find("minimumVersion"), json::Value("2.1"));
  ASSERT_NE(object->find("notes"), nullptr);
  EXPECT_EQ(json::to_string(*object->find("notes")), R"({"en":"Fixes"})");
  EXPECT_EQ(*object->find("version"), json::Value(std::uint64_t{1}));
}

TEST_F(VerifyEnvelope, AlgorithmIsCheckedFirst) {
  // The envelope is valid apart from what a case changes, so "invalid_signature" here comes from
  // the algorithm text. The last two cases add a later defect that would otherwise answer
  // "untrusted_key" or "invalid_encoding".
  const OwnedEnvelope good = signed_by_trusted(valid_payload("release"));
  run({
      {"lowercase", with(good, [](OwnedEnvelope& e) { e.algorithm = "ed25519"; }), "release", "invalid_signature"},
      {"trailing space", with(good, [](OwnedEnvelope& e) { e.algorithm = "Ed25519 "; }), "release",
       "invalid_signature"},
      {"empty", with(good, [](OwnedEnvelope& e) { e.algorithm = ""; }), "release", "invalid_signature"},
      {"other name", with(good, [](OwnedEnvelope& e) { e.algorithm = "EdDSA"; }), "release", "invalid_signature"},
      {"bad algorithm before an unknown key",
       with(good,
            [](OwnedEnvelope& e) {
              e.algorithm = "RS256";
              e.keyId = "nobody";
            }),
       "release", "invalid_signature"},
      {"bad algorithm before a malformed payload",
       with(good,
            [](OwnedEnvelope& e) {
              e.algorithm = "none";
              e.payload = "A";
            }),
       "release", "invalid_signature"},
  });
}

TEST_F(VerifyEnvelope, KeyLookupAndKeyText) {
  const OwnedEnvelope good = signed_by_trusted(valid_payload("release"));
  auto named = [&](std::string id) { return with(good, [&](OwnedEnvelope& e) { e.keyId = id; }); };
  // Too short and too long keys answer differently: 31 bytes or none give "untrusted_key", 33
  // bytes give "invalid_size". The 65 characters of "huge" are outside the alphabet too, yet the
  // answer is "invalid_size", so length is judged before content. The last two cases pair a bad
  // key with the payload "A", which alone would give "invalid_encoding", to show that the key is
  // settled first.
  run({
      {"unknown id", named("nobody"), "release", "untrusted_key"},
      {"id in another case", named("K"), "release", "untrusted_key"},
      {"id with a leading space", named(" k"), "release", "untrusted_key"},
      {"empty id", named(""), "release", "untrusted_key"},
      {"unknown id before malformed payload and signature",
       with(named("nobody"),
            [](OwnedEnvelope& e) {
              e.payload = "A";
              e.signature = "!";
            }),
       "release", "untrusted_key"},
      {"key text not base64url", named("malformed"), "release", "invalid_encoding"},
      {"key text with padding", named("padded"), "release", "invalid_encoding"},
      {"key of 31 bytes", named("short"), "release", "untrusted_key"},
      {"empty key text", named("empty"), "release", "untrusted_key"},
      {"key of 33 bytes", named("long"), "release", "invalid_size"},
      {"key text of 65 characters", named("huge"), "release", "invalid_size"},
      {"short key before a malformed payload", with(named("short"), [](OwnedEnvelope& e) { e.payload = "A"; }),
       "release", "untrusted_key"},
      {"long key before a malformed payload", with(named("long"), [](OwnedEnvelope& e) { e.payload = "A"; }), "release",
       "invalid_size"},
  });
}

TEST_F(VerifyEnvelope, PayloadAndSignatureTexts) {
  const std::string message = valid_payload("release", R"(,"x":1)");  // length not a multiple of 3
  // Two cases below depend on this. With a multiple of 3, padded() would add nothing and the
  // padding case would verify. The text length would also be a multiple of 4, so the substr for
  // the length 1 modulo 4 case would return the whole text.
  ASSERT_NE(message.size() % 3, 0u);
  const OwnedEnvelope good = signed_by_trusted(message);
  auto payload_text = [&](std::string text) { return with(good, [&](OwnedEnvelope& e) { e.payload = text; }); };
  auto signature_text = [&](std::string text) { return with(good, [&](OwnedEnvelope& e) { e.signature = text; }); };
  const std::string signature = decoded(good.signature);
  // 33,554,433 valid characters, one over the text limit. That length is also 1 modulo 4, so
  // "invalid_size" shows that the limit is applied before the form of the text is judged.
  const std::string too_long_payload(2 * kMaxPayloadBytes + 1, 'A');
  // 16 MiB + 1 zero bytes: a valid text of 22,369,623 characters.
  const std::string oversized_payload = base64url_of(std::string(kMaxPayloadBytes + 1, '\0'));
  // AAAAAB carries 36 bits for 4 bytes, and the 4 bits left over are not zero, so it is refused
  // although its characters are valid. The oversized payload has fewer characters than the text
  // limit and fails on its decoded size. Signatures work alike: 129 characters exceed the text
  // limit, while 66 bytes take 88 characters and fail on the decoded size. 63 bytes decode without
  // error, so they answer "invalid_signature" instead.
  run({
      {"payload with correct = padding", payload_text(padded(good.payload)), "release", "invalid_encoding"},
      {"payload length 1 modulo 4", payload_text(good.payload.substr(0, good.payload.size() / 4 * 4 + 1)), "release",
       "invalid_encoding"},
      {"payload ending in AB", payload_text("AAAAAB"), "release", "invalid_encoding"},
      {"payload with a line break", payload_text(good.payload.substr(0, 8) + "\n" + good.payload.substr(8)), "release",
       "invalid_encoding"},
      {"payload with + and /", payload_text("ab+/"), "release", "invalid_encoding"},
      {"payload text longer than 33,554,432 characters", payload_text(too_long_payload), "release", "invalid_size"},
      {"payload of garbage longer than 33,554,432 characters", payload_text(std::string(2 * kMaxPayloadBytes + 1, '*')),
       "release", "invalid_size"},
      {"payload decoding to 16 MiB + 1 bytes", payload_text(oversized_payload), "release", "invalid_size"},
      {"malformed payload before an oversized signature",
       with(payload_text("A"), [](OwnedEnvelope& e) { e.signature = std::string(129, 'A'); }), "release",
       "invalid_encoding"},
      {"oversized payload before a malformed signature",
       with(payload_text(too_long_payload), [](OwnedEnvelope& e) { e.signature = "!!!!"; }), "release", "invalid_size"},
      {"signature of 129 invalid characters", signature_text(std::string(129, '!')), "release", "invalid_size"},
      {"signature of 66 bytes (88 characters)", signature_text(base64url_of(signature + std::string(2, '\0'))),
       "release", "invalid_size"},
      {"signature of 65 bytes", signature_text(base64url_of(signature + std::string(1, '\0'))), "release",
       "invalid_size"},
      {"signature of 63 bytes (84 characters)", signature_text(base64url_of(signature.substr(0, 63))), "release",
       "invalid_signature"},
      {"empty signature", signature_text(""), "release", "invalid_signature"},
      {"signature with = padding", signature_text(padded(good.signature)), "release", "invalid_encoding"},
      {"signature with a slash", signature_text("/" + good.signature.substr(1)), "release", "invalid_encoding"},
  });
}

TEST_F(VerifyEnvelope, SignatureCheck) {
  const std::string message = valid_payload("release");
  const OwnedEnvelope good = signed_by_trusted(message);
  std::string flipped = decoded(good.signature);
  // An Ed25519 signature is 32 bytes of R followed by 32 bytes of S, so index 10 lies in R and
  // index 40 below in S. The length stays 64 bytes, which takes both cases past the size checks to
  // the signature check itself.
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
  std::string flipped_s = decoded(good.signature);
  flipped_s[40] = static_cast<char>(flipped_s[40] ^ 0x80);
  // The last three cases would also fail on the type or the JSON, and "invalid_signature" shows
  // that neither is looked at before the signature holds.
  run({
      {"one bit changed in R", with(good, [&](OwnedEnvelope& e) { e.signature = base64url_of(flipped); }), "release",
       "invalid_signature"},
      {"one bit changed in S", with(good, [&](OwnedEnvelope& e) { e.signature = base64url_of(flipped_s); }), "release",
       "invalid_signature"},
      {"signed by another key", signed_by_stranger(message), "release", "invalid_signature"},
      {"payload changed after signing",
       with(good, [&](OwnedEnvelope& e) { e.payload = base64url_of(valid_payload("release", R"(,"x":1)")); }),
       "release", "invalid_signature"},
      {"signature over the base64url text instead of the bytes",
       with(good, [&](OwnedEnvelope& e) { e.signature = testing::signature_text(*trusted_.key, e.payload); }),
       "release", "invalid_signature"},
      {"unknown type with a bad signature", signed_by_stranger(message), "Release", "invalid_signature"},
      {"empty type with a bad signature", signed_by_stranger(message), "", "invalid_signature"},
      {"bad signature over bytes that are not JSON", signed_by_stranger("not json"), "release", "invalid_signature"},
  });
}

TEST_F(VerifyEnvelope, PayloadMustBeOneJsonValue) {
  const std::string release = valid_payload("release");
  // These payloads are signed by the trusted key, so they get past the signature check and fail as
  // JSON. 127 arrays inside the payload object make 128 levels, one more than the accepted case in
  // ValidEnvelopes. The last case also asks for an unknown type, but the JSON error is reported
  // first.
  run({
      {"not JSON", signed_by_trusted("not json"), "release", "invalid_payload"},
      {"JSON followed by garbage", signed_by_trusted(release + "x"), "release", "invalid_payload"},
      {"JSON followed by another value", signed_by_trusted(release + "{}"), "release", "invalid_payload"},
      {"JSON followed by a NUL byte", signed_by_trusted(release + std::string(1, '\0')), "release", "invalid_payload"},
      {"128 levels of nesting",
       signed_by_trusted(valid_payload("release", ",\"deep\":" + std::string(127, '[') + std::string(127, ']'))),
       "release", "invalid_payload"},
      {"empty payload", signed_by_trusted(""), "release", "invalid_payload"},
      {"whitespace only", signed_by_trusted(" \n"), "release", "invalid_payload"},
      {"invalid UTF-8 in a string", signed_by_trusted(valid_payload("release", ",\"x\":\"\xff\"")), "release",
       "invalid_payload"},
      {"payload checked before the type", signed_by_trusted("not json"), "Release", "invalid_payload"},
  });
}

TEST_F(VerifyEnvelope, EnvelopeTypeAfterSignatureAndJson) {
  const OwnedEnvelope release = signed_by_trusted(valid_payload("release"));
  // Matching is exact, so case, a plural or a trailing space is enough to fail. In the last case
  // the payload [] is valid JSON but no object, which would give "invalid_audience" if the type
  // were not checked before it.
  run({
      {"Release", release, "Release", "invalid_type"},
      {"packages", signed_by_trusted(valid_payload("package")), "packages", "invalid_type"},
      {"empty type", release, "", "invalid_type"},
      {"trailing space", release, "release ", "invalid_type"},
      {"type checked before the payload members", signed_by_trusted("[]"), "RELEASE", "invalid_type"},
  });
}

TEST_F(VerifyEnvelope, PayloadMembers) {
  // The right raw values for a release payload; most cases below replace or drop one of them, so a
  // single member is at fault.
  const std::string t = kType, v = "1", i = issuer(), a = kAudience;
  auto case_of = [&](std::string label, std::string payload, std::string type = "release") {
    // The expected code is fixed here: whichever member is wrong, or if the payload is no object
    // at all, the answer is the same "invalid_audience".
    return Case{std::move(label), signed_by_trusted(payload), std::move(type), "invalid_audience"};
  };
  // Version must be the integer 1 as written: 1.0 and 1e0 have the same value and are still
  // refused. 18446744073709551617 is 2^64 + 1, which would become 1 if it wrapped around in 64
  // bits. The last case mirrors the repeated member in ValidEnvelopes: type is "release" first and
  // "package" last, so the request for a release fails.
  run({
      case_of("array", "[]"),
      case_of("array holding a valid payload", "[" + valid_payload("release") + "]"),
      case_of("string", "\"release\""),
      case_of("number", "1"),
      case_of("number for package", "1", "package"),
      case_of("null", "null"),
      case_of("true", "true"),
      case_of("empty object", "{}"),
      case_of("version 1.0", release_payload_with(t, "1.0", i, a)),
      case_of("version 1e0", release_payload_with(t, "1e0", i, a)),
      case_of("version \"1\"", release_payload_with(t, "\"1\"", i, a)),
      case_of("version 2", release_payload_with(t, "2", i, a)),
      case_of("version 0", release_payload_with(t, "0", i, a)),
      case_of("version -1", release_payload_with(t, "-1", i, a)),
      case_of("version null", release_payload_with(t, "null", i, a)),
      case_of("version true", release_payload_with(t, "true", i, a)),
      case_of("version 18446744073709551617", release_payload_with(t, "18446744073709551617", i, a)),
      case_of("version missing", release_payload_with(t, "", i, a)),
      case_of("type missing", release_payload_with("", v, i, a)),
      case_of("type in another case", release_payload_with("\"Release\"", v, i, a)),
      case_of("type not a string", release_payload_with("5", v, i, a)),
      case_of("package payload asked as release", valid_payload("package")),
      case_of("release payload asked as package", valid_payload("release"), "package"),
      case_of("issuer missing", release_payload_with(t, v, "", a)),
      case_of("issuer with a trailing space",
              release_payload_with(t, v, json_string(std::string(config::issuer) + " "), a)),
      case_of("issuer of another publisher", release_payload_with(t, v, json_string("someone-else"), a)),
      case_of("issuer as an array", release_payload_with(t, v, "[" + i + "]", a)),
      case_of("audience missing", release_payload_with(t, v, i, "")),
      case_of("audience of packages", release_payload_with(t, v, i, json_string("vorlanta-desktop-package"))),
      case_of("audience null", release_payload_with(t, v, i, "null")),
      case_of("repeated member: an earlier right value does not count",
              release_payload_with(t, v, i, a, R"(,"type":"package")")),
  });
}

}  // namespace
}  // namespace vorlanta::envelopes
