#include "content/manifest.h"

#include "content/name_segment.h"
#include "content/sha256_hex.h"
#include "json/writer.h"
#include "params/parameters.h"

namespace vorlanta::content {

namespace {

constexpr std::string_view kStoredPathPrefix = "data/";

}  // namespace

Result<PackageIdentity> package_identity(const json::Value& manifest) {
  Result<std::string_view> package_id = params::required_string(manifest, "packageId");
  if (!package_id) return package_id.error();
  Result<std::string_view> package_version = params::required_string(manifest, "packageVersion");
  if (!package_version) return package_version.error();
  if (!is_name_segment(*package_id) || !is_name_segment(*package_version)) return ErrorCode::invalid_path;
  return PackageIdentity{*package_id, *package_version};
}

Result<const json::Array*> file_entries(const json::Value& manifest) {
  const json::Value* files = params::find(manifest, "files");
  const json::Array* entries = files == nullptr ? nullptr : files->as_array();
  if (entries == nullptr) return ErrorCode::invalid_manifest;
  return entries;
}

const std::string* entry_logical_path(const json::Value& element) noexcept {
  const json::Value* name = params::find(element, "logicalPath");
  return name == nullptr ? nullptr : name->as_string();
}

Result<const json::Value*> find_file_entry(const json::Value& manifest, std::string_view logical_path) {
  const Result<const json::Array*> entries = file_entries(manifest);
  if (!entries) return entries.error();
  for (const json::Value& entry : **entries) {
    const std::string* text = entry_logical_path(entry);
    if (text != nullptr && *text == logical_path) return &entry;
  }
  return ErrorCode::invalid_file;
}

Result<std::string_view> entry_path(const json::Value& entry) {
  Result<std::string_view> path = params::required_string(entry, "path");
  if (!path) return path.error();
  if (!path->starts_with(kStoredPathPrefix) || !is_name_segment(path->substr(kStoredPathPrefix.size()))) {
    return ErrorCode::invalid_path;
  }
  return *path;
}

Result<std::string_view> entry_sha256(const json::Value& entry) { return params::required_string(entry, "sha256"); }

Result<DeclaredFile> declared_file(const json::Value& entry) {
  const Result<std::string_view> path = entry_path(entry);
  if (!path) return path.error();
  const Result<std::string_view> sha256 = entry_sha256(entry);
  if (!sha256) return sha256.error();
  return DeclaredFile{*path, *sha256};
}

std::optional<std::uint64_t> entry_size(const json::Value& entry) {
  const json::Value* size = params::find(entry, "size");
  if (size == nullptr) return std::nullopt;
  return params::as_unsigned(*size);
}

json::Value entry_content_type(const json::Value& entry) {
  const json::Value* content_type = params::find(entry, "contentType");
  return content_type == nullptr ? json::Value() : *content_type;
}

Result<std::string> entry_digest(const json::Value& entry) {
  const std::string text = json::to_string(entry);
  std::optional<std::string> digest =
      sha256_hex({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  if (!digest) return ErrorCode::crypto_error;
  return std::move(*digest);
}

}  // namespace vorlanta::content
