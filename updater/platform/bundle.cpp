// Opening a bundle is the same on every system; reading its identifier is the system's own
// job on Apple (bundle_identifier_apple.cpp) and libplist's in the Linux stand-in
// (bundle_identifier_plist.cpp).
#include "platform/bundle.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vorlanta::updater::platform {

std::optional<Bundle> Bundle::open(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) return std::nullopt;
  struct stat status {};
  if (::stat(real.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return Bundle(std::string(real.get()));
}

}  // namespace vorlanta::updater::platform
