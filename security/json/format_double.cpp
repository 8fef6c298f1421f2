#include "json/format_double.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorlanta::json::detail {
namespace {

// A positive number as digits d1 d2 ... dn (no leading or trailing zeros) times
// 10^(exponent - n + 1): exponent is that of d1, as in d1.d2...dn e exponent.
struct Decimal {
  char digits[24];
  int count;
  int exponent;
};

// The shortest round-trip digits of a finite positive value, and of them the closest to it:
// Dragonbox, as {fmt} carries it. Its entry point sits in {fmt}'s detail namespace: it is
// what {fmt}'s own formatting of doubles calls. Formatting the value with "{}" and reading
// the digits back gives the same digits at 1.4 times the cost.
Decimal shortest_decimal(double magnitude) noexcept {
  auto [significand, exponent] = fmt::detail::dragonbox::to_decimal(magnitude);
  while (significand % 10 == 0) {  // Dragonbox removes them already; cheap to be sure
    significand /= 10;
    ++exponent;
  }
  Decimal decimal{};
  const auto written = std::to_chars(decimal.digits, decimal.digits + sizeof decimal.digits, significand);
  decimal.count = static_cast<int>(written.ptr - decimal.digits);
  decimal.exponent = exponent + decimal.count - 1;
  return decimal;
}

int count_digits(int n) noexcept {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

char* write_exponent_form(const Decimal& decimal, char* out) noexcept {
  *out++ = decimal.digits[0];
  if (decimal.count > 1) {
    *out++ = '.';
    out = std::copy(decimal.digits + 1, decimal.digits + decimal.count, out);
  }
  *out++ = 'e';
  *out++ = decimal.exponent < 0 ? '-' : '+';
  const int magnitude = decimal.exponent < 0 ? -decimal.exponent : decimal.exponent;
  if (magnitude < 10) *out++ = '0';
  return fmt::format_to(out, FMT_COMPILE("{}"), magnitude);
}

char* write_fixed_form(const Decimal& decimal, double magnitude, char* out) noexcept {
  const int n = decimal.count;
  const int e = decimal.exponent;
  if (e >= n - 1) {
    // An integer. Below 2^53 every integer is a double and the shortest digits are exact.
    constexpr double kExactIntegers = 9007199254740992.0;
    if (magnitude >= kExactIntegers) return fmt::format_to(out, FMT_COMPILE("{:.0f}"), magnitude);
    out = std::copy(decimal.digits, decimal.digits + n, out);
    return std::fill_n(out, e - n + 1, '0');
  }
  if (e >= 0) {
    out = std::copy(decimal.digits, decimal.digits + e + 1, out);
    *out++ = '.';
    return std::copy(decimal.digits + e + 1, decimal.digits + n, out);
  }
  *out++ = '0';
  *out++ = '.';
  out = std::fill_n(out, -e - 1, '0');
  return std::copy(decimal.digits, decimal.digits + n, out);
}

}  // namespace

char* format_double(double d, char* out) noexcept {
  if (std::signbit(d)) {
    *out++ = '-';
    d = -d;
  }
  if (d == 0.0) {
    *out++ = '0';
    return out;
  }
  const Decimal decimal = shortest_decimal(d);
  const int n = decimal.count;
  const int e = decimal.exponent;
  const int exponent_length = n + (n > 1 ? 1 : 0) + 2 + std::max(2, count_digits(e < 0 ? -e : e));
  const int fixed_length = e >= 0 ? std::max(n, e + 1) + (n > e + 1 ? 1 : 0) : n + 1 - e;
  return fixed_length <= exponent_length ? write_fixed_form(decimal, d, out) : write_exponent_form(decimal, out);
}

}  // namespace vorlanta::json::detail
