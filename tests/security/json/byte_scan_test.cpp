// The bulk scans of string bytes: every variant finds the same first stop byte as the
// byte-by-byte loop, wherever it lies relative to the 8- and 16-byte blocks.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/byte_scan.h"

namespace vorlanta::json::detail {
namespace {

template <Stop stop>
void check_variants(const std::string& buffer) {
  const char* begin = buffer.data();
  const char* end = begin + buffer.size();
  for (const char* from = begin; from <= end && from < begin + 20; ++from) {
    const char* expected = find_stop_scalar<stop>(from, end);
    EXPECT_EQ(find_stop_swar<stop>(from, end), expected);
#if defined(__SSE2__)
    EXPECT_EQ(find_stop_sse2<stop>(from, end), expected);
#endif
    EXPECT_EQ(find_stop<stop>(from, end), expected);
  }
}

TEST(ByteScan, VariantsAgree) {
  const unsigned char specials[] = {'"', '\\', 0x00, 0x01, 0x1f, 0x20, 0x21, 0x7f, 0x80, 0xc3, 0xff, '!', '#', '[', ']'};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const auto length = std::uniform_int_distribution<std::size_t>(0, 80)(rng);
    std::string buffer(length, 'a');
    const auto hits = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int i = 0; i < hits && length > 0; ++i) {
      const auto at = std::uniform_int_distribution<std::size_t>(0, length - 1)(rng);
      buffer[at] = static_cast<char>(specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)]);
    }
    SCOPED_TRACE(testing::PrintToString(buffer));
    check_variants<Stop::Escape>(buffer);
    check_variants<Stop::EscapeOrNonAscii>(buffer);
  }
}

TEST(ByteScan, WhatStops) {
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = c == '"' || c == '\\' || c < 0x20;
    EXPECT_EQ(is_stop_byte<Stop::Escape>(byte), escape) << c;
    EXPECT_EQ(is_stop_byte<Stop::EscapeOrNonAscii>(byte), escape || c >= 0x80) << c;
    const std::string buffer = std::string(37, 'x') + static_cast<char>(byte) + std::string(20, 'y');
    check_variants<Stop::Escape>(buffer);
    check_variants<Stop::EscapeOrNonAscii>(buffer);
  }
}

}  // namespace
}  // namespace vorlanta::json::detail
