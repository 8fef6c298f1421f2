// An application bundle on disk: a directory whose Contents/Info.plist names it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vorlanta::updater::platform {

class Bundle {
 public:
  // Opens the bundle directory at `path` (its canonical absolute path is kept); nothing when
  // there is no directory at the path.
  static std::optional<Bundle> open(const std::string& path);

  const std::string& path() const noexcept { return path_; }

  // The bundle identifier (CFBundleIdentifier) of its Contents/Info.plist, an XML or binary
  // property list, read with the system's property-list reader on Apple and libplist elsewhere.
  // Nothing when there is no such file or it cannot be read, its root is not a dictionary,
  // or it has no string under that key.
  std::optional<std::string> identifier() const;

 private:
  explicit Bundle(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

}  // namespace vorlanta::updater::platform
