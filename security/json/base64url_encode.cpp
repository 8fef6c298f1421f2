#include "json/base64url_encode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vorlanta::json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The two characters of every 12-bit group, so that three bytes take two lookups.
struct PairTable {
  std::array<char, 2 * 4096> chars{};
  constexpr PairTable() {
    for (std::size_t i = 0; i < 4096; ++i) {
      chars[2 * i] = kAlphabet[i >> 6];
      chars[2 * i + 1] = kAlphabet[i & 0x3F];
    }
  }
};

constexpr PairTable kPairs;

void put_pair(std::uint32_t twelve_bits, char* out) noexcept { std::memcpy(out, &kPairs.chars[2 * twelve_bits], 2); }

}  // namespace

char* base64url_encode(std::span<const unsigned char> bytes, char* out) noexcept {
  const unsigned char* p = bytes.data();
  std::size_t n = bytes.size();
  // Six bytes at a time while a whole 8-byte load stays within the input.
  for (; n >= 8; n -= 6, p += 6, out += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    word >>= 16;  // the first six bytes, big-endian
    put_pair(static_cast<std::uint32_t>(word >> 36), out);
    put_pair(static_cast<std::uint32_t>(word >> 24 & 0xFFF), out + 2);
    put_pair(static_cast<std::uint32_t>(word >> 12 & 0xFFF), out + 4);
    put_pair(static_cast<std::uint32_t>(word & 0xFFF), out + 6);
  }
  for (; n >= 3; n -= 3, p += 3, out += 4) {
    const std::uint32_t group = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    put_pair(group >> 12, out);
    put_pair(group & 0xFFF, out + 2);
  }
  if (n == 1) {
    const std::uint32_t group = std::uint32_t{p[0]} << 4;  // 8 bits, padded to 12
    put_pair(group, out);
    out += 2;
  } else if (n == 2) {
    const std::uint32_t group = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8;  // 16 bits, padded to 18
    put_pair(group >> 12, out);
    out[2] = kAlphabet[group >> 6 & 0x3F];
    out += 3;
  }
  return out;
}

}  // namespace vorlanta::json
