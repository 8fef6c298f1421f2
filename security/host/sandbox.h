#pragma once
// Confinement of the service process once it knows its content root.
//
// After "initialize" the service needs nothing from the file system but reading the stored
// files below its content root: it writes only to its standard output, which is already
// open. Confining it to exactly that means a fault in its own path checks, or a race that
// beats them, still cannot reach a file elsewhere or change anything on disk.

#include <string>

namespace vorlanta::host {

// Restricts the calling process, irreversibly and for the rest of its life, so that from
// now on it can open files for reading and list directories only below content_root (an
// existing directory), and can write, truncate, create, rename, link, remove or execute
// nothing anywhere. Descriptors that are already open keep working. Where the platform
// offers no such confinement, or any step of it fails, the process goes on unconfined and
// unchanged: callers treat both outcomes alike. Answers true when the process is now
// confined.
bool confine_to_content_root(const std::string& content_root) noexcept;

}  // namespace vorlanta::host
