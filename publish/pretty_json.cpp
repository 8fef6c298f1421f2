#include "publish/pretty_json.h"

#include "json/writer.h"

namespace vorlanta::publish {
namespace {

void append(const json::Value& value, std::size_t depth, std::string& out) {
  const std::string indent(2 * (depth + 1), ' ');
  const std::string closing_indent(2 * depth, ' ');
  if (const json::Array* array = value.as_array(); array != nullptr && !array->empty()) {
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      out += indent;
      append((*array)[i], depth + 1, out);
      out += i + 1 < array->size() ? ",\n" : "\n";
    }
    out += closing_indent + "]";
    return;
  }
  if (const json::Object* object = value.as_object(); object != nullptr && !object->empty()) {
    out += "{\n";
    std::size_t left = object->size();
    for (const json::Member& member : *object) {
      out += indent;
      json::write(json::Value(member.name), out);
      out += ": ";
      append(member.value, depth + 1, out);
      out += --left > 0 ? ",\n" : "\n";
    }
    out += closing_indent + "}";
    return;
  }
  json::write(value, out);  // a scalar, [] or {}
}

}  // namespace

std::string pretty(const json::Value& value) {
  std::string text;
  append(value, 0, text);
  text += '\n';
  return text;
}

}  // namespace vorlanta::publish
