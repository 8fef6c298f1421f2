/*
 * Builds a small package in a temporary folder, and the manifest text that describes it, from one
 * table of files. The manifest is worked out from the bytes in the table, while the folder is
 * filled according to each row's Stored value, so chosen files disagree with what is declared for
 * them. Text and folder are each made once, on first request and in either order. The folder is
 * removed at normal exit.
 */
#include "sample_package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "config/build_config.h"
#include "json/value.h"
#include "json/writer.h"

namespace vorlanta::fuzzing {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "fuzz fixture: %s\n", what);
  std::abort();
}

// What lies on disk for an entry, against what its entry declares.
enum class Stored { as_declared, altered, missing, one_byte_more, link, link_outside, folder };

// The bytes are what the manifest declares; stored alone decides what reaches the disk. The names
// are views, so they must refer to text that lives as long as the table.
struct SampleFile {
  std::string_view logical_path;
  std::string_view stored_name;
  std::string bytes;
  std::optional<std::string_view> content_type;
  Stored stored;
};

// Makes 208 bytes: the 8-byte PNG signature and 200 more. As 37 is odd, those 200 all differ, and
// they include a NUL (i = 0) and bytes above 0x7F.
std::string logo_bytes() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xff));
  return bytes;
}

const std::vector<SampleFile>& sample_files() {
  // Rows are tied to kSampleLogicalPaths by index, so reordering either side changes which logical
  // path meets which condition on disk.
  static const std::vector<SampleFile> files = {
      {kSampleLogicalPaths[0], "questions.json", R"({"questions":[{"q":"2+2?","a":["3","4"],"right":1}]})",
       "application/json", Stored::as_declared},
      {kSampleLogicalPaths[1], "logo.png", logo_bytes(), "image/png", Stored::as_declared},
      {kSampleLogicalPaths[2], "empty.txt", "", std::nullopt, Stored::as_declared},
      {kSampleLogicalPaths[3], "tampered.txt", "the declared bytes\n", "text/plain", Stored::altered},
      {kSampleLogicalPaths[4], "missing.ogg", "OggS", "audio/ogg", Stored::missing},
      {kSampleLogicalPaths[5], "wrong-size.txt", "twelve bytes", "text/plain", Stored::one_byte_more},
      {kSampleLogicalPaths[6], "link.txt", "linked\n", "text/plain", Stored::link},
      {kSampleLogicalPaths[7], "escape.txt", "outside\n", "text/plain", Stored::link_outside},
      {kSampleLogicalPaths[8], "folder", "", std::nullopt, Stored::folder},
  };
  return files;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  std::size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest.data(), &length) != 1) {
    give_up("cannot compute SHA-256");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xf]);
  }
  return text;
}

std::string make_manifest_text() {
  json::Array entries;
  for (const SampleFile& file : sample_files()) {
    json::Object entry;
    entry.set("logicalPath", json::Value(file.logical_path));
    entry.set("path", json::Value("data/" + std::string(file.stored_name)));
    // Size and digest come from the table, never from disk, so even the missing file has a full
    // entry. "twelve bytes" is declared as 12 while 13 are stored.
    entry.set("size", json::Value(static_cast<std::uint64_t>(file.bytes.size())));
    entry.set("sha256", json::Value(sha256_hex(file.bytes)));
    if (file.content_type) entry.set("contentType", json::Value(*file.content_type));
    entries.emplace_back(std::move(entry));
  }
  json::Object manifest;
  manifest.set("type", json::Value("package"));
  manifest.set("version", json::Value(std::uint64_t{1}));
  manifest.set("issuer", json::Value(config::issuer));
  manifest.set("audience", json::Value("vorlanta-desktop-package"));
  manifest.set("packageId", json::Value(kSamplePackageId));
  manifest.set("packageVersion", json::Value(kSamplePackageVersion));
  manifest.set("files", json::Value(std::move(entries)));
  return json::to_string(json::Value(std::move(manifest)));
}

void write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) give_up("cannot create a sample file");
  // A short write counts as failure, as there is no retry loop. For empty bytes the expected count
  // is 0, so an empty file passes.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written) give_up("cannot write a sample file");
}

std::string& root_storage() {
  static std::string root;
  return root;
}

void remove_temporary_folder() {
  std::error_code ignored;
  // The parent is the folder mkdtemp made, so outside.txt, which lies beside root, goes too. The
  // error_code form keeps a failed removal from throwing inside an exit handler.
  fs::remove_all(fs::path(root_storage()).parent_path(), ignored);
}

std::string make_content_root() {
  std::string pattern = (fs::temp_directory_path() / "vorlanta-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern must be a writable string and
  // afterwards holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) give_up("cannot make a temporary folder");
  // Resolves links in the temporary path itself, as with /tmp on macOS, so that the sample links
  // are the only ones below or on the way to root. canonical needs an existing path, hence "root"
  // is appended afterwards.
  const fs::path root = fs::canonical(pattern) / "root";
  const fs::path data = root / kSamplePackageId / kSamplePackageVersion / "data";
  std::error_code error;
  fs::create_directories(data, error);
  if (error) give_up("cannot make the sample package's folders");
  for (const SampleFile& file : sample_files()) {
    const fs::path stored = data / file.stored_name;
    switch (file.stored) {
      case Stored::as_declared:
        write_file(stored, file.bytes);
        break;
      case Stored::altered: {
        std::string altered = file.bytes;
        // Flips the lowest bit of the first byte, here 't' to 'u'. The size stays as declared, so
        // only the digest shows the change. The row must not be empty.
        altered[0] = static_cast<char>(altered[0] ^ 1);
        write_file(stored, altered);
        break;
      }
      case Stored::missing:
        break;
      case Stored::one_byte_more:
        write_file(stored, file.bytes + "!");
        break;
      case Stored::link:
        write_file(data / "link-target.txt", file.bytes);
        // A relative target is resolved from the link's own folder, so this link stays within
        // data; the one to outside.txt leads out of root.
        fs::create_symlink("link-target.txt", stored, error);
        if (error) give_up("cannot make the sample link");
        break;
      case Stored::link_outside: {
        const fs::path outside = root.parent_path() / "outside.txt";
        write_file(outside, file.bytes);
        fs::create_symlink(outside, stored, error);
        if (error) give_up("cannot make the sample link");
        break;
      }
      case Stored::folder:
        fs::create_directory(stored, error);
        if (error) give_up("cannot make the sample folder");
        break;
    }
  }
  return root.string();
}

}  // namespace

const std::string& sample_manifest_text() {
  static const std::string text = make_manifest_text();
  return text;
}

const std::string& sample_content_root() {
  std::string& root = root_storage();
  // An empty string means the folder is not made yet; make_content_root never returns one.
  if (root.empty()) {
    root = make_content_root();
    // Registered after the string in root_storage was constructed. Exit runs in reverse order, so
    // the handler still finds the string alive.
    std::atexit(remove_temporary_folder);
  }
  return root;
}

}  // namespace vorlanta::fuzzing
