// The text of doubles: a table of the forms, and, where the C++ library has the
// floating-point std::to_chars, agreement with it on random values.

#include "json/format_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace vorlanta::json::detail {
namespace {

std::string formatted(double d) {
  char text[kDoubleTextSize];
  return std::string(text, format_double(d, text));
}

TEST(FormatDouble, Forms) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.001, "0.001"},   // as long as 1e-03: fixed wins the tie
      {0.0001, "1e-04"},  // exponent form is shorter; two exponent digits at least
      {123456.0, "123456"},
      {1e6, "1e+06"},
      {1234567.0, "1234567"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {123456789012345680.0, "123456789012345680"},
      // Integers beyond 2^53 in fixed form carry their exact digits, not the shortest
      // digits padded with zeros (18446744073709552000 would be another number).
      {18446744073709551616.0, "18446744073709551616"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9007199254740994.0, "9007199254740994"},
      {1.2345678901234568e+29, "1.2345678901234568e+29"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.value), c.text) << c.text;
}

// Random bit patterns, and integers of 53 to 75 bits, where fixed and exponent form compete.
TEST(FormatDouble, AgreesWithToChars) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  std::mt19937_64 rng(11);
  int compared = 0;
  const auto expect_same = [&](double d) {
    if (!std::isfinite(d)) return;
    char expected[64];
    const auto result = std::to_chars(expected, expected + sizeof expected, d);
    ASSERT_EQ(formatted(d), std::string_view(expected, result.ptr)) << std::hexfloat << d;
    ++compared;
  };
  for (int i = 0; i < 300'000; ++i) {
    expect_same(std::bit_cast<double>(rng()));
    expect_same(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 23)));
  }
  EXPECT_GT(compared, 500'000);
#else
  GTEST_SKIP() << "this C++ library has no floating-point std::to_chars to compare with";
#endif
}

}  // namespace
}  // namespace vorlanta::json::detail
