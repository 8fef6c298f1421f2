#pragma once
// File access for the publisher's tool: whole-file reads with a size cap, and writes that
// never leave a partial file behind and never follow a symbolic link at the target.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "publish/expected.h"
#include "support/wiped_buffer.h"

namespace vorlanta::publish {

// The exact bytes of a regular file of at most max_bytes bytes. The buffer wipes itself,
// so it also serves for key files.
Expected<WipedChars> read_file(const std::string& path, std::size_t max_bytes);

enum class Overwrite { refuse, replace };

// Writes bytes to path with the given mode. Overwrite::refuse creates the file and fails
// if anything (a file, a link) already stands at path; Overwrite::replace writes a
// temporary file beside it and renames it over path, so readers see the old or the new
// file, never a part. Either way a failed write leaves nothing behind.
Checked write_file(const std::string& path, std::string_view bytes, mode_t mode, Overwrite overwrite);

// Writes all of bytes to standard output and flushes it.
Checked write_stdout(std::string_view bytes);

}  // namespace vorlanta::publish
