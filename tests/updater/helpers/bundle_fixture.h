// Files for updater tests: temporary folders that the unprivileged user can read, and
// application bundles with an Info.plist in either property-list format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlanta::updater::testing {

// A fresh folder below the system's temporary folder, mode 0755, removed with its content
// when the owner goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

enum class PlistFormat { xml, binary };

// Writes `content` to `path` (mode `mode`), creating missing folders (mode 0755).
void write_file(const std::filesystem::path& path, std::string_view content,
                std::filesystem::perms mode = std::filesystem::perms(0644));

// The bytes of a property list whose root dictionary holds `entries` (strings, integers and
// booleans).
std::string property_list(const nlohmann::json& entries, PlistFormat format);

// Makes a bundle directory at `path` whose Contents/Info.plist holds `entries`.
void make_bundle(const std::filesystem::path& path, const nlohmann::json& entries,
                 PlistFormat format = PlistFormat::xml);

}  // namespace vorlanta::updater::testing
