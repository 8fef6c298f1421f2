// vorlanta-publish package --id ID --version VERSION --source DIR --content-root DIR
//                          --key FILE --key-id ID [--out FILE]
//
// Lays the regular files below DIR out as package ID version VERSION below the content
// root, and writes the signed manifest ("package" envelope) that the service reads them by.

#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "config/build_config.h"
#include "content/name_segment.h"
#include "json/value.h"
#include "json/writer.h"
#include "publish/content_types.h"
#include "publish/keys.h"
#include "publish/options.h"
#include "publish/package_source.h"
#include "publish/package_store.h"
#include "publish/signing.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "package";

std::optional<std::string> name_problem(std::string_view option, std::string_view value) {
  if (content::is_name_segment(value)) return std::nullopt;
  return std::string(option) + " '" + std::string(value) +
         "' is not a name segment (1 to 180 of A-Z a-z 0-9 . - _, and not . or ..)";
}

json::Value manifest_entry(const SourceFile& source, const StoredFile& stored) {
  json::Object entry;
  entry.set("logicalPath", json::Value(source.logical_path));
  entry.set("path", json::Value("data/" + stored.name));
  entry.set("size", json::Value(stored.size));
  entry.set("sha256", json::Value(stored.sha256));
  if (const std::optional<std::string_view> type = content_type_for(source.file_name)) {
    entry.set("contentType", json::Value(*type));
  }
  return json::Value(std::move(entry));
}

json::Value manifest(std::string_view package_id, std::string_view package_version, json::Array files) {
  json::Object payload;
  payload.set("type", json::Value("package"));
  payload.set("version", json::Value(std::uint64_t{1}));
  payload.set("issuer", json::Value(config::issuer));
  payload.set("audience", json::Value("vorlanta-desktop-package"));
  payload.set("packageId", json::Value(package_id));
  payload.set("packageVersion", json::Value(package_version));
  payload.set("files", json::Value(std::move(files)));
  return json::Value(std::move(payload));
}

}  // namespace

int run_package(std::span<const std::string_view> args) {
  Expected<Options> options =
      parse_options(args, {"--id", "--version", "--source", "--content-root", "--key", "--key-id", "--out"}, {});
  if (!options) return refuse(kCommand, options.message() + " (try --help)", kUsageError);
  std::string required[6];
  const std::string_view names[6] = {"--id", "--version", "--source", "--content-root", "--key", "--key-id"};
  for (std::size_t i = 0; i < 6; ++i) {
    Expected<std::string> value = options->required(names[i]);
    if (!value) return refuse(kCommand, value.message(), kUsageError);
    required[i] = std::move(*value);
  }
  const auto& [package_id, package_version, source_dir, content_root, key_path, key_id] = required;
  if (std::optional<std::string> problem = name_problem("--id", package_id)) {
    return refuse(kCommand, *problem, kUsageError);
  }
  if (std::optional<std::string> problem = name_problem("--version", package_version)) {
    return refuse(kCommand, *problem, kUsageError);
  }
  if (std::optional<std::string> problem = key_id_problem(key_id)) return refuse(kCommand, *problem, kUsageError);
  if (content_root.empty()) return refuse(kCommand, "--content-root must name a folder", kUsageError);

  // Everything that can be refused without writing is checked before the first write.
  Expected<EvpPkeyPtr> key = read_private_key(key_path);
  if (!key) return refuse(kCommand, key.message(), kFailure);
  Expected<std::vector<SourceFile>> sources = list_source_files(source_dir);
  if (!sources) return refuse(kCommand, sources.message(), kFailure);

  Expected<std::string> data_folder = make_data_folder(content_root, package_id, package_version);
  if (!data_folder) return refuse(kCommand, data_folder.message(), kFailure);
  json::Array files;
  for (const SourceFile& source : *sources) {
    Expected<StoredFile> stored = store_file(source, *data_folder);
    if (!stored) return refuse(kCommand, stored.message(), kFailure);
    files.push_back(manifest_entry(source, *stored));
  }

  const std::string payload = json::to_string(manifest(package_id, package_version, std::move(files)));
  Expected<json::Value> envelope =
      sign_envelope(**key, key_id, "package",
                    {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  if (!envelope) return refuse(kCommand, envelope.message(), kFailure);
  Checked written = write_envelope(*envelope, options->value("--out"));
  if (!written) return refuse(kCommand, written.message(), kFailure);
  return 0;
}

}  // namespace vorlanta::publish
