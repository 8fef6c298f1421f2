#include "envelopes/base64url_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/base64url_encode.h"

namespace vorlanta::envelopes {
namespace {

using Bytes = std::vector<unsigned char>;

struct DecodeCase {
  const char* label;
  std::string text;
  std::size_t limit;
  std::optional<Bytes> bytes;  // expected bytes, or nullopt for a failure
  ErrorCode code = ErrorCode::invalid_input;
};

DecodeCase ok(const char* label, std::string text, std::size_t limit, Bytes bytes) {
  return {label, std::move(text), limit, std::move(bytes)};
}
DecodeCase refused(const char* label, std::string text, std::size_t limit, ErrorCode code) {
  return {label, std::move(text), limit, std::nullopt, code};
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(DecodeBase64Url, Table) {
  const std::vector<DecodeCase> cases = {
      ok("empty text decodes to no bytes", "", 64, {}),
      ok("empty text with limit 0", "", 0, {}),
      // RFC 4648 section 10, without padding.
      ok("f", "Zg", 64, bytes_of("f")),
      ok("fo", "Zm8", 64, bytes_of("fo")),
      ok("foo", "Zm9v", 64, bytes_of("foo")),
      ok("foob", "Zm9vYg", 64, bytes_of("foob")),
      ok("fooba", "Zm9vYmE", 64, bytes_of("fooba")),
      ok("foobar", "Zm9vYmFy", 64, bytes_of("foobar")),
      ok("url alphabet - and _", "-_-_", 3, {0xfb, 0xff, 0xbf}),
      ok("AA is one zero byte", "AA", 1, {0x00}),
      ok("AAA is two zero bytes", "AAA", 2, {0x00, 0x00}),
      ok("decoded size equal to the limit", "AAAA", 3, {0, 0, 0}),
      ok("text of exactly twice the limit", "_w", 1, {0xff}),

      refused("129 characters of garbage, limit 64: size before characters", std::string(129, '!'), 64,
              ErrorCode::invalid_size),
      refused("128 characters of garbage, limit 64", std::string(128, '!'), 64, ErrorCode::invalid_encoding),
      refused("text of 2 * limit + 1 valid characters", "AAAAA", 2, ErrorCode::invalid_size),
      refused("limit 0 and a non-empty text", "AA", 0, ErrorCode::invalid_size),
      refused("decoded size over the limit", "AAAA", 2, ErrorCode::invalid_size),
      refused("malformed and decoded over the limit: encoding first", "AA!A", 2, ErrorCode::invalid_encoding),
      refused("malformed final group and over the limit: encoding first", "AAAAAB", 3, ErrorCode::invalid_encoding),
      refused("AB leaves non-zero low bits", "AB", 1, ErrorCode::invalid_encoding),
      refused("AAB leaves non-zero low bits", "AAB", 2, ErrorCode::invalid_encoding),
      refused("Zh decodes like Zg but with bit set", "Zh", 64, ErrorCode::invalid_encoding),
      refused("correct padding", "AA==", 64, ErrorCode::invalid_encoding),
      refused("correct padding of three", "AAA=", 64, ErrorCode::invalid_encoding),
      refused("lone =", "=", 64, ErrorCode::invalid_encoding),
      refused("= in the middle", "AA=A", 64, ErrorCode::invalid_encoding),
      refused("length 1", "A", 64, ErrorCode::invalid_encoding),
      refused("length 5", "AAAAA", 64, ErrorCode::invalid_encoding),
      refused("space", "AA AA", 64, ErrorCode::invalid_encoding),
      refused("line feed at the end", "AAAA\n", 64, ErrorCode::invalid_encoding),
      refused("carriage return and line feed", "AAAA\r\nAAAA", 64, ErrorCode::invalid_encoding),
      refused("tab", "\tAAA", 64, ErrorCode::invalid_encoding),
      refused("plus", "+AAA", 64, ErrorCode::invalid_encoding),
      refused("slash", "AA/A", 64, ErrorCode::invalid_encoding),
      refused("NUL byte", std::string("AA\0A", 4), 64, ErrorCode::invalid_encoding),
      refused("non-ASCII byte",
              "\xc3\xa9"
              "AA",
              64, ErrorCode::invalid_encoding),
      refused("bad character in the final group", "AAAAA.", 64, ErrorCode::invalid_encoding),
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Result<Bytes> result = decode_base64url(c.text, c.limit);
    if (c.bytes) {
      ASSERT_TRUE(result.ok()) << wire_text(result.error());
      EXPECT_EQ(*result, *c.bytes);
      // One buffer of exactly the decoded size.
      EXPECT_EQ(result->capacity(), c.bytes->size());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(wire_text(result.error()), wire_text(c.code));
    }

    // The portable form, which processors without vector blocks run, answers alike.
    const Result<Bytes> portable = detail::decode_base64url_portable(c.text, c.limit);
    ASSERT_EQ(portable.ok(), result.ok());
    if (portable.ok()) EXPECT_EQ(*portable, *result);
    else EXPECT_EQ(portable.error(), result.error());

    // The form that decodes into a wiped buffer gives the same answers, and leaves a
    // buffer that held something empty when it fails.
    WipedBytes fresh;
    const Status into_fresh = decode_base64url(c.text, c.limit, fresh);
    WipedBytes used = {0x55, 0x66};
    const Status into_used = decode_base64url(c.text, c.limit, used);
    if (c.bytes) {
      ASSERT_TRUE(into_fresh.ok() && into_used.ok());
      EXPECT_EQ(Bytes(fresh.begin(), fresh.end()), *c.bytes);
      EXPECT_EQ(fresh.capacity(), c.bytes->size());
      EXPECT_EQ(Bytes(used.begin(), used.end()), *c.bytes);
    } else {
      ASSERT_FALSE(into_fresh.ok() || into_used.ok());
      EXPECT_EQ(into_fresh.error(), c.code);
      EXPECT_EQ(into_used.error(), c.code);
      EXPECT_TRUE(used.empty());
    }
  }
}

TEST(DecodeBase64Url, ExactlyTheSixtyFourAlphabetCharactersAreAccepted) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool in_alphabet = alphabet.find(ch) != std::string::npos;
    for (std::size_t position = 0; position < 4; ++position) {
      std::string text = "AAAA";
      text[position] = ch;
      SCOPED_TRACE("byte " + std::to_string(c) + " at " + std::to_string(position));
      Result<Bytes> result = decode_base64url(text, 3);
      EXPECT_EQ(result.ok(), in_alphabet);
      if (in_alphabet) {
        const unsigned value = static_cast<unsigned>(alphabet.find(ch));
        const unsigned bits = value << (18 - 6 * position);
        EXPECT_EQ(*result, (Bytes{static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits)}));
      }
    }
  }
}

