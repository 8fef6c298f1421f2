#include "json/read_string.h"

#include <cstdint>
#include <cstring>

#include "json/byte_scan.h"

namespace vorlanta::json::detail {
namespace {

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Validates the UTF-8 of text that starts at p with a byte of 0x80 or above, and walks on
// byte by byte through mixed text, where the bulk scan would stop every few bytes. Returns
// at the first byte that needs the caller ('"', '\\' or a control byte), or after a run of
// ASCII long enough for the bulk scan to pay again; nullptr on invalid UTF-8. Only the
// shortest form of each code point is accepted, surrogates are not characters, and the
// second byte range of E0, ED, F0 and F4 is narrowed so that these rules need no decoding.
const char* skip_mixed_text(const char* p, const char* end) noexcept {
  constexpr int kAsciiRunForBulkScan = 16;
  int ascii_run = 0;
  while (p != end) {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      if (is_stop_byte<Stop::Escape>(lead) || ++ascii_run == kAsciiRunForBulkScan) return p;
      ++p;
      continue;
    }
    ascii_run = 0;
    const auto available = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (available < 2 || !is_continuation(static_cast<unsigned char>(p[1]))) return nullptr;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (available < 3) return nullptr;
      const auto second = static_cast<unsigned char>(p[1]);
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // below: overlong
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // above: surrogates
      if (second < low || second > high || !is_continuation(static_cast<unsigned char>(p[2]))) return nullptr;
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (available < 4) return nullptr;
      const auto second = static_cast<unsigned char>(p[1]);
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // below: overlong
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // above: beyond U+10FFFF
      if (second < low || second > high || !is_continuation(static_cast<unsigned char>(p[2])) ||
          !is_continuation(static_cast<unsigned char>(p[3])))
        return nullptr;
      p += 4;
    } else {
      return nullptr;  // a stray continuation byte, C0, C1 or F5..FF
    }
  }
  return p;
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hexadecimal digits of a "\u" escape at p.
bool read_hex4(const char* p, const char* end, std::uint32_t& unit) noexcept {
  if (end - p < 4) return false;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  unit = value;
  return true;
}

// Writes the UTF-8 form of code_point at out; returns the position after it.
char* put_utf8(std::uint32_t code_point, char* out) noexcept {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return out + 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return out + 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code_point >> 12);
    out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return out + 3;
  }
  out[0] = static_cast<char>(0xF0 | code_point >> 18);
  out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return out + 4;
}

// Decodes the escape whose reverse solidus is at p into *out, which is at or before p; sets
// *out just after the decoded bytes and returns the position after the escape. The escape
// is read whole before anything is written, and its decoded form is shorter than its text,
// so the write never reaches text that is still to be read.
const char* read_escape(const char* p, const char* end, char*& out) noexcept {
  if (end - p < 2) return nullptr;
  char simple = 0;
  switch (p[1]) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return nullptr;
  }
  if (simple != 0) {
    *out++ = simple;
    return p + 2;
  }
  std::uint32_t unit;
  if (!read_hex4(p + 2, end, unit)) return nullptr;
  p += 6;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low surrogate with no high one before it
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u' || !read_hex4(p + 2, end, low)) return nullptr;
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    unit = 0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00));
    p += 6;
  }
  out = put_utf8(unit, out);
  return p;
}

}  // namespace

char* read_string_in_place(char* p, char* end, std::string_view& out) noexcept {
  char* const start = p;
  // Until the first escape the decoded string is its text; from there on, decoded bytes
  // are written at `decoded`, and `run` starts the bytes that are moved down as they stand.
  char* decoded = nullptr;
  const char* run = p;
  const char* q = p;
  for (;;) {
    q = find_stop<Stop::EscapeOrNonAscii>(q, end);
    if (q == end) return nullptr;
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      if (decoded == nullptr) {
        out = std::string_view(start, static_cast<std::size_t>(q - start));
      } else {
        const auto n = static_cast<std::size_t>(q - run);
        std::memmove(decoded, run, n);
        out = std::string_view(start, static_cast<std::size_t>(decoded + n - start));
      }
      return p + (q - p) + 1;
    }
    if (c >= 0x80) {
      q = skip_mixed_text(q, end);
      if (q == nullptr) return nullptr;
    } else if (c == '\\') {
      if (decoded == nullptr) {
        decoded = p + (q - p);
      } else {
        const auto n = static_cast<std::size_t>(q - run);
        std::memmove(decoded, run, n);
        decoded += n;
      }
      q = read_escape(q, end, decoded);
      if (q == nullptr) return nullptr;
      run = q;
    } else {
      return nullptr;  // an unescaped control character
    }
  }
}

}  // namespace vorlanta::json::detail
