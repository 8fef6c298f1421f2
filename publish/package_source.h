#pragma once
// The files of a package as the publisher's source folder holds them.

#include <cstdint>
#include <string>
#include <vector>

#include "publish/expected.h"

namespace vorlanta::publish {

inline constexpr std::uint64_t kMaxPackageFileBytes = 536'870'912;  // what the service serves at most
inline constexpr std::size_t kMaxLogicalPathBytes = 19'999;          // what a request can ask for

struct SourceFile {
  std::string path;          // where it lies in the source folder
  std::string logical_path;  // relative to the folder, components joined by "/"
  std::string file_name;     // its last component
};

// Every regular file below source_dir, at any depth, in byte order of the logical paths.
// Refused, with a message that names the path: a symbolic link or anything else that is
// neither a folder nor a regular file, a file above 512 MiB, a logical path above 19,999
// bytes or not UTF-8, an unreadable folder, and a folder without any file.
Expected<std::vector<SourceFile>> list_source_files(const std::string& source_dir);

}  // namespace vorlanta::publish
