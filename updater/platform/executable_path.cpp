#include "platform/executable_path.h"

#include <climits>
#include <cstdlib>
#include <memory>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#else
#include <unistd.h>

#include <array>
#endif

namespace vorlanta::updater::platform {

namespace {

std::optional<std::string> resolved(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

// The one system-specific spot of the updater: POSIX offers no way for a program to find its
// own file. macOS has _NSGetExecutablePath; Linux exposes the file as /proc/self/exe.
std::optional<std::string> executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return resolved(buffer.data());
#else
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1) return std::nullopt;
  return resolved(buffer.data());
#endif
}

}  // namespace vorlanta::updater::platform
