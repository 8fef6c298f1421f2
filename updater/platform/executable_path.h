// Where the running program's executable file lies.
#pragma once

#include <optional>
#include <string>

namespace vorlanta::updater::platform {

// The absolute path of the running executable, symbolic links resolved; nothing when the
// system cannot tell.
std::optional<std::string> executable_path();

}  // namespace vorlanta::updater::platform
