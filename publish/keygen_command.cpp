// vorlanta-publish keygen --key-id ID --private-key FILE [--table FILE] [--add-to-table FILE] [--force]

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "commands.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "publish/keys.h"
#include "publish/options.h"
#include "publish/service_trust.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "keygen";

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A trusted key table's text: {"<id>":"<public key>",...}, ids in byte order, and a line feed.
std::string key_table_text(json::Object table) {
  std::string text = json::to_string(json::Value(std::move(table)));
  text += '\n';
  return text;
}

// The table that --add-to-table extends: its keys as the service would load them. A file
// that the service would load as an empty table is refused rather than silently replaced.
Expected<json::Object> existing_table(const std::string& path, std::string_view key_id) {
  Expected<WipedChars> text = read_file(path, kMaxTableBytes);
  if (!text) return fail(text.message());
  const std::optional<json::Value> parsed = json::parse(std::string_view(text->data(), text->size()));
  const json::Object* table = parsed ? parsed->as_object() : nullptr;
  const bool all_strings = table != nullptr && std::all_of(table->begin(), table->end(), [](const json::Member& m) {
    return m.value.as_string() != nullptr;
  });
  if (!all_strings) return fail("'" + path + "' is not a key table (one JSON object of key ids to key texts)");
  if (table->find(key_id) != nullptr) return fail("'" + path + "' already holds the key id " + std::string(key_id));
  return *table;
}

}  // namespace

int run_keygen(std::span<const std::string_view> args) {
  Expected<Options> options =
      parse_options(args, {"--key-id", "--private-key", "--table", "--add-to-table"}, {"--force"});
  if (!options) return refuse(kCommand, options.message() + " (try --help)", kUsageError);
  Expected<std::string> key_id = options->required("--key-id");
  if (!key_id) return refuse(kCommand, key_id.message(), kUsageError);
  Expected<std::string> key_path = options->required("--private-key");
  if (!key_path) return refuse(kCommand, key_path.message(), kUsageError);
  const std::optional<std::string> table_path =
      options->value("--table") ? std::optional<std::string>(*options->value("--table")) : std::nullopt;
  if (std::optional<std::string> problem = key_id_problem(*key_id)) return refuse(kCommand, *problem, kUsageError);
  const std::optional<std::string_view> extended_path = options->value("--add-to-table");
  if (table_path && *table_path == *key_path)
    return refuse(kCommand, "--table and --private-key name the same file", kUsageError);
  if (extended_path && (*extended_path == *key_path || (table_path && *extended_path == *table_path))) {
    return refuse(kCommand, "--add-to-table names the same file as --private-key or --table", kUsageError);
  }
  // While keys rotate, the table holds the old keys and the new one.
  std::optional<json::Object> extended;
  if (extended_path) {
    Expected<json::Object> table = existing_table(std::string(*extended_path), *key_id);
    if (!table) return refuse(kCommand, table.message(), kFailure);
    extended = std::move(*table);
  }

  const Overwrite overwrite = options->flag("--force") ? Overwrite::replace : Overwrite::refuse;
  // Checked up front so that a refusal leaves nothing half made; the writes below still
  // create exclusively, so a file that appears meanwhile is not overwritten either.
  if (overwrite == Overwrite::refuse) {
    const std::string* paths[] = {&*key_path, table_path ? &*table_path : nullptr};
    for (const std::string* path : paths) {
      if (path != nullptr && exists(*path)) {
        return refuse(kCommand, "refusing to overwrite '" + *path + "' (use --force to replace it)", kFailure);
      }
    }
  }

  Expected<EvpPkeyPtr> key = generate_key();
  if (!key) return refuse(kCommand, key.message(), kFailure);
  Expected<std::string> public_key = public_key_text(**key);
  if (!public_key) return refuse(kCommand, public_key.message(), kFailure);
  if (Checked written = write_private_key(**key, *key_path, overwrite); !written) {
    return refuse(kCommand, written.message(), kFailure);
  }
  if (table_path) {
    json::Object table;
    table.set(*key_id, json::Value(*public_key));
    Checked written = write_file(*table_path, key_table_text(std::move(table)), 0644, overwrite);
    if (!written) return refuse(kCommand, written.message(), kFailure);
  }
  if (extended) {
    extended->set(*key_id, json::Value(*public_key));
    Checked written =
        write_file(std::string(*extended_path), key_table_text(std::move(*extended)), 0644, Overwrite::replace);
    if (!written) return refuse(kCommand, written.message(), kFailure);
  }
  Checked printed = write_stdout("keyId: " + *key_id + "\npublicKey: " + *public_key + "\n");
  if (!printed) return refuse(kCommand, printed.message(), kFailure);
  return 0;
}

}  // namespace vorlanta::publish
