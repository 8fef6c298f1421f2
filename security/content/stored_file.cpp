#include "content/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <span>
#include <utility>

#include "content/no_follow_walk.h"
#include "content/sha256_hex.h"
#include "content/stored_location.h"
#include "support/unique_fd.h"

namespace vorlanta::content {

namespace {

// O_NONBLOCK: should a named pipe take the place of the file after its status was taken,
// opening it must not wait for a writer.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

Status check_size(std::uint64_t stored_size, std::optional<std::uint64_t> declared_size) {
  if (stored_size > kMaxStoredFileBytes) return ErrorCode::invalid_size;
  if (!declared_size) return ErrorCode::invalid_size;
  if (*declared_size != stored_size) return ErrorCode::invalid_size;
  return Done{};
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && S_ISREG(b.st_mode);
}

// Reads exactly buffer.size() bytes and then expects the end of the file.
bool read_exactly(int fd, std::span<unsigned char> buffer) noexcept {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file ended early
    done += static_cast<std::size_t>(n);
  }
  unsigned char extra = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;  // a further byte means the file grew since its status was taken
  }
}

}  // namespace

Result<WipedBytes> read_stored_file(std::string_view content_root, const PackageIdentity& package,
                                    std::string_view entry_path, std::optional<std::uint64_t> declared_size) {
  const std::optional<WipedString> resolved = resolve_path(
      compose_stored_path(content_root, package.package_id, package.package_version, entry_path));
  if (!resolved) return ErrorCode::missing_file;
  if (!is_within_root(content_root, *resolved)) return ErrorCode::invalid_path;

  const std::optional<ParentDirectory> parent = open_parent_no_follow(*resolved);
  if (!parent) return ErrorCode::missing_file;
  struct stat status {};
  if (::fstatat(parent->directory.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrorCode::missing_file;
  }

  // A link where the resolved path had none: the tree changed since it was resolved.
  if (S_ISLNK(status.st_mode) || status.st_size < 0) return ErrorCode::missing_file;
  const Status size_ok = check_size(static_cast<std::uint64_t>(status.st_size), declared_size);
  if (!size_ok) return size_ok.error();

  if (!S_ISREG(status.st_mode)) return ErrorCode::missing_file;
  const UniqueFd file(::openat(parent->directory.get(), parent->name.c_str(), kFileFlags));
  if (!file.valid()) return ErrorCode::missing_file;
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || !same_file(status, opened)) return ErrorCode::missing_file;

  WipedBytes bytes;
  try {
    bytes.resize(static_cast<std::size_t>(status.st_size));  // no zero-fill: the read overwrites it
  } catch (const std::bad_alloc&) {
    return ErrorCode::missing_file;
  }
  if (!read_exactly(file.get(), bytes)) return ErrorCode::missing_file;
  return Result<WipedBytes>(std::move(bytes));
}

Status check_integrity(std::span<const unsigned char> bytes, std::string_view declared_sha256) {
  const std::optional<std::string> digest = sha256_hex(bytes);
  if (!digest) return ErrorCode::crypto_error;
  if (*digest != declared_sha256) return ErrorCode::corrupt_package;
  return Done{};
}

}  // namespace vorlanta::content
