#include "publish/package_store.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "content/name_segment.h"
#include "envelopes/openssl_ptr.h"
#include "publish/content_types.h"
#include "publish/file_io.h"
#include "support/unique_fd.h"

namespace vorlanta::publish {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr std::size_t kChunkBytes = 1 << 20;

std::string describe(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

// Makes sure a folder stands at path. A new one gets exactly kFolderMode, whatever the
// umask; an existing one is left as it is. follow_links: whether a link to a folder counts.
Checked ensure_folder(const std::string& path, bool follow_links) {
  struct stat status {};
  const int found = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (found == 0) {
    if (S_ISDIR(status.st_mode)) return Done{};
    return fail("'" + path + "' exists and is not a folder");
  }
  if (errno != ENOENT) return fail(describe("cannot reach", path, errno));
  if (::mkdir(path.c_str(), kFolderMode) != 0) {
    // Someone else made it in between: it is theirs, and left as it is.
    if (errno == EEXIST) return ensure_folder(path, follow_links);
    return fail(describe("cannot create", path, errno));
  }
  if (::chmod(path.c_str(), kFolderMode) != 0) return fail(describe("cannot set the mode of", path, errno));
  return Done{};
}

struct Digest {
  std::uint64_t size = 0;
  std::string sha256;
};

std::string lowercase_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads from until its end, hashing and (when to is open) copying; at most
// kMaxPackageFileBytes. name is for messages.
Expected<Digest> copy_and_hash(int from, int to, const std::string& name) {
  const envelopes::EvpMdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return fail("cannot compute SHA-256");
  }
  std::vector<unsigned char> chunk(kChunkBytes);
  Digest digest;
  for (;;) {
    const ssize_t got = ::read(from, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(describe("cannot read", name, errno));
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    digest.size += count;
    if (digest.size > kMaxPackageFileBytes) return fail("'" + name + "' is larger than 512 MiB (536870912 bytes)");
    if (EVP_DigestUpdate(context.get(), chunk.data(), count) != 1) {
      ERR_clear_error();
      return fail("cannot compute SHA-256");
    }
    if (to >= 0 && !write_all(to, chunk.data(), count)) return fail(describe("cannot write a copy of", name, errno));
  }
  std::array<unsigned char, 32> sha256{};
  if (EVP_DigestFinal_ex(context.get(), sha256.data(), nullptr) != 1) {
    ERR_clear_error();
    return fail("cannot compute SHA-256");
  }
  digest.sha256 = lowercase_hex(sha256);
  return digest;
}

// The SHA-256 and its extension, when the extension keeps the name a name segment.
std::string stored_name(const std::string& sha256, std::string_view file_name) {
  std::string name = sha256 + std::string(extension_of(file_name));
  return content::is_name_segment(name) ? name : sha256;
}

// A regular file already stored under that name: the same bytes are fine, others are not.
Checked check_existing(const std::string& path, const Digest& expected) {
  UniqueFd existing(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!existing.valid() || ::fstat(existing.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return fail("refusing to replace '" + path + "': it is not a regular file");
  }
  Expected<Digest> found = copy_and_hash(existing.get(), -1, path);
  if (!found || found->size != expected.size || found->sha256 != expected.sha256) {
    return fail("refusing to overwrite '" + path + "': it holds other bytes than the file to store");
  }
  return Done{};
}

// Removes the temporary copy on every path out of store_file that does not publish it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

Expected<std::string> make_data_folder(const std::string& content_root, std::string_view package_id,
                                       std::string_view package_version) {
  // The content root with its ancestors, like mkdir -p.
  for (std::size_t slash = content_root.find('/', 1); ; slash = content_root.find('/', slash + 1)) {
    const std::string prefix = content_root.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/') {
      if (Checked made = ensure_folder(prefix, true); !made) return fail(made.message());
    }
    if (slash == std::string::npos) break;
  }
  std::string folder = content_root;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") folder.clear();  // no doubled separator below the file-system root
  for (const std::string_view part : {package_id, package_version, std::string_view("data")}) {
    folder += "/";
    folder += part;
    if (Checked made = ensure_folder(folder, false); !made) return fail(made.message());
  }
  return folder;
}

Expected<StoredFile> store_file(const SourceFile& source, const std::string& data_folder) {
  UniqueFd from(::open(source.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!from.valid()) return fail(describe("cannot open", source.path, errno));
  struct stat status {};
  if (::fstat(from.get(), &status) != 0) return fail(describe("cannot read", source.path, errno));
  if (!S_ISREG(status.st_mode)) return fail("'" + source.path + "' is not a regular file");

  std::string pattern = data_folder + "/.incoming-XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  UniqueFd to(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!to.valid()) return fail(describe("cannot create a file in", data_folder, errno));
  const TemporaryFile temp(temp_name.data());

  Expected<Digest> digest = copy_and_hash(from.get(), to.get(), source.path);
  if (!digest) return fail(digest.message());
  if (::fchmod(to.get(), kFileMode) != 0 || ::fsync(to.get()) != 0 || !to.close()) {
    return fail(describe("cannot write", temp.path(), errno));
  }

  StoredFile stored{stored_name(digest->sha256, source.file_name), digest->size, digest->sha256};
  const std::string target = data_folder + "/" + stored.name;
  // link() never replaces: an existing name is checked instead.
  if (::link(temp.path().c_str(), target.c_str()) != 0) {
    if (errno != EEXIST) return fail(describe("cannot create", target, errno));
    if (Checked same = check_existing(target, *digest); !same) return fail(same.message());
  }
  return stored;
}

}  // namespace vorlanta::publish
