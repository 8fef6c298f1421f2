/*
 * Derives one Ed25519 key pair from a fixed label and keeps it, with the key table built around
 * its public half, in function-local statics made on first use. The table and the signing both go
 * through fuzz_key, so callers may start with either one. A failed step ends the process, so no
 * caller has an error to handle.
 */
#include "fuzz_key.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/writer.h"
#include "publish/keys.h"
#include "publish/signing.h"

namespace vorlanta::fuzzing {
namespace {

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "fuzz fixture: %s\n", what);
  std::abort();
}

envelopes::EvpPkeyPtr derive_key() {
  static constexpr std::string_view kLabel = "vorlanta fuzz targets: a signing key that nothing else trusts";
  std::array<unsigned char, 32> seed{};
  std::size_t length = 0;
  // SHA-256 gives exactly the 32 bytes that a raw Ed25519 private key must have. Changing the
  // label changes the key, and envelopes signed earlier stop verifying.
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, kLabel.data(), kLabel.size(), seed.data(), &length) != 1 ||
      length != seed.size()) {
    give_up("cannot derive the fuzz key");
  }
  envelopes::EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) give_up("cannot make the fuzz key");
  return key;
}

envelopes::TrustedKeyTable make_table() {
  publish::Expected<std::string> public_text = publish::public_key_text(fuzz_key());
  if (!public_text) give_up("cannot write the fuzz key's public half");
  json::Object table;
  table.set(std::string(kFuzzKeyId), json::Value(*public_text));
  table.set("short-key", json::Value("AAAA"));
  table.set("zero-key", json::Value(std::string(43, 'A')));
  envelopes::TrustedKeyTable keys = envelopes::TrustedKeyTable::load(json::to_string(json::Value(std::move(table))));
  // All three entries must count, so load has to keep "short-key" although its text is only 4
  // characters long.
  if (keys.size() != 3) give_up("the fuzz key table did not load");
  return keys;
}

}  // namespace

EVP_PKEY& fuzz_key() {
  static const envelopes::EvpPkeyPtr key = derive_key();
  return *key;
}

const envelopes::TrustedKeyTable& fuzz_key_table() {
  static const envelopes::TrustedKeyTable table = make_table();
  return table;
}

json::Value sign_with_fuzz_key(std::string_view payload) {
  publish::Expected<json::Value> envelope = publish::sign_raw(
      fuzz_key(), kFuzzKeyId, {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  if (!envelope) give_up("cannot sign with the fuzz key");
  return std::move(*envelope);
}

}  // namespace vorlanta::fuzzing
