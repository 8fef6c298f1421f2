#pragma once
// Opening a resolved path without trusting that it is still free of links.
//
// A path that realpath() returned had no symbolic link when it was resolved, but any of its
// directories may be replaced by a link before the file is opened, which would let a plain
// open() land outside the content root. Walking the path one component at a time, each
// directory opened relative to its parent with O_NOFOLLOW | O_DIRECTORY, refuses every link
// that appears later, at any depth.

#include <optional>
#include <string>
#include <string_view>

#include "support/unique_fd.h"
#include "support/wiping_allocator.h"

namespace vorlanta::content {

// The directory that holds the last component of an absolute path, and that component.
// For "/" itself the directory is "/" and the name is ".".
struct ParentDirectory {
  UniqueFd directory;
  WipedString name;  // a name from the request: wiped when released
};

// Opens every directory of the absolute, canonical path from "/" down, each without
// following links (the directory descriptors only allow lookups where the platform has a
// flag for that). nullopt when a component is missing, is not a directory or is a link, or
// when path is not absolute or has empty, "." or ".." components.
std::optional<ParentDirectory> open_parent_no_follow(std::string_view path);

}  // namespace vorlanta::content
