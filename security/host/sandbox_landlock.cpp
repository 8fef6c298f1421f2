// Linux: confinement with Landlock, through its raw system calls (the C library has no
// wrappers for them).
//
// The ruleset handles every file-system access right that the running kernel knows, so each
// of them is refused unless a rule allows it; the one rule allows reading files and
// listing directories beneath the content root. A kernel without Landlock (or with it
// disabled) answers the first call with an error, and the process goes on unconfined.

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "support/unique_fd.h"
#include "host/sandbox.h"

// Rights of later kernels than the headers may describe; the values are the kernel's ABI.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// LeakSanitizer, in the sanitizer builds that the tests use, lists the process's threads
// under /proc/self when the process exits, and fails without that.
#if defined(__SANITIZE_ADDRESS__)
#define VORLANTA_LEAK_CHECKER_READS_PROC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VORLANTA_LEAK_CHECKER_READS_PROC 1
#endif
#endif

namespace vorlanta::host {

namespace {

constexpr std::uint64_t kRightsOfAbi1 =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

constexpr std::uint64_t kAllowedBelowRoot = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The file-system rights that a kernel of the given Landlock ABI version knows. A ruleset
// that names a right the kernel does not know is refused as a whole.
std::uint64_t rights_known_to(long abi) noexcept {
  std::uint64_t rights = kRightsOfAbi1;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

// Allows `rights` beneath the directory at path.
bool allow_beneath(int ruleset, const char* path, std::uint64_t rights) noexcept {
  // O_PATH: the rule names the directory; the descriptor itself needs no right to read it.
  const UniqueFd directory(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return false;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = directory.get();
  return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
}

long landlock_abi_version() noexcept {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

}  // namespace

bool confine_to_content_root(const std::string& content_root) noexcept {
  const long abi = landlock_abi_version();
  if (abi < 1) return false;  // no Landlock in this kernel, or it is disabled

  landlock_ruleset_attr ruleset_attributes{};
  ruleset_attributes.handled_access_fs = rights_known_to(abi);
  const UniqueFd ruleset(static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, &ruleset_attributes, sizeof ruleset_attributes, 0U)));
  if (!ruleset.valid()) return false;

  if (!allow_beneath(ruleset.get(), content_root.c_str(), kAllowedBelowRoot)) return false;
#if defined(VORLANTA_LEAK_CHECKER_READS_PROC)
  if (!allow_beneath(ruleset.get(), "/proc/self", kAllowedBelowRoot)) return false;
#endif

  // Required of an unprivileged process, and keeps a later exec from gaining privileges.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) return false;
  return ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0U) == 0;
}

}  // namespace vorlanta::host
