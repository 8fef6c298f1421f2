// Canonical paths.
#pragma once

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace vorlanta::updater::platform {

// `path` with symbolic links and relative parts resolved; nothing when it does not resolve.
inline std::optional<std::string> resolved_path(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace vorlanta::updater::platform
