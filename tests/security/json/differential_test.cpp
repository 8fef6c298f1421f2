// Differential test against nlohmann/json as an independent oracle: seeded random documents
// (and mutated copies of them, which are mostly broken) must be accepted or refused alike,
// read to the same values, and our written text must read back, in both readers, to the
// same value.
//
// Where the two readers differ by design, no generated text reaches the difference:
// nlohmann has no nesting limit (documents here stay within 20 levels) and skips a leading
// UTF-8 byte order mark (never generated). Both keep the last of repeated member names (see
// NlohmannAgreesOnWhatTheComparisonAssumes), both refuse numbers beyond a double's range,
// lone surrogate escapes and invalid UTF-8. nlohmann reads "-0" as a signed integer 0, ours
// as the unsigned integer 0 (a number without fraction or exponent whose value fits).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

using nlohmann::json;

// Where two values differ, as a path and a note; empty when they are the same.
std::string difference(const Value& ours, const json& theirs, const std::string& path) {
  const auto differ = [&](const std::string& what) { return path + ": " + what + " vs " + theirs.dump(); };
  switch (ours.kind()) {
    case Kind::Null:
      return theirs.is_null() ? "" : differ("null");
    case Kind::Bool:
      return theirs.is_boolean() && theirs.get<bool>() == *ours.as_bool() ? "" : differ("bool");
    case Kind::Unsigned:
      // nlohmann reads "-0" as its signed integer 0; ours reads it as unsigned 0 (its value).
      if (*ours.as_unsigned() == 0 && theirs.type() == json::value_t::number_integer && theirs.get<std::int64_t>() == 0) {
        return "";
      }
      return theirs.type() == json::value_t::number_unsigned && theirs.get<std::uint64_t>() == *ours.as_unsigned()
                 ? ""
                 : differ("unsigned " + std::to_string(*ours.as_unsigned()));
    case Kind::Signed:
      return theirs.type() == json::value_t::number_integer && theirs.get<std::int64_t>() == *ours.as_signed()
                 ? ""
                 : differ("signed " + std::to_string(*ours.as_signed()));
    case Kind::Double:
      return theirs.is_number_float() &&
                     std::bit_cast<std::uint64_t>(theirs.get<double>()) == std::bit_cast<std::uint64_t>(*ours.as_double())
                 ? ""
                 : differ("double " + to_string(ours));
    case Kind::String:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == *ours.as_string() ? "" : differ("string");
    case Kind::Array: {
      const Array& array = *ours.as_array();
      if (!theirs.is_array() || theirs.size() != array.size()) return differ("array of " + std::to_string(array.size()));
      for (std::size_t i = 0; i < array.size(); ++i) {
        std::string d = difference(array[i], theirs[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case Kind::Object: {
      const Object& object = *ours.as_object();
      if (!theirs.is_object() || theirs.size() != object.size()) return differ("object of " + std::to_string(object.size()));
      // nlohmann's default object is a std::map<std::string, ...>: byte order, like ours.
      auto it = theirs.begin();
      for (const Member& member : object) {
        if (it.key() != member.name) return differ("member " + member.name);
        std::string d = difference(member.value, it.value(), path + "." + member.name);
        if (!d.empty()) return d;
        ++it;
      }
      return "";
    }
    case Kind::Base64UrlBytes:
      return path + ": the reader never makes Base64UrlBytes";
  }
  return path + ": unknown kind";
}

class DocumentGenerator {
 public:
  explicit DocumentGenerator(std::uint64_t seed) : rng_(seed) {}

  std::string document() {
    text_.clear();
    budget_ = 150;
    max_depth_ = static_cast<int>(below(21));
    whitespace();
    value(0);
    whitespace();
    return text_;
  }

  // A copy with one byte deleted, inserted or replaced; such texts are mostly broken.
  std::string mutate(std::string text) {
    static constexpr char kBytes[] = "\"\\,:[]{}0123456789-+.eEtfnul \t\n\r\x01\x1f\x7f\x80\xbf\xc3\xed\xf0\xf4\xff";
    const char byte = kBytes[below(sizeof kBytes - 1)];
    const std::size_t at = below(text.size() + 1);
    switch (below(3)) {
      case 0:
        if (at < text.size()) text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, byte);
        break;
      default:
        if (at < text.size()) text[at] = byte;
        break;
    }
    return text;
  }

 private:
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

  void whitespace() {
    if (!one_in(4)) return;
    for (auto n = below(4) + 1; n > 0; --n) text_ += " \t\n\r"[below(4)];
  }

  void value(int depth) {
    --budget_;
    const bool containers = depth < max_depth_ && budget_ > 0;
    switch (below(containers ? 9 : 6)) {
      case 0: text_ += "null"; break;
      case 1: text_ += one_in(2) ? "true" : "false"; break;
      case 2:
      case 3: number(); break;
      case 4:
      case 5: string_literal(random_content()); break;
      case 6:
      case 7: array(depth); break;
      default: object(depth); break;
    }
  }

  void array(int depth) {
    text_ += '[';
    whitespace();
    const auto n = below(5);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i != 0) {
        text_ += ',';
        whitespace();
      }
      value(depth + 1);
      whitespace();
    }
    text_ += ']';
  }

  void object(int depth) {
    // A small pool of names, so that repeats are common; some differ only in byte order
    // subtleties, some spell the same name with and without escapes.
    static const std::string kNames[] = {"a", "b", "B", "A", "", "ab", "a b", "\xc3\xa9", "e\xcc\x81",
                                         "\xf0\x9f\x98\x80", std::string("a\0", 2), "id", "\"", "\x7f"};
    text_ += '{';
    whitespace();
    const auto n = below(6);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i != 0) {
        text_ += ',';
        whitespace();
      }
      string_literal(kNames[below(std::size(kNames))]);
      whitespace();
      text_ += ':';
      whitespace();
      value(depth + 1);
      whitespace();
    }
    text_ += '}';
  }

  void number() {
    static const char* const kEdges[] = {
        "0", "-0", "1", "-1", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "9223372036854775807", "9223372036854775808", "99999999999999999999",
        "-99999999999999999999", "0.0", "-0.0", "1e3", "1E+3", "1e-3", "5e-324", "2.2250738585072011e-308",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308",
        "9007199254740993.0", "9007199254740993e0", "1e400", "-1e-400", "0.1", "1e23", "8.98846567431158e307",
    };
    switch (below(6)) {
      case 0:
        text_ += kEdges[below(std::size(kEdges))];
        break;
      case 1:
        text_ += std::to_string(rng_());
        break;
      case 2:
        text_ += std::to_string(static_cast<std::int64_t>(rng_() | std::uint64_t{1} << 63));
        break;
      case 3:
      case 4:
        random_double();
        break;
      default:
        long_number();
        break;
    }
  }

  // A finite double from random bits, in one of several spellings.
  void random_double() {
    double d;
    do d = std::bit_cast<double>(rng_());
    while (!std::isfinite(d));
    std::string text;
    switch (below(4)) {
      case 0: text = fmt::format("{}", d); break;
      case 1: text = fmt::format("{:.{}e}", d, below(25)); break;
      case 2: text = fmt::format("{:.17g}", d); break;
      default: text = fmt::format("{:e}", d); break;
    }
    if (one_in(3)) {
      for (char& c : text) if (c == 'e') c = 'E';
    }
    text_ += text;
  }

  // Many digits with a fraction and an exponent anywhere near the ends of a double's range:
  // rounding of long inputs, underflow and (rarely) overflow.
  void long_number() {
    if (one_in(2)) text_ += '-';
    const auto int_digits = below(25) + 1;
    text_ += static_cast<char>('1' + below(9));
    for (std::uint64_t i = 1; i < int_digits; ++i) text_ += static_cast<char>('0' + below(10));
    if (one_in(2)) {
      text_ += '.';
      for (auto n = below(30) + 1; n > 0; --n) text_ += static_cast<char>('0' + below(10));
    }
    if (one_in(2)) {
      text_ += one_in(2) ? 'e' : 'E';
      if (one_in(2)) text_ += one_in(2) ? '-' : '+';
      text_ += std::to_string(below(340));
    }
  }

  std::string random_content() {
    std::string content;
    for (auto pieces = below(6); pieces > 0; --pieces) {
      switch (below(7)) {
        case 0:
          for (auto n = below(40) + 1; n > 0; --n) content += static_cast<char>(0x20 + below(0x5f));
          break;
        case 1: append_utf8(static_cast<std::uint32_t>(below(0x20)), content); break;
        case 2: content += "\"\\/\x7f"[below(4)]; break;
        case 3: append_utf8(static_cast<std::uint32_t>(0x80 + below(0x800 - 0x80)), content); break;
        case 4: {
          auto cp = static_cast<std::uint32_t>(0x800 + below(0x10000 - 0x800));
          if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
          append_utf8(cp, content);
          break;
        }
        case 5: append_utf8(static_cast<std::uint32_t>(0x10000 + below(0x110000 - 0x10000)), content); break;
        default: {
          static constexpr std::uint32_t kEdges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
          append_utf8(kEdges[below(std::size(kEdges))], content);
          break;
        }
      }
    }
    return content;
  }

  static void append_utf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  static std::uint32_t decode_utf8(const std::string& s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    i += static_cast<std::size_t>(length);
    return cp;
  }

  void hex_escape(std::uint32_t unit) {
    const char* digits = one_in(2) ? "0123456789abcdef" : "0123456789ABCDEF";
    text_ += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) text_ += digits[unit >> shift & 0xF];
  }

  // Writes content as a JSON string, escaping each character as it must be, or at random
  // as it may be.
  void string_literal(const std::string& content) {
    text_ += '"';
    for (std::size_t i = 0; i < content.size();) {
      const std::uint32_t cp = decode_utf8(content, i);
      const bool must = cp < 0x20 || cp == '"' || cp == '\\';
      if (!must && !one_in(5)) {
        append_utf8(cp, text_);
        continue;
      }
      const char* shorthand = nullptr;
      switch (cp) {
        case '"': shorthand = "\\\""; break;
        case '\\': shorthand = "\\\\"; break;
        case '/': shorthand = "\\/"; break;
        case '\b': shorthand = "\\b"; break;
        case '\f': shorthand = "\\f"; break;
        case '\n': shorthand = "\\n"; break;
        case '\r': shorthand = "\\r"; break;
        case '\t': shorthand = "\\t"; break;
        default: break;
      }
      if (shorthand != nullptr && one_in(2)) {
        text_ += shorthand;
      } else if (cp >= 0x10000) {
        hex_escape(0xD800 + ((cp - 0x10000) >> 10));
        hex_escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        hex_escape(cp);
      }
    }
    text_ += '"';
  }

  std::mt19937_64 rng_;
  std::string text_;
  int budget_ = 0;
  int max_depth_ = 0;
};

