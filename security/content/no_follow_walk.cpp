#include "content/no_follow_walk.h"

#include <fcntl.h>

namespace vorlanta::content {

namespace {

// A descriptor that is only used to look names up needs no read permission on the
// directory, as path resolution itself needs none.
#if defined(O_PATH)
constexpr int kLookupOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kLookupOnly = O_SEARCH;
#else
constexpr int kLookupOnly = O_RDONLY;
#endif

constexpr int kDirectoryFlags = kLookupOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_plain_component(std::string_view name) noexcept { return !name.empty() && name != "." && name != ".."; }

}  // namespace

std::optional<ParentDirectory> open_parent_no_follow(std::string_view path) {
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
  UniqueFd directory(::open("/", kDirectoryFlags));
  if (!directory.valid()) return std::nullopt;
  if (path == "/") return ParentDirectory{std::move(directory), WipedString(".")};

  std::string_view rest = path.substr(1);
  WipedString component;
  for (;;) {
    const std::size_t slash = rest.find('/');
    component.assign(rest.substr(0, slash));
    if (!is_plain_component(component)) return std::nullopt;
    if (slash == std::string_view::npos) return ParentDirectory{std::move(directory), std::move(component)};
    UniqueFd next(::openat(directory.get(), component.c_str(), kDirectoryFlags));
    if (!next.valid()) return std::nullopt;
    directory = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace vorlanta::content
