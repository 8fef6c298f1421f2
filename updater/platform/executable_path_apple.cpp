#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

#include "platform/executable_path.h"
#include "platform/resolved_path.h"

namespace vorlanta::updater::platform {

// _NSGetExecutablePath gives the path the program was started by, which may hold symbolic
// links or relative parts; realpath resolves them.
std::optional<std::string> executable_path() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return resolved_path(buffer.data());
}

}  // namespace vorlanta::updater::platform
