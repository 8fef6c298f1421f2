// Long texts go through the decoder's bulk path (blocks of 32 characters) where the
// processor has one; these cases put every byte value at every position of a text long
// enough for several blocks, and check that the portable form, which processors without
// the vector instructions run, answers exactly alike.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "json/base64url_encode.h"

namespace vorlanta::envelopes {
namespace {

using Bytes = std::vector<unsigned char>;

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encoded(const Bytes& bytes) {
  std::string text(json::base64url_encoded_length(bytes.size()), '\0');
  json::base64url_encode(bytes, text.data());
  return text;
}

Bytes random_bytes(std::size_t n, std::mt19937& random) {
  Bytes bytes(n);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(DecodeBase64UrlLongText, EveryByteValueAtEveryPosition) {
  std::mt19937 random(7);
  const std::string valid = encoded(random_bytes(150, random));  // 200 characters, 150 bytes
  ASSERT_EQ(valid.size(), 200u);
  for (std::size_t position = 0; position < valid.size(); ++position) {
    for (int value = 0; value < 256; ++value) {
      std::string text = valid;
      text[position] = static_cast<char>(value);
      const bool in_alphabet = kAlphabet.find(static_cast<char>(value)) != std::string::npos;
      WipedBytes out;
      const Status decoded = decode_base64url(text, 150, out);
      const Result<Bytes> portable = detail::decode_base64url_portable(text, 150);
      if (in_alphabet) {
        ASSERT_TRUE(decoded.ok() && portable.ok()) << "position " << position << " value " << value;
        // The character's 6 bits land in the right place: encoding gives the text back.
        ASSERT_EQ(encoded(Bytes(out.begin(), out.end())), text) << "position " << position;
        ASSERT_EQ(*portable, Bytes(out.begin(), out.end())) << "position " << position;
      } else {
        ASSERT_FALSE(decoded.ok() || portable.ok()) << "position " << position << " value " << value;
        ASSERT_EQ(decoded.error(), ErrorCode::invalid_encoding);
        ASSERT_EQ(portable.error(), ErrorCode::invalid_encoding);
      }
    }
  }
}

TEST(DecodeBase64UrlLongText, RoundTripsAtEveryLengthAcrossBlocks) {
  std::mt19937 random(11);
  for (std::size_t length : {0u, 23u, 24u, 25u, 29u, 30u, 31u, 47u, 48u, 53u, 54u, 96u, 1000u, 65537u, 1048576u}) {
    SCOPED_TRACE(length);
    const Bytes bytes = random_bytes(length, random);
    WipedBytes out;
    ASSERT_TRUE(decode_base64url(encoded(bytes), length, out).ok());
    EXPECT_EQ(Bytes(out.begin(), out.end()), bytes);
    const Result<Bytes> portable = detail::decode_base64url_portable(encoded(bytes), length);
    ASSERT_TRUE(portable.ok());
    EXPECT_EQ(*portable, bytes);
  }
}

TEST(DecodeBase64UrlLongText, OversizedTextIsCheckedWholeBeforeItsSizeIsJudged) {
  std::mt19937 random(13);
  const std::string valid = encoded(random_bytes(3000, random));
  WipedBytes out;
  const Status too_large = decode_base64url(valid, 2000, out);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), ErrorCode::invalid_size);
  for (std::size_t position : {0u, 31u, 32u, 1999u, 3000u, 3999u}) {
    SCOPED_TRACE(position);
    std::string text = valid;
    text[position] = '+';
    const Status refused = decode_base64url(text, 2000, out);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrorCode::invalid_encoding);
  }
}

}  // namespace
}  // namespace vorlanta::envelopes
