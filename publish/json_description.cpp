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

}  // namespace vorlanta::publish
