#pragma once
// Where a stored file lies: composing its path below the content root from name segments,
// resolving it, and checking that the resolved path stays inside the root.

#include <optional>
#include <string>
#include <string_view>

#include "support/wiping_allocator.h"

namespace vorlanta::content {

// Paths hold texts of the request (package id and version, the entry's path): their storage
// is wiped when it is released.

// content_root / package_id / package_version / entry_path, with "/" between the parts and
// no doubled separator when the root is "/".
WipedString compose_stored_path(std::string_view content_root, std::string_view package_id,
                                std::string_view package_version, std::string_view entry_path);

// The canonical absolute path of path, every symbolic link followed, or nullopt when it
// cannot be resolved (a missing component, a dangling link, a directory that may not be
// searched, an embedded NUL byte).
std::optional<WipedString> resolve_path(std::string_view path);

// Whether the canonical path lies at or below the canonical content_root, compared whole
// component by component: "/rootX" is not below "/root", and everything is below "/".
bool is_within_root(std::string_view content_root, std::string_view path) noexcept;

}  // namespace vorlanta::content