// Checks one text in both readers; returns whether ours accepted it.
bool check_text(const std::string& text) {
  SCOPED_TRACE(testing::PrintToString(text));
  const std::optional<Value> ours = parse(text);
  std::optional<json> theirs;
  try {
    theirs = json::parse(text);
  } catch (const json::exception&) {
  }
  EXPECT_EQ(ours.has_value(), theirs.has_value());
  if (!ours || !theirs) return false;
  EXPECT_EQ(difference(*ours, *theirs, "$"), "");

  const std::string written = to_string(*ours);
  std::optional<json> theirs_again;
  try {
    theirs_again = json::parse(written);
  } catch (const json::exception& e) {
    ADD_FAILURE() << "nlohmann refuses our output " << testing::PrintToString(written) << ": " << e.what();
    return true;
  }
  EXPECT_EQ(difference(*ours, *theirs_again, "$"), "") << "written: " << testing::PrintToString(written);
  const std::optional<Value> ours_again = parse(written);
  EXPECT_TRUE(ours_again.has_value());
  if (ours_again) {
    EXPECT_EQ(*ours_again, *ours);
    EXPECT_EQ(to_string(*ours_again), written);
  }
  return true;
}

TEST(Differential, NlohmannAgreesOnWhatTheComparisonAssumes) {
  const json duplicates = json::parse(R"({"a":1,"b":{"c":1,"c":2},"a":2})");
  EXPECT_EQ(duplicates["a"], 2);
  EXPECT_EQ(duplicates["b"]["c"], 2);
  EXPECT_EQ(json::parse("-0").type(), json::value_t::number_integer);
  EXPECT_EQ(json::parse("18446744073709551615").type(), json::value_t::number_unsigned);
  EXPECT_EQ(json::parse("18446744073709551616").type(), json::value_t::number_float);
  EXPECT_FALSE(json::accept("1e400"));  // accept() refuses what parse() throws on
  EXPECT_THROW(static_cast<void>(json::parse(std::string("1e400")).is_null()), json::out_of_range);
  EXPECT_FALSE(json::accept(R"("\ud800")"));
}

TEST(Differential, RandomDocumentsAgainstNlohmann) {
  DocumentGenerator generator(0x766f726c616e7461);  // fixed seed: failures reproduce
  constexpr int kDocuments = 4000;
  int accepted = 0;
  int mutants_accepted = 0;
  for (int i = 0; i < kDocuments && !testing::Test::HasFailure(); ++i) {
    const std::string text = generator.document();
    if (check_text(text)) ++accepted;
    for (int m = 0; m < 3; ++m) {
      if (check_text(generator.mutate(text))) ++mutants_accepted;
    }
  }
  // Most generated documents are valid (a few hold numbers beyond a double's range) and a
  // fair share of mutants still parse, so both sides of every comparison are exercised.
  EXPECT_GT(accepted, kDocuments * 8 / 10);
  EXPECT_GT(mutants_accepted, kDocuments / 10);
  EXPECT_LT(mutants_accepted, kDocuments * 3 * 9 / 10);
}

}  // namespace
}  // namespace vorlanta::json
