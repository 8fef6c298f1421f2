#include "json/read_number.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vorlanta::json::detail {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p, const char* end) noexcept {
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// The value of a run of decimal digits, or false when it does not fit in 64 bits.
bool digits_to_u64(const char* p, const char* end, std::uint64_t& value) noexcept {
  std::uint64_t v = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// The parts of a number's text that the grammar check found.
struct NumberText {
  const char* begin;          // the '-' or the first digit
  const char* int_begin;      // first digit of the integer part
  const char* int_end;
  const char* frac_begin;     // first digit after '.', or int_end when there is no fraction
  const char* frac_end;
  const char* exp_begin;      // the sign or first digit after 'e'/'E', or nullptr
  const char* end;
  bool negative;
};

// Checks the RFC 8259 grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool scan_number(const char* p, const char* end, NumberText& t) noexcept {
  t.begin = p;
  t.negative = p != end && *p == '-';
  if (t.negative) ++p;
  t.int_begin = p;
  if (p == end || !is_digit(*p)) return false;
  p = *p == '0' ? p + 1 : skip_digits(p, end);
  t.int_end = p;
  t.frac_begin = t.frac_end = p;
  if (p != end && *p == '.') {
    t.frac_begin = ++p;
    p = skip_digits(p, end);
    if (p == t.frac_begin) return false;
    t.frac_end = p;
  }
  t.exp_begin = nullptr;
  if (p != end && (*p == 'e' || *p == 'E')) {
    t.exp_begin = ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    p = skip_digits(p, end);
    if (p == digits) return false;
  }
  t.end = p;
  return true;
}

// The correctly rounded double of the number's text (nearest, ties to even). A magnitude
// beyond the largest double rounds to infinity, which has no JSON text: refused. One too
// small rounds to zero or a subnormal, keeping its sign.
bool read_double(const NumberText& t, double& value) noexcept {
  double d = 0.0;
  const auto [ptr, ec] = fast_float::from_chars(t.begin, t.end, d);
  if (ptr != t.end || ec != std::errc() || std::isinf(d)) return false;
  value = d;
  return true;
}

}  // namespace

namespace {

void set(Node& out, Kind kind, Word word) noexcept {
  out.head = Head{kind, Storage::none, 0, 0};
  out.word = word;
}

}  // namespace

const char* read_number(const char* p, const char* end, Node& out) noexcept {
  NumberText t;
  if (!scan_number(p, end, t)) return nullptr;
  const bool is_integer = t.frac_begin == t.int_end && t.exp_begin == nullptr;
  std::uint64_t magnitude = 0;
  if (is_integer && digits_to_u64(t.int_begin, t.int_end, magnitude)) {
    // "-0" has the value 0, which fits the unsigned form like "0".
    if (!t.negative || magnitude == 0) {
      set(out, Kind::Unsigned, Word{.u = magnitude});
      return t.end;
    }
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;  // of INT64_MIN
    if (magnitude < min_magnitude) {
      set(out, Kind::Signed, Word{.i = -static_cast<std::int64_t>(magnitude)});
      return t.end;
    }
    if (magnitude == min_magnitude) {
      set(out, Kind::Signed, Word{.i = std::numeric_limits<std::int64_t>::min()});
      return t.end;
    }
  }
  double d;
  if (!read_double(t, d)) return nullptr;
  set(out, Kind::Double, Word{.d = d});
  return t.end;
}

}  // namespace vorlanta::json::detail
