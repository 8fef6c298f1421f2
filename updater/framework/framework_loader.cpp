#include "framework/framework_loader.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/executable_path.h"

namespace vorlanta::updater {

namespace {

std::string parent_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> frameworks_directory() {
  const auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  const std::string program_folder = parent_of(*executable);
  const std::string base = parent_of(program_folder);
  return (base == "/" ? std::string() : base) + "/Frameworks";
}

std::optional<LoadedFramework> load_framework(const std::string& directory) {
  const std::string path = directory + "/" + VUF_LIBRARY_FILE_NAME;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  std::shared_ptr<void> library(handle, [](void* h) { ::dlclose(h); });

  void* symbol = ::dlsym(handle, VUF_ENTRY_SYMBOL);
  if (symbol == nullptr) return std::nullopt;
  // POSIX guarantees that a dlsym result for a function converts to a function pointer.
  VUFEntryFunction entry = nullptr;
  static_assert(sizeof(entry) == sizeof(symbol));
  std::memcpy(&entry, &symbol, sizeof(entry));
  const VUFFramework* api = entry();
  if (api == nullptr || api->abi_version != VUF_ABI_VERSION || api->create_updater == nullptr ||
      api->set_user_agent == nullptr || api->start == nullptr ||
      api->check_for_updates == nullptr || api->destroy_updater == nullptr) {
    return std::nullopt;
  }
  return LoadedFramework{std::move(library), api};
}

}  // namespace vorlanta::updater
