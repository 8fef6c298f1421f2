#include "envelopes/base64url_decode.h"

#include <array>
#include <cstdint>

#include "envelopes/base64url_blocks.h"

namespace vorlanta::envelopes {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

// Character -> 6-bit value, kInvalid for everything outside A-Z a-z 0-9 "-" "_" (so "=",
// "+", "/", whitespace and every byte above 0x7F are refused by the same lookup).
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}();

std::uint32_t sextet(char c) noexcept { return kSextets[static_cast<unsigned char>(c)]; }

// The decoded size of a text whose length is not 1 modulo 4: 3 bytes per full group of
// four, 1 or 2 for a final group of 2 or 3 characters.
std::size_t decoded_size(std::size_t length) noexcept {
  const std::size_t rest = length % 4;
  return length / 4 * 3 + (rest == 0 ? 0 : rest - 1);
}

// Whether long texts go through the vector blocks where the processor has them.
enum class Blocks { WhereAvailable, Never };

// Decodes text into out (room for decoded_size(text.size()) bytes, or nullptr to only
// check the text). Returns false when a character lies outside the alphabet or the final
// group has unused bits set. Every character is looked at; the faults are gathered with
// one OR so that the loop has no branch per group.
bool decode_into(std::string_view text, unsigned char* out, Blocks blocks) noexcept {
  const std::size_t full_groups = text.size() / 4;
  const char* in = text.data();
  // Most of a long text goes in blocks of 32 characters; the groups after them one by one.
  bool invalid_block = false;
  const std::size_t block_chars =
      blocks == Blocks::Never ? 0 : detail::decode_blocks(in, full_groups * 4, out, invalid_block);
  if (invalid_block) return false;
  in += block_chars;
  if (out != nullptr) out += block_chars / 4 * 3;
  std::uint32_t fault = 0;
  for (std::size_t group = block_chars / 4; group < full_groups; ++group, in += 4) {
    const std::uint32_t a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]), d = sextet(in[3]);
    fault |= a | b | c | d;
    if (out != nullptr) {
      const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
      out[0] = static_cast<unsigned char>(bits >> 16);
      out[1] = static_cast<unsigned char>(bits >> 8);
      out[2] = static_cast<unsigned char>(bits);
      out += 3;
    }
  }
  const std::size_t rest = text.size() % 4;
  if (rest == 2) {
    const std::uint32_t a = sextet(in[0]), b = sextet(in[1]);
    fault |= a | b;
    fault |= (b & 0x0F) == 0 ? 0 : kInvalid;  // the 4 bits below the one byte must be zero
    if (out != nullptr) out[0] = static_cast<unsigned char>((a << 2 | b >> 4) & 0xFF);
  } else if (rest == 3) {
    const std::uint32_t a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]);
    fault |= a | b | c;
    fault |= (c & 0x03) == 0 ? 0 : kInvalid;  // the 2 bits below the two bytes must be zero
    if (out != nullptr) {
      const std::uint32_t bits = a << 10 | b << 4 | c >> 2;
      out[0] = static_cast<unsigned char>((bits >> 8) & 0xFF);
      out[1] = static_cast<unsigned char>(bits & 0xFF);
    }
  }
  // A valid sextet is below 64, so bit 7 is set only by kInvalid.
  return (fault & 0x80) == 0;
}

}  // namespace

namespace {

// The checks in their order, then one allocation of exactly the decoded size. Buffer is
// std::vector or WipedBytes; it is empty when this is called and left empty on failure.
template <class Buffer>
Status decode_to(std::string_view text, std::size_t limit, Buffer& bytes, Blocks blocks = Blocks::WhereAvailable) {
  // Tested before any character is read: limit <= SIZE_MAX / 2 keeps 2 * limit exact.
  if (limit <= SIZE_MAX / 2 && text.size() > 2 * limit) return ErrorCode::invalid_size;
  if (text.size() % 4 == 1) return ErrorCode::invalid_encoding;

  const std::size_t size = decoded_size(text.size());
  if (size > limit) {
    // Too many bytes, but a malformed text is reported as such first; nothing is allocated.
    if (!decode_into(text, nullptr, blocks)) return ErrorCode::invalid_encoding;
    return ErrorCode::invalid_size;
  }
  bytes.resize(size);
  if (!decode_into(text, bytes.data(), blocks)) {
    bytes.clear();
    return ErrorCode::invalid_encoding;
  }
  return Done{};
}

}  // namespace

Result<std::vector<unsigned char>> decode_base64url(std::string_view text, std::size_t limit) {
  std::vector<unsigned char> bytes;
  if (const Status decoded = decode_to(text, limit, bytes); !decoded) return decoded.error();
  return bytes;
}

Status decode_base64url(std::string_view text, std::size_t limit, WipedBytes& bytes) {
  bytes.clear();
  return decode_to(text, limit, bytes);
}

Result<std::vector<unsigned char>> detail::decode_base64url_portable(std::string_view text, std::size_t limit) {
  std::vector<unsigned char> bytes;
  if (const Status decoded = decode_to(text, limit, bytes, Blocks::Never); !decoded) return decoded.error();
  return bytes;
}

}  // namespace vorlanta::envelopes
