// The JSON reader and writer held against nlohmann/json as an oracle: both must accept or
// refuse the same texts, read them to the same values with numbers in the same form, and our
// written text must read back, in both readers, to that value. Where the two differ by
// design the input is set aside: nlohmann has no nesting limit (a text refused only for its
// depth is read again without the limit), skips a leading UTF-8 byte order mark and ends its
// input at a NUL byte. The reading in place and copies of parsed values are checked on the
// way.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "support/fuzz_check.h"
#include "support/json_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlanta;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.starts_with("\xEF\xBB\xBF")) return 0;
  // nlohmann ends its input at a NUL byte; no JSON text holds one unescaped.
  if (text.find('\0') != std::string_view::npos) {
    VORLANTA_FUZZ_CHECK(!json::parse(text, INT_MAX), "a raw NUL byte is refused");
    return 0;
  }

  std::optional<json::Value> ours = json::parse(text);
  if (!ours) ours = json::parse(text, INT_MAX);
  const nlohmann::json theirs = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  VORLANTA_FUZZ_CHECK(ours.has_value() == !theirs.is_discarded(), "both readers accept or refuse alike");
  if (!ours) return 0;
  VORLANTA_FUZZ_CHECK(json::difference(*ours, theirs, "$").empty(), "both readers read the same value");

  const std::string written = json::to_string(*ours);

  // Read in place, as the service reads its requests, the text reads the same; a copy of
  // that value owns all of it, so it stays whole once the document and its text are gone.
  std::string in_place_text(text);
  std::optional<json::Value> in_place = json::parse_in_place(in_place_text, INT_MAX);
  VORLANTA_FUZZ_CHECK(in_place.has_value() && *in_place == *ours, "read in place, the text reads the same");
  const json::Value copy = *in_place;
  in_place.reset();
  in_place_text.assign(in_place_text.size(), '#');
  VORLANTA_FUZZ_CHECK(json::to_string(copy) == written, "a copy outlives the document it was taken from");
  const std::optional<json::Value> read_back = json::parse(written, INT_MAX);
  VORLANTA_FUZZ_CHECK(read_back.has_value() && *read_back == *ours, "our text reads back to the same value");
  const nlohmann::json theirs_again = nlohmann::json::parse(written, nullptr, false);
  VORLANTA_FUZZ_CHECK(!theirs_again.is_discarded() && json::difference(*ours, theirs_again, "$").empty(),
                      "nlohmann reads our text to the same value");
  VORLANTA_FUZZ_CHECK(json::to_string(*read_back) == written, "our text is canonical: written again, it is the same");
  return 0;
}
