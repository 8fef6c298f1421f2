// The writer on values that a program builds (the reader's outputs are covered by the
// read-and-write table).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

// A finite double keeps a fraction or an exponent, so 1.0 stays apart from an integer 1. JSON has
// no infinity or NaN, so these become null.
TEST(Writer, Scalars) {
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(std::uint64_t{0}), "0"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::int64_t{-5}), "-5"},
      {Value(std::int64_t{7}), "7"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(1000.0), "1000.0"},
      {Value(1.0), "1.0"},
      {Value(-3.0), "-3.0"},
      {Value(1.5), "1.5"},
      {Value(0.0), "0.0"},
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1e300), "1e+300"},
      {Value(1e21), "1e+21"},
      {Value(1e-7), "1e-07"},
      {Value(5e-324), "5e-324"},
      {Value(123456789012345680.0), "123456789012345680.0"},
      {Value(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {Value(std::numeric_limits<double>::lowest()), "-1.7976931348623157e+308"},
      {Value(std::numeric_limits<double>::infinity()), "null"},
      {Value(-std::numeric_limits<double>::infinity()), "null"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Value(""), "\"\""},
      {Value("caf\xc3\xa9 / \x7f"), "\"caf\xc3\xa9 / \x7f\""},
      {Value(std::string("\"\\\b\f\n\r\t\x00\x01\x0b\x1f", 11)), R"("\"\\\b\f\n\r\t\u0000\u0001\u000b\u001f")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_string(c.value), c.text);
  }
}

// Keys compare as unsigned bytes: B (0x42) comes before e (0x65), and 0xc3, which starts the
// accented key, after z (0x7a). As a signed char, 0xc3 would be negative and sort first.
TEST(Writer, MembersInByteOrderWhateverTheOrderOfSetting) {
  Object inner;
  inner.set("z", Value(true));
  inner.set("\xc3\xa9", Value(std::uint64_t{1}));
  inner.set("a", Value());
  Object outer;
  outer.set("ok", Value(true));
  outer.set("id", Value(std::uint64_t{3}));
  outer.set("error", Value(std::move(inner)));
  outer.set("B", Value(Array{Value(1.0), Value("x"), Value(Array{}), Value(Object{})}));
  EXPECT_EQ(to_string(Value(std::move(outer))),
            "{\"B\":[1.0,\"x\",[],{}],\"error\":{\"a\":null,\"z\":true,\"\xc3\xa9\":1},\"id\":3,\"ok\":true}");
}

// The bytes fb ff 00 split into the 6-bit groups 62, 63, 60 and 0, written -_8A. The last two, 61
// 62, give 24, 22 and 8, written YWI with no padding.
TEST(Writer, Base64UrlBytesAreEncodedInPlace) {
  const std::vector<unsigned char> bytes = {0xfb, 0xff, 0x00, 'a', 'b'};
  Object object;
  object.set("data", Value(Base64UrlBytes{bytes}));
  object.set("empty", Value(Base64UrlBytes{}));
  object.set("size", Value(std::uint64_t{bytes.size()}));
  EXPECT_EQ(to_string(Value(std::move(object))), R"({"data":"-_8AYWI","empty":"","size":5})");
}

TEST(Writer, AppendsToBothBufferKindsAlike) {
  const std::vector<unsigned char> bytes(1000, 0xab);
  Array array;
  // The byte runs of 0 to 199 cover each remainder modulo 3 that base64 can meet, and i / 7 gives
  // whole values such as 1.0 as well as long fractions.
  for (int i = 0; i < 200; ++i) {
    array.push_back(Value(std::string(static_cast<std::size_t>(i), 'q') + "\n\"\x01"));
    array.push_back(Value(Base64UrlBytes{std::span(bytes).first(static_cast<std::size_t>(i))}));
    array.push_back(Value(static_cast<double>(i) / 7));
  }
  const Value value(std::move(array));
  // The seven characters already in each buffer must survive the write; substr(7) drops them again
  // below.
  std::string text = "prefix:";
  write(value, text);
  WipedChars wiped = {'p', 'r', 'e', 'f', 'i', 'x', ':'};
  write(value, wiped);
  EXPECT_EQ(std::string(wiped.begin(), wiped.end()), text);
  EXPECT_EQ(text.substr(7), to_string(value));
}

// The only escape sits between two long plain runs, so 500,001 bytes become 500,002. The members
// after them check that writing resumes properly.
TEST(Writer, LongStringsAmidOtherMembers) {
  const std::string long_text = std::string(300'000, 'x') + "\n" + std::string(200'000, 'y');
  Object object;
  object.set("a", Value(long_text));
  object.set("b", Value(Array{Value(long_text), Value(std::uint64_t{1})}));
  object.set("c", Value(true));
  const Value value(std::move(object));
  const std::string escaped = std::string(300'000, 'x') + "\\n" + std::string(200'000, 'y');
  const std::string expected = "{\"a\":\"" + escaped + "\",\"b\":[\"" + escaped + "\",1],\"c\":true}";
  EXPECT_EQ(to_string(value), expected);
  WipedChars wiped;
  write(value, wiped);
  EXPECT_EQ(std::string(wiped.begin(), wiped.end()), expected);
}

TEST(Writer, DeepNestingNeedsNoRecursion) {
  constexpr int kLevels = 5000;
  Value value;
  // Each round moves the nest into a new one-element array and then reassigns value, so the
  // moved-from value is never read. The final text has 5000 + 4 + 5000 = 10,004 characters.
  for (int i = 0; i < kLevels; ++i) {
    Array wrapper;
    wrapper.push_back(std::move(value));
    value = Value(std::move(wrapper));
  }
  const std::string text = to_string(value);
  EXPECT_EQ(text, std::string(kLevels, '[') + "null" + std::string(kLevels, ']'));
}

}  // namespace
}  // namespace vorlanta::json
