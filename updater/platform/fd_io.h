// Reads and writes on file descriptors that retry interrupted calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlanta::updater::platform {

// The outcome of one read(2): bytes, the end of input (or a failed read, which callers treat
// alike), or no data yet on a non-blocking descriptor.
struct ReadOutcome {
  enum class Kind { data, end, nothing_yet };
  Kind kind;
  std::size_t size;
};

// One read(2) of at most `buffer.size()` bytes; EINTR is retried.
ReadOutcome read_some(int fd, std::span<char> buffer);

// Writes all of `bytes`, waiting while a non-blocking descriptor is full. Returns false when
// the descriptor refuses (closed pipe, closed descriptor); the rest is then dropped.
bool write_all(int fd, std::string_view bytes);

// The whole content of a regular file, or nothing when it cannot be opened or read, is not a
// regular file, or is larger than `max_size` bytes.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_size);

}  // namespace vorlanta::updater::platform
