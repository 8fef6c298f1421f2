// base64url_encode against the RFC 4648 vectors and against OpenSSL's standard base64
// encoder, translated to the URL alphabet, as an independent oracle.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json/base64url_encode.h"

namespace vorlanta::json {
namespace {

std::string encode(const std::vector<unsigned char>& bytes) {
  const std::size_t length = base64url_encoded_length(bytes.size());
  std::string out(length + 4, '#');  // guard characters after the expected end
  char* end = base64url_encode(bytes, out.data());
  EXPECT_EQ(end, out.data() + length);
  EXPECT_EQ(out.substr(length), "####");
  out.resize(length);
  return out;
}

std::vector<unsigned char> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string openssl_base64url(const std::vector<unsigned char>& bytes) {
  std::string standard(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(standard.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  standard.resize(static_cast<std::size_t>(n));
  while (!standard.empty() && standard.back() == '=') standard.pop_back();
  std::replace(standard.begin(), standard.end(), '+', '-');
  std::replace(standard.begin(), standard.end(), '/', '_');
  return standard;
}

TEST(Base64UrlEncode, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, expected] : vectors) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(encode(bytes_of(input)), expected);
  }
}

TEST(Base64UrlEncode, UrlAlphabetAndEveryRemainder) {
  EXPECT_EQ(encode({0xfb, 0xff}), "-_8");
  EXPECT_EQ(encode({0xfb}), "-w");
  EXPECT_EQ(encode({0xff}), "_w");
  EXPECT_EQ(encode({0xfb, 0xef, 0xbe}), "----");
  EXPECT_EQ(encode({0xff, 0xff, 0xff}), "____");
  EXPECT_EQ(encode({0x00, 0x00, 0x00}), "AAAA");
  EXPECT_EQ(encode({0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f, 0x41, 0x14, 0x93, 0x51,
                    0x55, 0x97, 0x61, 0x96, 0x9b, 0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59, 0xa7, 0xa2, 0x9a,
                    0xab, 0xb2, 0xdb, 0xaf, 0xc3, 0x1c, 0xb3, 0xd3, 0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf}),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  const std::size_t expected_lengths[] = {0, 2, 3, 4, 6, 7, 8, 10, 11, 12};
  for (std::size_t n = 0; n < std::size(expected_lengths); ++n) EXPECT_EQ(base64url_encoded_length(n), expected_lengths[n]);
}

TEST(Base64UrlEncode, MatchesOpenSslOnRandomBytes) {
  std::mt19937 rng(20261015);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length < 300; ++length) {
    std::vector<unsigned char> bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(rng));
    SCOPED_TRACE(length);
    EXPECT_EQ(encode(bytes), openssl_base64url(bytes));
  }
}

}  // namespace
}  // namespace vorlanta::json
