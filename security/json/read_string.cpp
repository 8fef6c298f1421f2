#include "json/read_string.h"

#include <cstdint>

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

void append_utf8(std::uint32_t code_point, String& out) {
  char bytes[4];
  std::size_t n;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    n = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | code_point >> 6);
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | code_point >> 12);
    bytes[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | code_point >> 18);
    bytes[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// Decodes the escape whose reverse solidus is at p; returns the position after it.
const char* read_escape(const char* p, const char* end, String& out) {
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
    out.push_back(simple);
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
  append_utf8(unit, out);
  return p;
}

}  // namespace

const char* read_string(const char* p, const char* end, String& out) {
  const char* run = p;  // start of the bytes that are copied as they stand
  for (;;) {
    p = find_stop<Stop::EscapeOrNonAscii>(p, end);
    if (p == end) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out.append(run, static_cast<std::size_t>(p - run));
      return p + 1;
    }
    if (c >= 0x80) {
      p = skip_mixed_text(p, end);
      if (p == nullptr) return nullptr;
    } else if (c == '\\') {
      out.append(run, static_cast<std::size_t>(p - run));
      p = read_escape(p, end, out);
      if (p == nullptr) return nullptr;
      run = p;
    } else {
      return nullptr;  // an unescaped control character
    }
  }
}

}  // namespace vorlanta::json::detail
