#include "host/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vorlanta::host {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesEveryMalformedShape) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii, long enough to take the eight-byte path\n", true},
      {"\xC3\xA9", true},                    // é
      {"\xE2\x82\xAC", true},                // €
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
      {"\xED\x9F\xBF", true},                // U+D7FF
      {"\xEE\x80\x80", true},                // U+E000
      {"\x80", false},                       // lone continuation
      {"\xC0\xAF", false},                   // overlong "/"
      {"\xC1\xBF", false},                   // overlong
      {"\xE0\x9F\xBF", false},               // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},           // overlong four-byte form
      {"\xED\xA0\x80", false},               // U+D800, a surrogate
      {"\xED\xBF\xBF", false},               // U+DFFF
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xC3", false},                       // truncated at the end
      {"\xE2\x82", false},
      {"abcdefgh\xC3(abcdefgh", false},      // bad continuation after an ASCII run
      {"abcdefghijklmno\xF0\x9F\x98", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(detail::is_valid_utf8_portable(c.bytes), c.valid);
    // Behind a long ASCII run, which the vector form skips 32 bytes at a time.
    const std::string behind = std::string(45, 'a') + c.bytes;
    EXPECT_EQ(is_valid_utf8(behind), c.valid);
    EXPECT_EQ(detail::is_valid_utf8_portable(behind), c.valid);
  }
}

// The portable form (what Apple silicon runs) and the vector form agree on texts of ASCII
// runs and multi-byte sequences, well-formed or broken, at every offset of the blocks.
TEST(Utf8, PortableAndVectorFormsAgree) {
  const std::vector<std::string> pieces = {"a", "0123456789abcdef0123456789abcdef!", "\xC3\xA9", "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC3", "\x80", "\xFF"};
  std::mt19937 random(5);
  int invalid = 0;
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 8)(random); n > 0; --n) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    const bool valid = is_valid_utf8(text);
    ASSERT_EQ(detail::is_valid_utf8_portable(text), valid) << testing::PrintToString(text);
    invalid += valid ? 0 : 1;
  }
  EXPECT_GT(invalid, 1'000);  // both outcomes were met often
  EXPECT_LT(invalid, 19'000);
}

}  // namespace
}  // namespace vorlanta::host
