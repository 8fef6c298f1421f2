#include <unistd.h>

#include <array>
#include <climits>

#include "platform/executable_path.h"
#include "platform/resolved_path.h"

namespace vorlanta::updater::platform {

// POSIX offers no way for a program to find its own file; Linux exposes it as /proc/self/exe.
std::optional<std::string> executable_path() {
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1) return std::nullopt;
  return resolved_path(buffer.data());
}

}  // namespace vorlanta::updater::platform
