// Loading an update framework library at run time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater {

// A loaded framework: its function table, and the library handle that keeps the table's code
// mapped for as long as anyone holds it.
struct LoadedFramework {
  std::shared_ptr<void> library;
  const VUFFramework* api = nullptr;
};

// The folder that holds the framework: "Frameworks" beside the folder of the executable.
std::optional<std::string> frameworks_directory();

// Loads VUF_LIBRARY_FILE_NAME from `directory`. Nothing when the file cannot be loaded, has no
// entry point, gives no table, or speaks another version of the interface.
std::optional<LoadedFramework> load_framework(const std::string& directory);

}  // namespace vorlanta::updater
