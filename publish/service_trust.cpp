#include "publish/service_trust.h"

#include "config/build_config.h"
#include "json/reader.h"
#include "publish/file_io.h"

namespace vorlanta::publish {
namespace {

std::vector<std::string> ids_of(const envelopes::TrustedKeyTable& keys, std::string_view text) {
  std::vector<std::string> ids;
  if (keys.size() == 0) return ids;
  // The table loaded, so the text is one JSON object; its member names are the ids.
  const std::optional<json::Value> parsed = json::parse(text);
  if (const json::Object* object = parsed ? parsed->as_object() : nullptr) {
    for (const json::Member& member : *object) ids.push_back(member.name);
  }
  return ids;
}

}  // namespace

Expected<ServiceTrust> load_service_trust(const Options& options) {
  Expected<std::string> table_path = options.required("--table");
  if (!table_path) return fail(table_path.message());
  Expected<WipedChars> text = read_file(*table_path, kMaxTableBytes);
  if (!text) return fail(text.message());
  const std::string_view table_text(text->data(), text->size());
  ServiceTrust trust;
  trust.table_path = std::move(*table_path);
  trust.keys = envelopes::TrustedKeyTable::load(table_text);
  trust.key_ids = ids_of(trust.keys, table_text);
  trust.issuer = std::string(options.value("--issuer").value_or(config::issuer));
  return trust;
}

}  // namespace vorlanta::publish
