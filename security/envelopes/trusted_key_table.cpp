#include "envelopes/trusted_key_table.h"

#include "json/reader.h"

namespace vorlanta::envelopes {

TrustedKeyTable TrustedKeyTable::load(std::string_view text) {
  // The reader refuses trailing bytes and broken syntax, and its objects already keep the
  // last of repeated names; what remains is the shape: an object of strings, or nothing.
  std::optional<json::Value> parsed = json::parse(text);
  const json::Object* object = parsed ? parsed->as_object() : nullptr;
  if (object == nullptr) return {};
  TrustedKeyTable table;
  for (const json::Member& member : *object) {
    const json::String* key_text = member.value.as_string();
    if (key_text == nullptr) return {};
    table.keys_.insert_or_assign(std::string(member.name), std::string(*key_text));
  }
  return table;
}

std::optional<std::string_view> TrustedKeyTable::find(std::string_view key_id) const {
  const auto entry = keys_.find(key_id);
  if (entry == keys_.end()) return std::nullopt;
  return std::string_view(entry->second);
}

}  // namespace vorlanta::envelopes
