// The range that a content read cuts from the verified bytes.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "content_fixture.h"
#include "json/reader.h"

namespace vorlanta::content::testing {
namespace {

// The tests store a file, sign a manifest for it and read it with a chosen start and length, then
// compare the served bytes or the code of the refusal. The ten-byte file's envelope is signed once
// in the fixture, and read_range folds both outcomes into one string so that a table row can state
// either. The constant is 16 * 1024 * 1024, the most that one response carries; the last test
// stores one byte more to reach both sides of it.
constexpr std::uint64_t kMaxRange = 16'777'216;

class ReadContentRange : public ContentTest {
 protected:
  static constexpr std::string_view kBytes = "0123456789";  // 10 bytes
  ReadContentRange() { envelope_ = sign(manifest({add_file("ten", "ten.bin", kBytes)})); }

  // "ok:<bytes>" or the code.
  std::string read_range(std::optional<json::Value> start, std::optional<json::Value> length) {
    const Result<json::Value> result = read(request(envelope_, "ten", std::move(start), std::move(length)));
    if (!result) return outcome(result);
    // The reported size is that of the whole file, however short the range is.
    EXPECT_EQ(*result->as_object()->find("size"), json::Value(std::uint64_t{10}));
    // The prefix keeps an empty range, "ok:", apart from a code.
    return "ok:" + served_bytes(result);
  }

  json::Value envelope_;
};

json::Value n(std::uint64_t value) { return json::Value(value); }

TEST_F(ReadContentRange, RangesAtTheEdgesOfTheFile) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::optional<json::Value> start, length;
    const char* expected;
  };
  // A start may equal the size if the length is 0. The rows at the maximum guard against a wrapped
  // sum: kMax + 1 is 0 in 64 bits, which a plain comparison of start plus length with 10 would let
  // through.
  const Case cases[] = {
      {"no start, no length: the whole file", std::nullopt, std::nullopt, "ok:0123456789"},
      {"start 0 without length", n(0), std::nullopt, "ok:0123456789"},
      {"length 0", std::nullopt, n(0), "ok:"},
      {"start at the end with length 0", n(10), n(0), "ok:"},
      {"start one past the end with length 0", n(11), n(0), "invalid_range"},
      {"ends exactly at the end", n(3), n(7), "ok:3456789"},
      {"ends one byte after the end", n(3), n(8), "invalid_range"},
      {"inside", n(2), n(3), "ok:234"},
      {"last byte", n(9), n(1), "ok:9"},
      {"non-zero start without length: the default is the whole size", n(1), std::nullopt, "invalid_range"},
      {"length of the whole size", std::nullopt, n(10), "ok:0123456789"},
      {"length above the size", std::nullopt, n(11), "invalid_range"},
      {"start plus length overflows", n(kMax), n(1), "invalid_range"},
      {"both at the maximum", n(kMax), n(kMax), "invalid_range"},
      {"length at the maximum", n(1), n(kMax), "invalid_range"},
      {"start at the maximum, length 0", n(kMax), n(0), "invalid_range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_range(c.start, c.length), c.expected);
  }
}

TEST_F(ReadContentRange, StartAndLengthMustBeUnsignedIntegers) {
  // A fraction or an exponent is refused even where the value is whole, as in "1.0" and "0e0".
  const char* const refused[] = {"null", "-1", "-0.0", "1.5", "1.0", "0.0", "1e0", "0e0", "2E1", "\"1\"", "true",
                                 "[1]", "{}", "18446744073709551616", "-9223372036854775808"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const json::Value value = *json::parse(text);
    // The other argument is valid each time, so the refusal can only be due to the value under
    // test.
    EXPECT_EQ(read_range(value, n(1)), "invalid_range") << "as start";
    EXPECT_EQ(read_range(n(0), value), "invalid_range") << "as length";
  }
}

TEST_F(ReadContentRange, MinusZeroIsTheUnsignedIntegerZero) {
  const json::Value minus_zero = *json::parse("-0");
  EXPECT_EQ(read_range(minus_zero, n(2)), "ok:01");
  EXPECT_EQ(read_range(n(8), minus_zero), "ok:");
}

TEST_F(ReadContentRange, OneResponseCarriesAtMost16MiB) {
  const std::string big(kMaxRange + 1, 'b');
  const json::Value envelope = sign(manifest({add_file("big", "big.bin", big)}));
  // Gives the number of bytes instead of the bytes, so that a failed check does not print 16 MiB.
  auto read_big = [&](std::optional<json::Value> start, std::optional<json::Value> length) {
    const Result<json::Value> result = read(request(envelope, "big", std::move(start), std::move(length)));
    return result ? "ok:" + std::to_string(served_bytes(result).size()) : outcome(result);
  };
  // The default length is the whole size, here 16,777,217, so the read is refused and not cut down
  // to the limit.
  EXPECT_EQ(read_big(std::nullopt, std::nullopt), "invalid_range");
  EXPECT_EQ(read_big(std::nullopt, n(kMaxRange + 1)), "invalid_range");
  EXPECT_EQ(read_big(std::nullopt, n(kMaxRange)), "ok:16777216");
  // 1 + 16,777,216 is exactly the end of the file; with start 2 the same length runs one byte past
  // it.
  EXPECT_EQ(read_big(n(1), n(kMaxRange)), "ok:16777216");
  EXPECT_EQ(read_big(n(2), n(kMaxRange)), "invalid_range");
}

}  // namespace
}  // namespace vorlanta::content::testing
