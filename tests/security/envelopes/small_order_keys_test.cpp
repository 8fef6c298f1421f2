// Public keys of small order: without the refusal, S = 0 signatures forged without any
// private key would verify against them.

#include "envelopes/small_order_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>
#include <vector>

#include "envelope_fixtures.h"
#include "envelopes/openssl_ptr.h"
#include "envelopes/verify_envelope.h"

namespace vorlanta::envelopes {
namespace {

using testing::base64url_of;
using testing::hex_to_bytes;

// Written out independently of the library's list: the eight points of order 1, 2, 4 and
// 8 with both sign bits, and y = 0 and y = 1 also as y + p.
const std::vector<std::string> kSmallOrderHex = {
    "0100000000000000000000000000000000000000000000000000000000000000",  // identity
    "0100000000000000000000000000000000000000000000000000000000000080",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "0000000000000000000000000000000000000000000000000000000000000080",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

// The canonical encodings of the eight small-order points: the R values that the
// verification recomputes as -[h]A for a small-order A and S = 0.
const std::vector<std::string> kTorsionR = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

// OpenSSL alone, with no small-order refusal: does signature verify message under key?
bool openssl_accepts(std::string_view key, std::string_view message, std::string_view signature) {
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  const EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes, key.size()));
  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  const bool accepted =
      pkey && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ERR_clear_error();
  return accepted;
}

TEST(SmallOrderKeys, LibraryListIsExactlyTheFourteenEncodings) {
  std::set<std::string> library;
  for (const PublicKeyBytes& key : kSmallOrderKeys) library.insert(std::string(key.begin(), key.end()));
  std::set<std::string> expected;
  for (const std::string& hex : kSmallOrderHex) expected.insert(hex_to_bytes(hex));
  EXPECT_EQ(expected.size(), 14u);
  EXPECT_EQ(library, expected);
}

// For every small-order key, a forged envelope (R a small-order point, S = 0) over a
// well-formed release payload passes OpenSSL's own check, so the refusal is what stops it:
// verify_envelope answers "untrusted_key".
TEST(SmallOrderKeys, ForgeriesThatOpenSslAcceptsAreRefusedAsUntrustedKey) {
  for (const std::string& hex : kSmallOrderHex) {
    SCOPED_TRACE(hex);
    const std::string key = hex_to_bytes(hex);
    // -[h]A equals a given R only for some hashes h, so the forger tries payloads that
    // differ in one free member until one R fits; a handful of tries is enough.
    std::string message;
    std::string forged_signature;
    for (int nonce = 0; nonce < 64 && forged_signature.empty(); ++nonce) {
      message = testing::valid_payload("release", ",\"nonce\":" + std::to_string(nonce));
      for (const std::string& r : kTorsionR) {
        const std::string candidate = hex_to_bytes(r) + std::string(32, '\0');
        if (openssl_accepts(key, message, candidate)) {
          forged_signature = candidate;
          break;
        }
      }
    }
    // If this fails, OpenSSL itself refuses this key or the forgery, and the key is not a
    // small-order point as OpenSSL decodes it.
    ASSERT_FALSE(forged_signature.empty()) << "OpenSSL accepted no S = 0 forgery for this key";

    const TrustedKeyTable table = TrustedKeyTable::load(testing::table_text("weak", base64url_of(key)));
    testing::OwnedEnvelope envelope;
    envelope.keyId = "weak";
    envelope.payload = base64url_of(message);
    envelope.signature = base64url_of(forged_signature);
    ERR_clear_error();
    Result<json::Value> result = verify_envelope(envelope.view(), table, "release");
    ASSERT_FALSE(result.ok()) << "a forged envelope verified";
    EXPECT_EQ(wire_text(result.error()), "untrusted_key");
    EXPECT_TRUE(testing::openssl_error_queue_empty());
  }
}

// The refusal belongs to the key step: a malformed payload is still reported first; an
// ordinary key is not refused.
TEST(SmallOrderKeys, RefusalComesAtTheKeyStepOnly) {
  const std::string identity = hex_to_bytes(kSmallOrderHex[0]);
  const TrustedKeyTable table = TrustedKeyTable::load(testing::table_text("weak", base64url_of(identity)));
  testing::OwnedEnvelope envelope;
  envelope.keyId = "weak";
  envelope.payload = "A";
  envelope.signature = base64url_of(std::string(64, '\0'));
  Result<json::Value> result = verify_envelope(envelope.view(), table, "release");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(wire_text(result.error()), "invalid_encoding");

  testing::TestKey key = testing::make_key();
  const std::string message = testing::valid_payload("release");
  const TrustedKeyTable good_table = TrustedKeyTable::load(testing::table_text("k", key.public_text));
  Result<json::Value> good =
      verify_envelope(testing::sign_envelope_for_test(*key.key, "k", message).view(), good_table, "release");
  EXPECT_TRUE(good.ok());
}

}  // namespace
}  // namespace vorlanta::envelopes
