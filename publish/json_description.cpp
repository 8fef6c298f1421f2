#include "publish/json_description.h"

#include "json/writer.h"

namespace vorlanta::publish {
namespace {

constexpr std::size_t kLongestShownText = 80;

}  // namespace

std::string_view kind_name(const json::Value& value) noexcept {
  switch (value.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return "a boolean";
    case json::Kind::Unsigned:
    case json::Kind::Signed:
    case json::Kind::Double:
      return "a number";
    case json::Kind::String:
    case json::Kind::Base64UrlBytes:
      return "a string";
    case json::Kind::Array:
      return "an array";
    case json::Kind::Object:
      return "an object";
  }
  return "a value";
}

std::string shown(const json::Value& value) {
  std::string text = json::to_string(value);
  if (text.size() <= kLongestShownText) return text;
  if (const std::string* string = value.as_string()) {
    return "a string of " + std::to_string(string->size()) + " bytes";
  }
  if (const json::Array* array = value.as_array()) return "an array of " + std::to_string(array->size()) + " elements";
  if (const json::Object* object = value.as_object()) {
    return "an object of " + std::to_string(object->size()) + " members";
  }
  return std::string(kind_name(value));
}

std::string quoted(std::string_view text) { return json::to_string(json::Value(text)); }

std::string terminal_safe(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;  // none
    if (byte == 0x7f) {
      code = byte;
    } else if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) code = next;
    }
    if (code == 0x100) {
      safe += text[i];
      continue;
    }
    safe += "\\u00";
    safe += kHex[code >> 4];
    safe += kHex[code & 0xf];
    if (code != 0x7f) ++i;  // both bytes of the C1 character
  }
  return safe;
}

}  // namespace vorlanta::publish
