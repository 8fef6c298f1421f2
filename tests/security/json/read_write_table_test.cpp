// Texts read and written back: each input either fails to parse or gives exactly the
// expected compact text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view input;
  std::optional<std::string_view> output;  // nullopt: the text must be refused
};

constexpr std::nullopt_t kRefused = std::nullopt;

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input: " << testing::PrintToString(std::string(c.input)));
    const std::optional<Value> value = parse(c.input);
    if (!c.output) {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    ASSERT_TRUE(value.has_value());
    const std::string written = to_string(*value);
    EXPECT_EQ(written, *c.output);
    // Written text reads back to the same value and writes the same again.
    const std::optional<Value> again = parse(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *value);
    EXPECT_EQ(to_string(*again), written);
  }
}

TEST(ReadWriteTable, WhitespaceLiteralsAndFraming) {
  check_cases({
      {""sv, kRefused},
      {" "sv, kRefused},
      {" \t\r\n"sv, kRefused},
      {"null"sv, "null"sv},
      {"true"sv, "true"sv},
      {"false"sv, "false"sv},
      {" \t\r\n true \r\n\t "sv, "true"sv},
      {"\fnull"sv, kRefused},         // form feed is not JSON whitespace
      {"\vnull"sv, kRefused},
      {"null\x00"sv, kRefused},
      {"\xc2\xa0null"sv, kRefused},   // nor is a no-break space
      {"\xef\xbb\xbf{}"sv, kRefused},  // nor a byte order mark
      {"nul"sv, kRefused},
      {"nulll"sv, kRefused},
      {"True"sv, kRefused},
      {"[] []"sv, kRefused},
      {"1 2"sv, kRefused},
      {"{}x"sv, kRefused},
      {"{} }"sv, kRefused},
      {"[1]]"sv, kRefused},
      {"\"a\"\"b\""sv, kRefused},
      {" [ 1 , { \"a\" : [ ] , \"b\" : { } } ] "sv, "[1,{\"a\":[],\"b\":{}}]"sv},
      {"[\n1,\r\n2\t]"sv, "[1,2]"sv},
  });
}

TEST(ReadWriteTable, BrokenStructure) {
  check_cases({
      {"["sv, kRefused},          {"]"sv, kRefused},           {"{"sv, kRefused},
      {"}"sv, kRefused},          {"[1,]"sv, kRefused},        {"[,1]"sv, kRefused},
      {"[,]"sv, kRefused},        {"[1 2]"sv, kRefused},       {"[1,,2]"sv, kRefused},
      {"{\"a\":1,}"sv, kRefused}, {"{,}"sv, kRefused},         {"{\"a\" 1}"sv, kRefused},
      {"{\"a\":}"sv, kRefused},   {"{\"a\"}"sv, kRefused},     {"{1:2}"sv, kRefused},
      {"{'a':1}"sv, kRefused},    {"{a:1}"sv, kRefused},       {"{\"a\":1 \"b\":2}"sv, kRefused},
      {"{\"a\"::1}"sv, kRefused}, {"[1:2]"sv, kRefused},       {"{\"a\",1}"sv, kRefused},
      {"/*c*/1"sv, kRefused},     {"1//c"sv, kRefused},        {"#1"sv, kRefused},
      {"{\"a\":1"sv, kRefused},   {"[1"sv, kRefused},          {"[1,"sv, kRefused},
      {"[}"sv, kRefused},         {"{]"sv, kRefused},          {"\"abc"sv, kRefused},
  });
}

