#include "publish/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/unique_fd.h"

namespace vorlanta::publish {
namespace {

std::string describe(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

// Writes everything, retrying short writes and EINTR; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Fills fd with bytes, sets its mode (umask may have narrowed it, and mkstemp makes 0600)
// and makes the content durable before the name that points at it is final.
Checked fill(UniqueFd& fd, const std::string& path, std::string_view bytes, mode_t mode) {
  if (!write_all(fd.get(), bytes)) return fail(describe("cannot write", path, errno));
  if (::fchmod(fd.get(), mode) != 0) return fail(describe("cannot set the mode of", path, errno));
  if (::fsync(fd.get()) != 0) return fail(describe("cannot write", path, errno));
  if (!fd.close()) return fail(describe("cannot write", path, errno));
  return Done{};
}

Checked create_exclusive(const std::string& path, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) {
    if (errno == EEXIST) return fail("refusing to overwrite '" + path + "' (use --force to replace it)");
    return fail(describe("cannot create", path, errno));
  }
  Checked filled = fill(fd, path, bytes, mode);
  if (!filled) ::unlink(path.c_str());
  return filled;
}

Checked replace_atomically(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  // mkstemp creates the file with O_EXCL and mode 0600, so no one else can have opened it.
  UniqueFd fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!fd.valid()) return fail(describe("cannot create a temporary file beside", path, errno));
  const std::string temp_path(temp_name.data());
  Checked filled = fill(fd, temp_path, bytes, mode);
  if (!filled) {
    ::unlink(temp_path.c_str());
    return filled;
  }
  // rename replaces the name itself: a symbolic link at path is replaced, not followed.
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_path.c_str());
    return fail(describe("cannot replace", path, error));
  }
  return Done{};
}

}  // namespace

Expected<WipedChars> read_file(const std::string& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return fail(describe("cannot open", path, errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(describe("cannot read", path, errno));
  if (!S_ISREG(status.st_mode)) return fail("'" + path + "' is not a regular file");
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    return fail("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
  }
  WipedChars bytes;
  // One byte more than the cap lets a file that grew since fstat show as too large.
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > max_bytes) return fail("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
      bytes.resize(used + 4096);
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(describe("cannot read", path, errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > max_bytes) return fail("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
  bytes.resize(used);
  return bytes;
}

Checked write_file(const std::string& path, std::string_view bytes, mode_t mode, Overwrite overwrite) {
  return overwrite == Overwrite::refuse ? create_exclusive(path, bytes, mode) : replace_atomically(path, bytes, mode);
}

Checked write_stdout(std::string_view bytes) {
  if (!write_all(STDOUT_FILENO, bytes))
    return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
  return Done{};
}

}  // namespace vorlanta::publish
