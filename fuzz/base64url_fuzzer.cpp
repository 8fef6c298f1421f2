// decode_base64url, both forms and the portable path (without the vector blocks, as Apple
// silicon decodes), against a plain model of its rules: the first input byte picks the size
// limit, the rest is the text. The forms must agree with each other and with the model on
// the outcome, and an accepted text must be exactly the encoding of the
// bytes it decodes to (strict decoding has one text per byte string).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "json/base64url_encode.h"
#include "support/fuzz_check.h"

namespace {

using namespace vorlanta;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::size_t pick_limit(std::uint8_t selector, std::size_t text_size) {
  switch (selector % 6) {
    case 0:
      return std::numeric_limits<std::size_t>::max();
    case 1:
      return std::numeric_limits<std::size_t>::max() / 2;
    case 2:
      return text_size / 4 * 3 + selector / 6 % 3;  // around the decoded size
    case 3:
      return text_size / 2;  // around the "twice the limit" bound
    case 4:
      return (text_size + 1) / 2;
    default:
      return selector / 6;  // 0..41
  }
}

// The rules, written the slow and obvious way.
bool model_accepts_characters(std::string_view text) {
  if (text.size() % 4 == 1) return false;
  for (const char c : text) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  if (text.empty()) return true;
  const std::size_t last = kAlphabet.find(text.back());
  if (text.size() % 4 == 2) return (last & 0x0F) == 0;
  if (text.size() % 4 == 3) return (last & 0x03) == 0;
  return true;
}

Status model_outcome(std::string_view text, std::size_t limit) {
  // text.size() > 2 * limit, without the overflow of 2 * limit.
  if (limit < (text.size() + 1) / 2) return ErrorCode::invalid_size;
  if (!model_accepts_characters(text)) return ErrorCode::invalid_encoding;
  const std::size_t decoded = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
  if (decoded > limit) return ErrorCode::invalid_size;
  return Done{};
}

bool same_outcome(const Status& a, bool b_ok, ErrorCode b_error) {
  return a.ok() == b_ok && (a.ok() || a.error() == b_error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t limit = pick_limit(data[0], text.size());

  const Result<std::vector<unsigned char>> decoded = envelopes::decode_base64url(text, limit);
  WipedBytes wiped{0x5a, 0xa5, 0x00};  // left over from an earlier use: emptied first
  const Status wiped_status = envelopes::decode_base64url(text, limit, wiped);
  const Result<std::vector<unsigned char>> portable = envelopes::detail::decode_base64url_portable(text, limit);

  const Status expected = model_outcome(text, limit);
  VORLANTA_FUZZ_CHECK(same_outcome(expected, decoded.ok(), decoded.ok() ? ErrorCode::invalid_input : decoded.error()),
                      "the vector form decides as the rules do");
  VORLANTA_FUZZ_CHECK(
      same_outcome(expected, wiped_status.ok(), wiped_status.ok() ? ErrorCode::invalid_input : wiped_status.error()),
      "the WipedBytes form decides as the rules do");
  VORLANTA_FUZZ_CHECK(
      same_outcome(expected, portable.ok(), portable.ok() ? ErrorCode::invalid_input : portable.error()),
      "the portable path decides as the rules do");
  if (!decoded) {
    VORLANTA_FUZZ_CHECK(wiped.empty(), "a failed decoding leaves the buffer empty");
    return 0;
  }
  const std::vector<unsigned char>& bytes = *decoded;
  VORLANTA_FUZZ_CHECK(bytes.size() <= limit, "no more bytes than the limit");
  VORLANTA_FUZZ_CHECK(wiped.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), wiped.begin()),
                      "both forms decode to the same bytes");
  VORLANTA_FUZZ_CHECK(*portable == bytes, "the portable path decodes to the same bytes");
  std::vector<char> encoded(json::base64url_encoded_length(bytes.size()));
  char* end = json::base64url_encode(bytes, encoded.data());
  VORLANTA_FUZZ_CHECK(std::string_view(encoded.data(), static_cast<std::size_t>(end - encoded.data())) == text,
                      "an accepted text is the encoding of its bytes");
  return 0;
}