TEST(ReadWriteTable, Numbers) {
  check_cases({
      {"0"sv, "0"sv},
      {"-0"sv, "0"sv},  // an integer whose value fits the unsigned form
      {"1"sv, "1"sv},
      {"-1"sv, "-1"sv},
      {"18446744073709551615"sv, "18446744073709551615"sv},
      {"18446744073709551616"sv, "18446744073709551616.0"sv},
      {"9223372036854775807"sv, "9223372036854775807"sv},
      {"9223372036854775808"sv, "9223372036854775808"sv},
      {"-9223372036854775808"sv, "-9223372036854775808"sv},
      {"-9223372036854775809"sv, "-9223372036854775808.0"sv},
      {"-18446744073709551616"sv, "-18446744073709551616.0"sv},
      {"10000000000000000999"sv, "10000000000000000999"sv},
      {"100000000000000000000"sv, "1e+20"sv},
      {"123456789012345678901234567890"sv, "1.2345678901234568e+29"sv},
      {"1e3"sv, "1000.0"sv},
      {"1e6"sv, "1e+06"sv},  // the shorter of fixed and exponent form
      {"1E3"sv, "1000.0"sv},
      {"1e+3"sv, "1000.0"sv},
      {"1000e-3"sv, "1.0"sv},
      {"1.0"sv, "1.0"sv},
      {"1.5"sv, "1.5"sv},
      {"-1.5"sv, "-1.5"sv},
      {"0.0"sv, "0.0"sv},
      {"-0.0"sv, "-0.0"sv},
      {"0e0"sv, "0.0"sv},
      {"-0e-0"sv, "-0.0"sv},
      {"0e99999999999999999999"sv, "0.0"sv},
      {"0.1"sv, "0.1"sv},
      {"0.30000000000000004"sv, "0.30000000000000004"sv},
      {"1.000000000000000005"sv, "1.0"sv},
      {"1e-7"sv, "1e-07"sv},
      {"1e21"sv, "1e+21"sv},
      {"1e300"sv, "1e+300"sv},
      {"123456789012345680.0"sv, "123456789012345680.0"sv},
      // Rounding to nearest, ties to even.
      {"9007199254740993"sv, "9007199254740993"sv},  // an integer: kept exactly
      {"9007199254740993.0"sv, "9007199254740992.0"sv},
      {"9007199254740993e0"sv, "9007199254740992.0"sv},
      {"9007199254740995.0"sv, "9007199254740996.0"sv},
      {"9007199254740993.0000000000000000000001"sv, "9007199254740994.0"sv},
      {"2.2250738585072011e-308"sv, "2.225073858507201e-308"sv},
      {"2.2250738585072014e-308"sv, "2.2250738585072014e-308"sv},
      {"5e-324"sv, "5e-324"sv},
      {"4.9406564584124654e-324"sv, "5e-324"sv},
      {"2.4703282292062328e-324"sv, "5e-324"sv},
      {"2.4703282292062327e-324"sv, "0.0"sv},  // below half the smallest subnormal
      {"1e-400"sv, "0.0"sv},
      {"-1e-400"sv, "-0.0"sv},
      {"123e-10000000"sv, "0.0"sv},
      {"-1e-99999999999999999999999"sv, "-0.0"sv},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"sv,
       "0.0"sv},
      {"1.7976931348623157e308"sv, "1.7976931348623157e+308"sv},
      {"1.7976931348623158e308"sv, "1.7976931348623157e+308"sv},
      {"-1.7976931348623157e308"sv, "-1.7976931348623157e+308"sv},
      // Magnitudes beyond a double could not be written back.
      {"1.7976931348623159e308"sv, kRefused},
      {"1e400"sv, kRefused},
      {"-1e400"sv, kRefused},
      {"1e99999999999999999999999"sv, kRefused},
      {"0.4e0066999999999999999999999999999999999999999999999999999999999999999999999999"sv, kRefused},
      {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"sv,
       kRefused},
      {"[1e400]"sv, kRefused},
      // Grammar.
      {"01"sv, kRefused},         {"-01"sv, kRefused},       {"00"sv, kRefused},
      {"01.5"sv, kRefused},       {"+1"sv, kRefused},        {".5"sv, kRefused},
      {"-.5"sv, kRefused},        {"1."sv, kRefused},        {"1.e3"sv, kRefused},
      {"1e"sv, kRefused},         {"1e+"sv, kRefused},       {"1e-"sv, kRefused},
      {"1E+-1"sv, kRefused},      {"-"sv, kRefused},         {"--1"sv, kRefused},
      {"- 1"sv, kRefused},        {"1 .5"sv, kRefused},      {"1.5.2"sv, kRefused},
      {"1e3e3"sv, kRefused},      {"1e3.5"sv, kRefused},     {"0x10"sv, kRefused},
      {"1_000"sv, kRefused},      {"NaN"sv, kRefused},       {"-NaN"sv, kRefused},
      {"Infinity"sv, kRefused},   {"-Infinity"sv, kRefused}, {"inf"sv, kRefused},
      {"\xef\xbc\x92"sv, kRefused},  // a fullwidth digit two
  });
}

