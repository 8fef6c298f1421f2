// The "initialize" operation: creates the content root if need be and records its
// canonical path, once for the life of the process.

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "content/operations.h"
#include "content/stored_location.h"
#include "params/parameters.h"

namespace vorlanta::content {

namespace {

constexpr mode_t kNewDirectoryMode = 0777;  // reduced by the process's file-creation mask

bool is_directory(const char* path) noexcept {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes sure the directory exists, as one step of creating a path with its ancestors. An
// existing directory (or a link to one) is accepted unchanged; anything else that exists
// there is a failure.
bool ensure_directory(const char* path) noexcept {
  struct stat status {};
  if (::stat(path, &status) == 0) return S_ISDIR(status.st_mode);
  if (errno != ENOENT) return false;
  if (::mkdir(path, kNewDirectoryMode) == 0) return true;
  // Someone else may have created it in the meantime.
  return errno == EEXIST && is_directory(path);
}

// Creates the absolute path's directory and every missing ancestor, walking the text's
// components in order, so that ".." and repeated separators mean what the system makes of
// them. The path comes from the request: its copies are wiped when released.
bool create_directories(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  WipedString prefix;
  prefix.reserve(path.size());
  std::size_t position = 0;
  while (position < path.size()) {
    const std::size_t slash = path.find('/', position);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > position) {
      prefix.assign(path.substr(0, end));
      if (!ensure_directory(prefix.c_str())) return false;
    }
    position = end + 1;
  }
  return is_directory(WipedString(path).c_str());
}

}  // namespace

Result<json::Value> initialize_operation(std::optional<std::string>& content_root, const json::Value& payload) {
  if (content_root) return ErrorCode::already_initialized;
  const Result<std::string_view> text = params::required_string(payload, "contentRoot");
  if (!text) return text.error();
  if (!text->starts_with('/')) return ErrorCode::invalid_root;
  if (!create_directories(*text)) return ErrorCode::storage_error;
  const std::optional<WipedString> canonical = resolve_path(*text);
  if (!canonical) return ErrorCode::storage_error;
  content_root = std::string(*canonical);
  return json::Value(json::Object{});
}

}  // namespace vorlanta::content
