#include "publish/keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>

#include "envelopes/small_order_keys.h"
#include "json/base64url_encode.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::publish {
namespace {

// Larger than any PEM Ed25519 key by far; a bigger file is not a key file.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The tool never asks for a passphrase: an encrypted key is refused, not prompted for.
int no_passphrase(char*, int, int, void*) { return 0; }

Failure openssl_failure(std::string message) {
  ERR_clear_error();
  return fail(std::move(message));
}

}  // namespace

Expected<EvpPkeyPtr> generate_key() {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return openssl_failure("cannot generate an Ed25519 key");
  return key;
}

Expected<std::string> public_key_text(EVP_PKEY& key) {
  envelopes::PublicKeyBytes raw{};
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(&key, raw.data(), &length) != 1 || length != raw.size()) {
    return openssl_failure("cannot read the public key");
  }
  std::string text(json::base64url_encoded_length(raw.size()), '\0');
  json::base64url_encode(raw, text.data());
  return text;
}

Checked write_private_key(EVP_PKEY& key, const std::string& path, Overwrite overwrite) {
  // A secure-memory BIO: its buffer is cleansed when freed.
  const BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return openssl_failure("cannot encode the private key");
  }
  char* pem = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &pem);
  if (length <= 0 || pem == nullptr) return openssl_failure("cannot encode the private key");
  return write_file(path, std::string_view(pem, static_cast<std::size_t>(length)), 0600, overwrite);
}

Expected<EvpPkeyPtr> read_private_key(const std::string& path) {
  Expected<WipedChars> text = read_file(path, kMaxKeyFileBytes);
  if (!text) return fail(text.message());
  if (text->empty()) return fail("'" + path + "' is not a PEM private key");
  const BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
  if (!bio) return openssl_failure("cannot read '" + path + "'");
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr));
  if (!key) return openssl_failure("'" + path + "' is not an unencrypted PEM private key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail("'" + path + "' is not an Ed25519 private key");
  return key;
}

std::optional<std::string> key_id_problem(std::string_view id) {
  if (id.empty()) return "the key id must not be empty";
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "the key id must not contain control characters";
  }
  // The service's own reader decides: the id must read back from the JSON string that the
  // writer makes of it, which fails exactly when it is not valid UTF-8.
  const std::optional<json::Value> read_back = json::parse(json::to_string(json::Value(id)));
  const json::String* text = read_back ? read_back->as_string() : nullptr;
  if (text == nullptr || *text != id) return "the key id must be UTF-8 text";
  return std::nullopt;
}

}  // namespace vorlanta::publish