// Each byte string has exactly one accepted text: of all 64^2 final groups of two
// characters, exactly the 256 with zero low bits decode, each to a different byte; of all
// 64^3 groups of three, exactly the 65536 with zero low bits.
TEST(DecodeBase64Url, FinalGroupsWithUnusedBitsSetAreRefused) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<bool> seen_one(256);
  std::size_t accepted = 0;
  for (char a : alphabet) {
    for (char b : alphabet) {
      Result<Bytes> result = decode_base64url(std::string{'A', 'A', 'A', 'A', a, b}, 64);
      const bool zero_bits = (alphabet.find(b) & 0x0F) == 0;
      ASSERT_EQ(result.ok(), zero_bits) << a << b;
      if (!result) {
        EXPECT_EQ(result.error(), ErrorCode::invalid_encoding);
        continue;
      }
      ++accepted;
      ASSERT_EQ(result->size(), 4u);
      EXPECT_FALSE(seen_one[(*result)[3]]);
      seen_one[(*result)[3]] = true;
    }
  }
  EXPECT_EQ(accepted, 256u);

  std::size_t accepted_three = 0;
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        Result<Bytes> result = decode_base64url(std::string{a, b, c}, 64);
        const bool zero_bits = (alphabet.find(c) & 0x03) == 0;
        ASSERT_EQ(result.ok(), zero_bits) << a << b << c;
        if (result.ok()) ++accepted_three;
      }
    }
  }
  EXPECT_EQ(accepted_three, 65536u);
}

TEST(DecodeBase64Url, DecodesWhatTheEncoderWrites) {
  std::mt19937 random(20261015);
  for (std::size_t length = 0; length < 300; ++length) {
    Bytes bytes(length);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    std::string text(json::base64url_encoded_length(length), '\0');
    json::base64url_encode(bytes, text.data());
    SCOPED_TRACE(length);
    Result<Bytes> exact = decode_base64url(text, length);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(*exact, bytes);
    if (length > 0) {
      Result<Bytes> one_short = decode_base64url(text, length - 1);
      ASSERT_FALSE(one_short.ok());
      EXPECT_EQ(one_short.error(), ErrorCode::invalid_size);
    }
  }
}

}  // namespace
}  // namespace vorlanta::envelopes
