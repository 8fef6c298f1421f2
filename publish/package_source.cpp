#include "publish/package_source.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::publish {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The service's own reader decides: the text must read back from the JSON string that the
// writer makes of it, which fails exactly when it is not UTF-8.
bool is_utf8_text(const std::string& text) {
  const std::optional<json::Value> read_back = json::parse(json::to_string(json::Value(text)));
  const json::String* same = read_back ? read_back->as_string() : nullptr;
  return same != nullptr && *same == text;
}

Expected<SourceFile> source_file(const fs::path& root, const fs::directory_entry& entry, fs::file_status status) {
  std::error_code error;
  if (fs::is_symlink(status)) {
    return fail(quoted(entry.path()) + " is a symbolic link: only regular files and folders are packaged");
  }
  if (!fs::is_regular_file(status)) {
    return fail(quoted(entry.path()) + " is not a regular file: only regular files and folders are packaged");
  }
  const std::uintmax_t size = entry.file_size(error);
  if (error) return fail("cannot read " + quoted(entry.path()) + ": " + error.message());
  if (size > kMaxPackageFileBytes) return fail(quoted(entry.path()) + " is larger than 512 MiB (536870912 bytes)");
  SourceFile file{entry.path().string(), entry.path().lexically_relative(root).generic_string(),
                  entry.path().filename().string()};
  if (file.logical_path.size() > kMaxLogicalPathBytes) {
    return fail("the logical path of " + quoted(entry.path()) + " is longer than 19999 bytes");
  }
  if (!is_utf8_text(file.logical_path)) return fail("the name of " + quoted(entry.path()) + " is not UTF-8");
  return file;
}

}  // namespace

Expected<std::vector<SourceFile>> list_source_files(const std::string& source_dir) {
  std::error_code error;
  const fs::path root(source_dir);
  if (!fs::is_directory(root, error)) return fail("the source " + quoted(root) + " is not a folder");
  std::vector<SourceFile> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    // Folders are descended into by the iterator itself, which never follows a link.
    if (fs::is_directory(status)) continue;
    Expected<SourceFile> file = source_file(root, *it, status);
    if (!file) return fail(file.message());
    files.push_back(std::move(*file));
  }
  if (error) return fail("cannot read the source folder " + quoted(root) + ": " + error.message());
  if (files.empty()) return fail("the source folder " + quoted(root) + " holds no files");
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.logical_path < b.logical_path; });
  return files;
}

}  // namespace vorlanta::publish
