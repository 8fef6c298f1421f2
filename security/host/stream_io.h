#pragma once
// Reading and writing the service's standard streams, which the parent may have made
// non-blocking (event-loop runtimes hand their children such pipes). A stream that is not
// ready yet is waited on with poll, not retried in a loop and not taken for a failure.

#include <sys/types.h>

#include <cstddef>

namespace vorlanta::host {

// One read of at most `size` bytes: waits while the descriptor has nothing to give yet and
// retries interrupted calls. Returns what read(2) returns otherwise (-1 with errno set
// when the read, or the wait for it, fails).
ssize_t read_when_ready(int fd, char* data, std::size_t size) noexcept;

// Writes all `size` bytes, waiting while the descriptor cannot take more. False when a
// write fails otherwise (the reader has gone), after which part of the bytes may be written.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

}  // namespace vorlanta::host
