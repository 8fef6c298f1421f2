#include "host/utf8.h"

#include <gtest/gtest.h>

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
  }
}

}  // namespace
}  // namespace vorlanta::host