TEST(ReadWriteTable, NumberForms) {
  struct FormCase {
    std::string_view input;
    Kind kind;
  };
  const FormCase cases[] = {
      {"0", Kind::Unsigned},
      {"-0", Kind::Unsigned},
      {"18446744073709551615", Kind::Unsigned},
      {"18446744073709551616", Kind::Double},
      {"-1", Kind::Signed},
      {"-9223372036854775808", Kind::Signed},
      {"-9223372036854775809", Kind::Double},
      {"1.0", Kind::Double},
      {"1e0", Kind::Double},
      {"0e0", Kind::Double},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const std::optional<Value> value = parse(c.input);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind(), c.kind);
  }
  EXPECT_EQ(*parse("-9223372036854775808")->as_signed(), INT64_MIN);
  EXPECT_EQ(*parse("18446744073709551615")->as_unsigned(), UINT64_MAX);
  EXPECT_EQ(*parse("-0")->as_unsigned(), 0u);
  EXPECT_TRUE(std::signbit(*parse("-0.0")->as_double()));
  EXPECT_TRUE(std::signbit(*parse("-1e-400")->as_double()));
  EXPECT_EQ(*parse("4.9406564584124654e-324")->as_double(), std::numeric_limits<double>::denorm_min());
}

TEST(ReadWriteTable, StringEscapes) {
  check_cases({
      {"\"\""sv, "\"\""sv},
      {"\"abc\""sv, "\"abc\""sv},
      {R"("\"\\\/\b\f\n\r\t")"sv, R"("\"\\/\b\f\n\r\t")"sv},
      {R"("\u0000")"sv, R"("\u0000")"sv},
      {R"("\u001F\u001f")"sv, R"("\u001f\u001f")"sv},
      {R"("\u0001\u0007\u000B\u000e\u001b")"sv, R"("\u0001\u0007\u000b\u000e\u001b")"sv},
      {R"("\u0008\u000c\u000A\u000D\u0009")"sv, R"("\b\f\n\r\t")"sv},
      {R"("\u0022\u005c\u002F")"sv, R"("\"\\/")"sv},
      {R"("\u0020\u0041")"sv, "\" A\""sv},
      {R"("\u007f")"sv, "\"\x7f\""sv},  // DEL is written as it is
      {R"("\u00e9\u00E9")"sv, "\"\xc3\xa9\xc3\xa9\""sv},
      {R"("\u0080\u07ff\u0800\uffff")"sv, "\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\""sv},
      {R"("\u20AC")"sv, "\"\xe2\x82\xac\""sv},
      {R"("\uD83D\uDE00")"sv, "\"\xf0\x9f\x98\x80\""sv},
      {R"("\ud83d\ude00")"sv, "\"\xf0\x9f\x98\x80\""sv},
      {R"("\uD800\uDC00\uDBFF\uDFFF")"sv, "\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""sv},
      {R"("a\u0000b")"sv, R"("a\u0000b")"sv},
      // A "\u" escape that leaves a lone surrogate could not be written back as UTF-8.
      {R"("\uD800")"sv, kRefused},
      {R"("\uD800x")"sv, kRefused},
      {R"("\uD800\u0041")"sv, kRefused},
      {R"("\uD800\uD800")"sv, kRefused},
      {R"("\uD800\n")"sv, kRefused},
      {R"("\uD800\")"sv, kRefused},
      {R"("\uD800\u")"sv, kRefused},
      {R"("\uDC00")"sv, kRefused},
      {R"("\uDFFF\uD800")"sv, kRefused},
      {R"("\uDE00\uD83D")"sv, kRefused},
      // Unknown or short escapes.
      {R"("\a")"sv, kRefused},      {R"("\x41")"sv, kRefused},   {R"("\U0041")"sv, kRefused},
      {R"("\u12")"sv, kRefused},    {R"("\u12G4")"sv, kRefused}, {R"("\u-123")"sv, kRefused},
      {R"("\'")"sv, kRefused},      {R"("\0")"sv, kRefused},     {"\"\\\n\""sv, kRefused},
      {"\"\\"sv, kRefused},         {R"("\u00")"sv, kRefused},   {R"("\u 123")"sv, kRefused},
      // Control characters must be escaped.
      {"\"\x01\""sv, kRefused},     {"\"\t\""sv, kRefused},      {"\"\n\""sv, kRefused},
      {"\"\x1f\""sv, kRefused},     {"\"a\x00b\""sv, kRefused},  {"\"\r\""sv, kRefused},
      {"\"\x7f\""sv, "\"\x7f\""sv},
      {"\"/\""sv, "\"/\""sv},
  });
}

TEST(ReadWriteTable, Utf8InStrings) {
  check_cases({
      {"\"\xc2\x80\xdf\xbf\""sv, "\"\xc2\x80\xdf\xbf\""sv},                  // U+0080, U+07FF
      {"\"\xe0\xa0\x80\xed\x9f\xbf\""sv, "\"\xe0\xa0\x80\xed\x9f\xbf\""sv},  // U+0800, U+D7FF
      {"\"\xee\x80\x80\xef\xbf\xbf\""sv, "\"\xee\x80\x80\xef\xbf\xbf\""sv},  // U+E000, U+FFFF
      {"\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""sv, "\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""sv},  // U+10000, U+10FFFF
      {"\"\xf0\x9d\x84\x9e caf\xc3\xa9 \xe2\x82\xac\""sv, "\"\xf0\x9d\x84\x9e caf\xc3\xa9 \xe2\x82\xac\""sv},
      // Overlong forms.
      {"\"\xc0\x80\""sv, kRefused},
      {"\"\xc1\xbf\""sv, kRefused},
      {"\"\xe0\x80\x80\""sv, kRefused},
      {"\"\xe0\x9f\xbf\""sv, kRefused},
      {"\"\xf0\x80\x80\x80\""sv, kRefused},
      {"\"\xf0\x8f\xbf\xbf\""sv, kRefused},
      {"\"\xf8\x88\x80\x80\x80\""sv, kRefused},
      {"\"\xfc\x80\x80\x80\x80\xaf\""sv, kRefused},
      // Surrogates encoded in UTF-8.
      {"\"\xed\xa0\x80\""sv, kRefused},
      {"\"\xed\xbf\xbf\""sv, kRefused},
      {"\"\xed\xa0\xbd\xed\xb8\x80\""sv, kRefused},
      // Beyond U+10FFFF.
      {"\"\xf4\x90\x80\x80\""sv, kRefused},
      {"\"\xf5\x80\x80\x80\""sv, kRefused},
      {"\"\xf7\xbf\xbf\xbf\""sv, kRefused},
      // Bytes that never occur, stray and missing continuation bytes.
      {"\"\xff\""sv, kRefused},
      {"\"\xfe\""sv, kRefused},
      {"\"\x80\""sv, kRefused},
      {"\"\xbf\""sv, kRefused},
      {"\"a\xc3\xa9\xa9\""sv, kRefused},
      {"\"\xc2\""sv, kRefused},
      {"\"\xe2\x82\""sv, kRefused},
      {"\"\xf0\x9f\x98\""sv, kRefused},
      {"\"\xc2\x41\""sv, kRefused},
      {"\"\xe2\x28\xa1\""sv, kRefused},
      {"\"\xf0\x9f\x98\x41\""sv, kRefused},
      {"\"\xc2"sv, kRefused},
      {"\"\xf0\x9f"sv, kRefused},
      {"\"\xe9t\xe9\""sv, kRefused},  // ISO 8859-1
      {"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xff\""sv, kRefused},
      {"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xed\xa0\x80 bbbbbbbbbbbbbbbbbbbbb\""sv, kRefused},
      // Non-ASCII outside strings.
      {"\xc3\xa9"sv, kRefused},
      {"[1,\xc2\xa0 2]"sv, kRefused},
  });
}

TEST(ReadWriteTable, ObjectsKeepTheLastMemberAndByteOrder) {
  check_cases({
      {R"({"a":1,"a":2})"sv, R"({"a":2})"sv},
      {R"({"a":1,"a":1})"sv, R"({"a":1})"sv},
      {R"({"a":1,"a":-0})"sv, R"({"a":0})"sv},
      {R"({"a":1,"b":2,"a":3})"sv, R"({"a":3,"b":2})"sv},
      {R"({"b":1,"a":2,"b":3,"a":4,"c":5,"b":6})"sv, R"({"a":4,"b":6,"c":5})"sv},
      {R"({"x":{"a":1,"a":2}})"sv, R"({"x":{"a":2}})"sv},
      {R"({"x":{"a":1,"a":2},"x":{"b":1}})"sv, R"({"x":{"b":1}})"sv},
      {R"([{"a":1,"a":{"c":1,"c":[{"d":1,"d":2}]}},{"a":3}])"sv, R"([{"a":{"c":[{"d":2}]}},{"a":3}])"sv},
      // Names are compared after their escapes are decoded.
      {R"({"\u0061":1,"a":2})"sv, R"({"a":2})"sv},
      {R"({"a":1,"\u0061":2})"sv, R"({"a":2})"sv},
      {"{\"\\u00e9\":1,\"\xc3\xa9\":2}"sv, "{\"\xc3\xa9\":2}"sv},
      // Ascending byte order: "" < "B" < "a" < "a\0" < "ab" < "e\xcc\x81" < "\xc3\xa9".
      {"{\"\xc3\xa9\":1,\"a\":2,\"B\":3,\"\":4,\"ab\":5,\"a\\u0000\":6,\"e\xcc\x81\":7}"sv,
       "{\"\":4,\"B\":3,\"a\":2,\"a\\u0000\":6,\"ab\":5,\"e\xcc\x81\":7,\"\xc3\xa9\":1}"sv},
      {R"({"b":{"z":1,"y":2},"a":[{"d":1,"c":2}]})"sv, R"({"a":[{"c":2,"d":1}],"b":{"y":2,"z":1}})"sv},
      {R"({"a\"":1,"a":2})"sv, R"({"a":2,"a\"":1})"sv},
  });
}

std::string nested(int levels, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(ReadWriteTable, NestingLimit) {
  const std::string arrays127 = nested(127, "[", "", "]");
  const std::string objects127 = nested(126, "{\"a\":", "{}", "}");
  const std::string mixed127 = nested(63, "[{\"k\":", "[1]", "}]");
  check_cases({
      {arrays127, arrays127},
      {nested(128, "[", "", "]"), kRefused},
      {nested(127, "[", "1", "]"), nested(127, "[", "1", "]")},
      {nested(128, "[", "1", "]"), kRefused},
      {objects127, objects127},
      {nested(127, "{\"a\":", "{}", "}"), kRefused},
      {nested(127, "{\"a\":", "1", "}"), nested(127, "{\"a\":", "1", "}")},
      {nested(128, "{\"a\":", "1", "}"), kRefused},
      {mixed127, mixed127},
      {nested(63, "[{\"k\":", "[[]]", "}]"), kRefused},
      // The limit counts depth, not the number of containers.
      {"[" + nested(126, "[", "", "]") + "," + nested(126, "[", "", "]") + "]",
       "[" + nested(126, "[", "", "]") + "," + nested(126, "[", "", "]") + "]"},
  });
}

TEST(ReadWriteTable, NestingLimitIsAParameter) {
  EXPECT_TRUE(parse("1", 0).has_value());
  EXPECT_FALSE(parse("[]", 0).has_value());
  EXPECT_FALSE(parse("{}", -5).has_value());
  EXPECT_TRUE(parse("[]", 1).has_value());
  EXPECT_TRUE(parse("[1,{},[]]", 2).has_value());
  EXPECT_FALSE(parse("[[]]", 1).has_value());
  EXPECT_TRUE(parse(nested(1000, "[", "", "]"), 1000).has_value());
  EXPECT_FALSE(parse(nested(1001, "[", "", "]"), 1000).has_value());
}

TEST(ReadWriteTable, DeepInputFailsWithoutExhaustingTheStack) {
  const std::string opening(1'000'000, '[');
  EXPECT_FALSE(parse(opening).has_value());
  // With a limit that allows it, the nesting is still read without recursion.
  EXPECT_FALSE(parse(opening, 2'000'000).has_value());
  EXPECT_FALSE(parse(nested(200'000, "{\"a\":", "", "}"), 1'000'000).has_value());
}

// Strings whose stop bytes fall at every offset around the 8- and 16-byte blocks of the bulk
// scan, and whose lengths end at every offset too.
TEST(ReadWriteTable, StopBytesAtEveryOffset) {
  struct Insert {
    std::string_view raw;      // placed in the input string
    std::string_view decoded;  // what the value then holds, or "" when refused
    bool refused;
  };
  const Insert inserts[] = {
      {"\\n", "\n", false},  {"\\\"", "\"", false},       {"\\u00e9", "\xc3\xa9", false},
      {"\xc3\xa9", "\xc3\xa9", false}, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", false},
      {"\x7f", "\x7f", false}, {"\x01", "", true},         {"\x1f", "", true},
      {"\xff", "", true},    {"\xc3", "", true},           {"\"", "", true},
  };
  for (const Insert& insert : inserts) {
    for (std::size_t before = 0; before < 40; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{16}, std::size_t{33}}) {
        const std::string prefix(before, 'x');
        const std::string suffix(after, 'y');
        const std::string text = "\"" + prefix + std::string(insert.raw) + suffix + "\"";
        SCOPED_TRACE(testing::PrintToString(text));
        const std::optional<Value> value = parse(text);
        if (insert.refused) {
          EXPECT_FALSE(value.has_value());
          continue;
        }
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value->as_string(), prefix + std::string(insert.decoded) + suffix);
      }
    }
  }
}

}  // namespace
}  // namespace vorlanta::json
