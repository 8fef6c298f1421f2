#pragma once
// SHA-256 written as 64 lowercase hexadecimal digits, the form in which manifests declare
// digests and in which entry digests are compared.

#include <optional>
#include <span>
#include <string>

namespace vorlanta::content {

inline constexpr std::size_t kSha256HexLength = 64;

// The digest of bytes as 64 lowercase hex digits, or nullopt when OpenSSL cannot compute it
// (its error queue is emptied then).
std::optional<std::string> sha256_hex(std::span<const unsigned char> bytes);

}  // namespace vorlanta::content
