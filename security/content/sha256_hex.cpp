#include "content/sha256_hex.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>

namespace vorlanta::content {

std::optional<std::string> sha256_hex(std::span<const unsigned char> bytes) {
  std::array<unsigned char, 32> digest{};
  std::size_t digest_length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest.data(), &digest_length) != 1 ||
      digest_length != digest.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text(kSha256HexLength, '\0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHexDigits[digest[i] >> 4];
    text[2 * i + 1] = kHexDigits[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace vorlanta::content
