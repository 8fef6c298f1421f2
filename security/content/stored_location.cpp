#include "content/stored_location.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/wiped_buffer.h"

namespace vorlanta::content {

namespace {

// realpath's result is allocated by the C library: wiped before it goes back.
struct WipingFree {
  void operator()(char* p) const noexcept {
    wiped_storage::wipe_range(p, std::strlen(p));
    std::free(p);
  }
};

}  // namespace

WipedString compose_stored_path(std::string_view content_root, std::string_view package_id,
                                std::string_view package_version, std::string_view entry_path) {
  WipedString path;
  path.reserve(content_root.size() + package_id.size() + package_version.size() + entry_path.size() + 3);
  path.append(content_root);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(package_id).push_back('/');
  path.append(package_version).push_back('/');
  path.append(entry_path);
  return path;
}

std::optional<WipedString> resolve_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::unique_ptr<char, WipingFree> resolved(::realpath(WipedString(path).c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return WipedString(resolved.get());
}

bool is_within_root(std::string_view content_root, std::string_view path) noexcept {
  if (content_root == "/") return path.starts_with('/');
  if (!path.starts_with(content_root)) return false;
  // The root's last component must end where a component of path ends.
  return path.size() == content_root.size() || path[content_root.size()] == '/';
}

}  // namespace vorlanta::content
