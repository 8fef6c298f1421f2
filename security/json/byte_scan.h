#pragma once
// Bulk scans over string bytes for the reader and the writer. Both look for the first byte
// that stops a plain copy: the reader stops at '"', '\\', bytes below 0x20 and non-ASCII
// bytes (which it must validate as UTF-8); the writer stops at '"', '\\' and bytes below
// 0x20 (which it must escape). Long runs of ordinary bytes are what request and response
// lines mostly carry (a base64url payload is one such run), so these run 16 bytes at a time
// with SSE2 where the target has it and 8 bytes at a time elsewhere.
//
// Private to the JSON library; the tests include it to check the two variants against each
// other.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlanta::json::detail {

enum class Stop : bool { Escape, EscapeOrNonAscii };

template <Stop stop>
constexpr bool is_stop_byte(unsigned char c) noexcept {
  return c == '"' || c == '\\' || c < 0x20 || (stop == Stop::EscapeOrNonAscii && c >= 0x80);
}

template <Stop stop>
const char* find_stop_scalar(const char* p, const char* end) noexcept {
  while (p != end && !is_stop_byte<stop>(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Eight bytes at a time in a 64-bit word. Each mask below may mark bytes above the first
// hit falsely (a borrow runs upwards), never below it, so "some bit set" is exact and the
// first hit is then found byte by byte within the word.
template <Stop stop>
const char* find_stop_swar(const char* p, const char* end) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    std::uint64_t hits = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
    if constexpr (stop == Stop::EscapeOrNonAscii) hits |= w;
    if ((hits & highs) != 0) return find_stop_scalar<stop>(p, p + 8);
    p += 8;
  }
  return find_stop_scalar<stop>(p, end);
}

#if defined(__SSE2__)
template <Stop stop>
const char* find_stop_sse2(const char* p, const char* end) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i max_control = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    if constexpr (stop == Stop::EscapeOrNonAscii) {
      // A signed comparison: bytes 0x80..0xff are negative, so this catches them too.
      hits = _mm_or_si128(hits, _mm_cmplt_epi8(x, space));
    } else {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_max_epu8(x, max_control), max_control));
    }
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  return find_stop_scalar<stop>(p, end);
}
#endif

// The first stop byte in [p, end), or end.
template <Stop stop>
inline const char* find_stop(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  return find_stop_sse2<stop>(p, end);
#else
  return find_stop_swar<stop>(p, end);
#endif
}

}  // namespace vorlanta::json::detail
