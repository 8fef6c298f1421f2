#include "params/parameters.h"

namespace vorlanta::params {

const json::Value* find(const json::Value& payload, std::string_view name) noexcept {
  const json::Object* object = payload.as_object();
  return object == nullptr ? nullptr : object->find(name);
}

const json::Value& member_or_null(const json::Value& payload, std::string_view name) noexcept {
  static const json::Value null_value;
  const json::Value* value = find(payload, name);
  return value == nullptr ? null_value : *value;
}

Result<std::string_view> required_string(const json::Value* value) {
  const json::String* text = value == nullptr ? nullptr : value->as_string();
  if (text == nullptr || text->empty() || text->size() > kMaxStringBytes) return ErrorCode::invalid_input;
  return std::string_view(*text);
}

Result<std::string_view> required_string(const json::Value& payload, std::string_view name) {
  return required_string(find(payload, name));
}

std::optional<std::uint64_t> as_unsigned(const json::Value& value) noexcept {
  const std::uint64_t* number = value.as_unsigned();
  if (number == nullptr) return std::nullopt;
  return *number;
}

Result<std::uint64_t> optional_unsigned(const json::Value& payload, std::string_view name,
                                        std::uint64_t fallback, ErrorCode invalid_code) {
  const json::Value* value = find(payload, name);
  if (value == nullptr) return fallback;
  std::optional<std::uint64_t> number = as_unsigned(*value);
  if (!number) return invalid_code;
  return *number;
}

}  // namespace vorlanta::params
