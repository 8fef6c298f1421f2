#include "envelopes/envelope.h"

#include <array>
#include <string>

namespace vorlanta::envelopes {
namespace {

constexpr std::size_t kFieldCount = 4;
// Field order of the array form; also the member names of the object form.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"algorithm", "keyId", "payload", "signature"};

Envelope from_fields(const std::array<const json::String*, kFieldCount>& fields) {
  return Envelope{*fields[0], *fields[1], *fields[2], *fields[3]};
}

std::optional<Envelope> from_object(const json::Object& object) {
  // Exactly four members, and each of the four names present: no fifth member can hide.
  if (object.size() != kFieldCount) return std::nullopt;
  std::array<const json::String*, kFieldCount> fields{};
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const json::Value* member = object.find(kFieldNames[i]);
    fields[i] = member == nullptr ? nullptr : member->as_string();
    if (fields[i] == nullptr) return std::nullopt;
  }
  return from_fields(fields);
}

std::optional<Envelope> from_array(const json::Array& array) {
  if (array.size() != kFieldCount) return std::nullopt;
  std::array<const json::String*, kFieldCount> fields{};
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    fields[i] = array[i].as_string();
    if (fields[i] == nullptr) return std::nullopt;
  }
  return from_fields(fields);
}

}  // namespace

std::optional<Envelope> parse_envelope(const json::Value& value) {
  if (const json::Object* object = value.as_object()) return from_object(*object);
  if (const json::Array* array = value.as_array()) return from_array(*array);
  return std::nullopt;
}

}  // namespace vorlanta::envelopes
