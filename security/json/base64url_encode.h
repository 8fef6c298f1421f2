#pragma once
// base64url encoding without padding (RFC 4648, section 5).

#include <cstddef>
#include <span>

namespace vorlanta::json {

// Number of characters that base64url_encode writes for n bytes.
constexpr std::size_t base64url_encoded_length(std::size_t n) noexcept { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }

// Writes the encoding of bytes to out, which must have room for
// base64url_encoded_length(bytes.size()) characters. Returns the end of what was written.
char* base64url_encode(std::span<const unsigned char> bytes, char* out) noexcept;

}  // namespace vorlanta::json
