// vorlanta-publish keygen --key-id ID --private-key FILE [--table FILE] [--force]

#include <sys/stat.h>

#include <string>

#include "commands.h"
#include "json/value.h"
#include "json/writer.h"
#include "publish/keys.h"
#include "publish/options.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "keygen";

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

int refuse(std::string_view message, int status) {
  report(kCommand, message);
  return status;
}

// The trusted key table with this one key: {"<id>":"<public key>"} and a line feed.
std::string key_table_text(std::string_view key_id, const std::string& public_key) {
  json::Object table;
  table.set(std::string(key_id), json::Value(public_key));
  std::string text = json::to_string(json::Value(std::move(table)));
  text += '\n';
  return text;
}

}  // namespace

int run_keygen(std::span<const std::string_view> args) {
  Expected<Options> options = parse_options(args, {"--key-id", "--private-key", "--table"}, {"--force"});
  if (!options) return refuse(options.message() + " (try --help)", kUsageError);
  Expected<std::string> key_id = options->required("--key-id");
  if (!key_id) return refuse(key_id.message(), kUsageError);
  Expected<std::string> key_path = options->required("--private-key");
  if (!key_path) return refuse(key_path.message(), kUsageError);
  const std::optional<std::string> table_path =
      options->value("--table") ? std::optional<std::string>(*options->value("--table")) : std::nullopt;
  if (std::optional<std::string> problem = key_id_problem(*key_id)) return refuse(*problem, kUsageError);
  if (table_path && *table_path == *key_path)
    return refuse("--table and --private-key name the same file", kUsageError);

  const Overwrite overwrite = options->flag("--force") ? Overwrite::replace : Overwrite::refuse;
  // Checked up front so that a refusal leaves nothing half made; the writes below still
  // create exclusively, so a file that appears meanwhile is not overwritten either.
  if (overwrite == Overwrite::refuse) {
    const std::string* paths[] = {&*key_path, table_path ? &*table_path : nullptr};
    for (const std::string* path : paths) {
      if (path != nullptr && exists(*path)) {
        return refuse("refusing to overwrite '" + *path + "' (use --force to replace it)", kFailure);
      }
    }
  }

  Expected<EvpPkeyPtr> key = generate_key();
  if (!key) return refuse(key.message(), kFailure);
  Expected<std::string> public_key = public_key_text(**key);
  if (!public_key) return refuse(public_key.message(), kFailure);
  if (Checked written = write_private_key(**key, *key_path, overwrite); !written) {
    return refuse(written.message(), kFailure);
  }
  if (table_path) {
    Checked written = write_file(*table_path, key_table_text(*key_id, *public_key), 0644, overwrite);
    if (!written) return refuse(written.message(), kFailure);
  }
  Checked printed = write_stdout("keyId: " + *key_id + "\npublicKey: " + *public_key + "\n");
  if (!printed) return refuse(printed.message(), kFailure);
  return 0;
}

}  // namespace vorlanta::publish
