#include "helpers/bundle_fixture.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorlanta::updater::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vorlanta-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::permissions(path_, fs::perms(0755));
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, std::string_view content, fs::perms mode) {
  std::vector<fs::path> missing;
  for (fs::path folder = path.parent_path(); !folder.empty() && !fs::exists(folder);
       folder = folder.parent_path()) {
    missing.push_back(folder);
  }
  fs::create_directories(path.parent_path());
  for (const fs::path& folder : missing) fs::permissions(folder, fs::perms(0755));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::permissions(path, mode);
}

std::string property_list(const nlohmann::json& entries, PlistFormat format) {
  const std::unique_ptr<void, decltype(&plist_free)> root(plist_new_dict(), &plist_free);
  for (const auto& [key, value] : entries.items()) {
    plist_t node = nullptr;
    if (value.is_string()) {
      node = plist_new_string(value.get<std::string>().c_str());
    } else if (value.is_boolean()) {
      node = plist_new_bool(value.get<bool>() ? 1 : 0);
    } else if (value.is_number_integer()) {
      node = plist_new_uint(value.get<std::uint64_t>());
    } else {
      throw std::invalid_argument("unsupported property list value");
    }
    plist_dict_set_item(root.get(), key.c_str(), node);
  }
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PlistFormat::xml) {
    plist_to_xml(root.get(), &bytes, &length);
  } else {
    plist_to_bin(root.get(), &bytes, &length);
  }
  std::string result(bytes, length);
  if (format == PlistFormat::xml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
  return result;
}

void make_bundle(const fs::path& path, const nlohmann::json& entries, PlistFormat format) {
  write_file(path / "Contents" / "Info.plist", property_list(entries, format));
}

}  // namespace vorlanta::updater::testing
