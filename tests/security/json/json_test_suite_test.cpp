// The parsing corpus of JSONTestSuite: y_ files are accepted, n_ files refused, and the
// i_ files, which RFC 8259 leaves open, go the way this reader's rules decide.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VORLANTA_SHARED_DIR) / "conformance" / "json-test-suite";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Implementation-defined cases and this reader's answer to each.
const std::map<std::string, bool>& implementation_defined() {
  static const std::map<std::string, bool> answers = {
      // Underflow rounds to zero; integers beyond 64 bits become doubles.
      {"i_number_double_huge_neg_exp.json", true},
      {"i_number_real_underflow.json", true},
      {"i_number_too_big_neg_int.json", true},
      {"i_number_too_big_pos_int.json", true},
      {"i_number_very_big_negative_int.json", true},
      // Magnitudes beyond a double could not be written back.
      {"i_number_huge_exp.json", false},
      {"i_number_neg_int_huge_exp.json", false},
      {"i_number_pos_double_huge_exp.json", false},
      {"i_number_real_neg_overflow.json", false},
      {"i_number_real_pos_overflow.json", false},
      // Lone surrogates could not be written back as UTF-8.
      {"i_object_key_lone_2nd_surrogate.json", false},
      {"i_string_1st_surrogate_but_2nd_missing.json", false},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
      {"i_string_incomplete_surrogate_and_escape_valid.json", false},
      {"i_string_incomplete_surrogate_pair.json", false},
      {"i_string_incomplete_surrogates_escape_valid.json", false},
      {"i_string_invalid_lonely_surrogate.json", false},
      {"i_string_invalid_surrogate.json", false},
      {"i_string_inverted_surrogates_U+1D11E.json", false},
      {"i_string_lone_second_surrogate.json", false},
      // Only UTF-8 is read, strictly, and a byte order mark is not whitespace.
      {"i_string_UTF-16LE_with_BOM.json", false},
      {"i_string_UTF-8_invalid_sequence.json", false},
      {"i_string_UTF8_surrogate_U+D800.json", false},
      {"i_string_invalid_utf-8.json", false},
      {"i_string_iso_latin_1.json", false},
      {"i_string_lone_utf8_continuation_byte.json", false},
      {"i_string_not_in_unicode_range.json", false},
      {"i_string_overlong_sequence_2_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes_null.json", false},
      {"i_string_truncated-utf-8.json", false},
      {"i_string_utf16BE_no_BOM.json", false},
      {"i_string_utf16LE_no_BOM.json", false},
      {"i_structure_UTF-8_BOM_empty_object.json", false},
      // Deeper than 127 levels.
      {"i_structure_500_nested_arrays.json", false},
  };
  return answers;
}

TEST(JsonTestSuite, Parsing) {
  const fs::path folder = kCorpus / "test_parsing";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "JSONTestSuite corpus not found at " << folder;
  std::size_t accepted = 0, refused = 0;
  std::string undecided;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(name);
    const std::string text = read_file(entry.path());
    const std::optional<Value> value = parse(text);
    if (value) {
      // Whatever is accepted writes back to text that reads as the same value.
      const std::string written = to_string(*value);
      const std::optional<Value> again = parse(written);
      ASSERT_TRUE(again.has_value()) << written;
      EXPECT_EQ(*again, *value);
    }
    if (name.starts_with("y_")) {
      EXPECT_TRUE(value.has_value());
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(value.has_value());
      ++refused;
    } else if (name.starts_with("i_")) {
      const auto answer = implementation_defined().find(name);
      if (answer != implementation_defined().end()) {
        EXPECT_EQ(value.has_value(), answer->second);
      } else {
        undecided += name + (value ? ": accepted\n" : ": refused\n");
      }
    }
  }
  EXPECT_GT(accepted, 90u);
  EXPECT_GT(refused, 180u);
  if (!undecided.empty()) std::cout << "i_ files without a recorded answer:\n" << undecided;
}

TEST(JsonTestSuite, Transform) {
  const fs::path folder = kCorpus / "test_transform";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "JSONTestSuite corpus not found at " << folder;
  const std::map<std::string, std::optional<std::string>> expected = {
      {"number_-9223372036854775808.json", "[-9223372036854775808]"},
      {"number_-9223372036854775809.json", "[-9223372036854775808.0]"},
      {"number_1.0.json", "[1.0]"},
      {"number_1.000000000000000005.json", "[1.0]"},
      {"number_1000000000000000.json", "[1000000000000000]"},
      {"number_10000000000000000999.json", "[10000000000000000999]"},
      {"number_1e-999.json", "[0.0]"},
      {"number_1e6.json", "[1e+06]"},
      {"number_9223372036854775807.json", "[9223372036854775807]"},
      {"number_9223372036854775808.json", "[9223372036854775808]"},
      {"object_key_nfc_nfd.json", "{\"e\xcc\x81\":\"NFD\",\"\xc3\xa9\":\"NFC\"}"},
      {"object_key_nfd_nfc.json", "{\"e\xcc\x81\":\"NFD\",\"\xc3\xa9\":\"NFC\"}"},
      {"object_same_key_different_values.json", "{\"a\":2}"},
      {"object_same_key_same_value.json", "{\"a\":1}"},
      {"object_same_key_unclear_values.json", "{\"a\":0}"},
      {"string_1_escaped_invalid_codepoint.json", std::nullopt},
      {"string_1_invalid_codepoint.json", std::nullopt},
      {"string_2_escaped_invalid_codepoints.json", std::nullopt},
      {"string_2_invalid_codepoints.json", std::nullopt},
      {"string_3_escaped_invalid_codepoints.json", std::nullopt},
      {"string_3_invalid_codepoints.json", std::nullopt},
      {"string_with_escaped_NULL.json", "[\"A\\u0000B\"]"},
  };
  for (const auto& [name, output] : expected) {
    SCOPED_TRACE(name);
    const fs::path path = folder / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    const std::optional<Value> value = parse(read_file(path));
    ASSERT_EQ(value.has_value(), output.has_value());
    if (value) {
      EXPECT_EQ(to_string(*value), *output);
    }
  }
}

}  // namespace
}  // namespace vorlanta::json
