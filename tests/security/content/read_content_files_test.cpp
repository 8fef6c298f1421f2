// What a content read makes of the stored file on disk: links, containment, file kinds,
// sizes and the bytes it finally serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/operations.h"
#include "content_fixture.h"
#include "json/writer.h"

namespace vorlanta::content::testing {
namespace {

namespace fs = std::filesystem;

class ReadContentFiles : public ContentTest {
 protected:
  static constexpr std::string_view kBytes = "the bytes that the manifest declares";
};

TEST_F(ReadContentFiles, ServesTheWholeFileAsBase64UrlWithItsSize) {
  const json::Value file = add_file("a", "a.bin", "\xfb\xff\xfe hello", "application/octet-stream");
  const Result<json::Value> result = read({file}, "a");
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(json::to_string(*result),
            R"({"contentType":"application/octet-stream","data":"-__-IGhlbGxv","size":9})");
}

TEST_F(ReadContentFiles, LinksAreFollowedInsideTheRootButNeverOutOfIt) {
  write_bytes(data_path() + "/target.bin", kBytes);
  make_directories(root_path() + "/elsewhere");
  write_bytes(root_path() + "/elsewhere/other.bin", kBytes);
  // Files outside the root that match the entry exactly: only containment refuses them.
  make_directories(temp_path() + "/outside");
  write_bytes(temp_path() + "/outside/file.bin", kBytes);
  make_directories(temp_path() + "/rootX");
  write_bytes(temp_path() + "/rootX/file.bin", kBytes);
  make_directories(temp_path() + "/outside/pkg/1.0/data");
  write_bytes(temp_path() + "/outside/pkg/1.0/data/file.bin", kBytes);

  fs::create_symlink("target.bin", data_path() + "/relative.bin");
  fs::create_symlink(data_path() + "/target.bin", data_path() + "/absolute.bin");
  fs::create_symlink("../../../elsewhere/other.bin", data_path() + "/up-and-down.bin");
  fs::create_symlink("relative.bin", data_path() + "/chain.bin");
  fs::create_symlink(temp_path() + "/outside/file.bin", data_path() + "/outside.bin");
  fs::create_symlink("../../../../outside/file.bin", data_path() + "/dotdot-outside.bin");
  fs::create_symlink(temp_path() + "/rootX/file.bin", data_path() + "/sibling.bin");
  fs::create_symlink(root_path() + "/pkg", data_path() + "/a-directory");
  fs::create_symlink("missing.bin", data_path() + "/dangling.bin");
  fs::create_symlink("loop.bin", data_path() + "/loop.bin");
  fs::create_symlink(temp_path() + "/outside/pkg", root_path() + "/linked-pkg");

  struct Case {
    std::string package_id;
    std::string stored_name;
    const char* code;
  };
  const Case cases[] = {
      {"pkg", "relative.bin", "ok"},
      {"pkg", "absolute.bin", "ok"},
      {"pkg", "up-and-down.bin", "ok"},
      {"pkg", "chain.bin", "ok"},
      {"pkg", "outside.bin", "invalid_path"},
      {"pkg", "dotdot-outside.bin", "invalid_path"},
      {"pkg", "sibling.bin", "invalid_path"},
      {"pkg", "a-directory", "invalid_size"},
      {"pkg", "dangling.bin", "missing_file"},
      {"pkg", "loop.bin", "missing_file"},
      {"linked-pkg", "file.bin", "invalid_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package_id + "/" + c.stored_name);
    json::Object payload = manifest({entry("f", "data/" + c.stored_name, kBytes)});
    payload.set("packageId", json::Value(c.package_id));
    const Result<json::Value> result = read(request(sign(payload), "f"));
    EXPECT_EQ(outcome(result), c.code);
    if (result) {
      EXPECT_EQ(served_bytes(result), kBytes);
    }
  }
}

TEST_F(ReadContentFiles, TheFileSystemRootContainsEverything) {
  std::optional<std::string> root;
  json::Object root_payload;
  root_payload.set("contentRoot", json::Value("/"));
  ASSERT_TRUE(initialize_operation(root, json::Value(root_payload)));
  ASSERT_EQ(root, "/");
  // With "/" as the root, the package id names a directory directly below "/": the
  // temporary folder's parent (such as "tmp") serves, with the folder as the version.
  const fs::path temp(temp_path());
  if (temp.parent_path().parent_path() != "/") GTEST_SKIP() << "temporary folder is not two levels below /";
  const std::string package_id = temp.parent_path().filename().string();
  const std::string package_version = temp.filename().string();
  make_directories(temp_path() + "/data");
  write_bytes(temp_path() + "/data/file.bin", kBytes);
  json::Object payload = manifest({entry("f", "data/file.bin", kBytes)});
  payload.set("packageId", json::Value(package_id));
  payload.set("packageVersion", json::Value(package_version));
  LastFileCache cache;
  const Result<json::Value> result = read_content_operation(signer_.keys(), root, cache, request(sign(payload), "f"));
  EXPECT_EQ(served_bytes(result), kBytes);
}

TEST_F(ReadContentFiles, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((data_path() + "/pipe").c_str(), 0644), 0);
  make_directories(data_path() + "/folder");
  struct stat folder {};
  ASSERT_EQ(::stat((data_path() + "/folder").c_str(), &folder), 0);
  const auto folder_size = static_cast<std::uint64_t>(folder.st_size);
  struct Case {
    const char* name;
    json::Value entry;
    const char* code;
  };
  json::Value pipe = entry("p", "data/pipe", "");  // a named pipe has size 0, like the empty file declared
  json::Value directory = entry("d", "data/folder", "");
  directory.as_object()->set("size", json::Value(folder_size));
  json::Value directory_other_size = entry("d", "data/folder", "");
  directory_other_size.as_object()->set("size", json::Value(folder_size + 1));
  const Case cases[] = {
      {"named pipe, no writer: answered at once", pipe, "missing_file"},
      {"directory of the declared size: fails at reading", directory, "missing_file"},
      {"directory of another size: fails at the size", directory_other_size, "invalid_size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read({c.entry}, *c.entry.as_object()->find("logicalPath")->as_string())), c.code);
  }
  if (fs::exists("/dev/null")) {
    fs::create_symlink("/dev/null", data_path() + "/null");
    EXPECT_EQ(outcome(read({entry("n", "data/null", "")}, "n")), "invalid_path");
  }
}

TEST_F(ReadContentFiles, AnEmptyFileIsServedAsAnEmptyString) {
  const Result<json::Value> result = read({add_file("e", "empty", "")}, "e");
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(json::to_string(*result), R"({"contentType":null,"data":"","size":0})");
}

TEST_F(ReadContentFiles, SizeAndContentMustMatchTheEntry) {
  const json::Value file = entry("f", "data/f.bin", kBytes);
  write_bytes(data_path() + "/f.bin", std::string(kBytes) + "!");
  EXPECT_EQ(outcome(read({file}, "f")), "invalid_size");
  write_bytes(data_path() + "/f.bin", kBytes.substr(1));
  EXPECT_EQ(outcome(read({file}, "f")), "invalid_size");
  std::string flipped(kBytes);
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  write_bytes(data_path() + "/f.bin", flipped);
  EXPECT_EQ(outcome(read({file}, "f")), "corrupt_package");
  fs::remove(data_path() + "/f.bin");
  EXPECT_EQ(outcome(read({file}, "f")), "missing_file");
  write_bytes(data_path() + "/f.bin", kBytes);
  EXPECT_EQ(served_bytes(read({file}, "f")), kBytes);
}

// 512 MiB + 1 byte, sparse: refused on its size before anything is read.
TEST_F(ReadContentFiles, AFileAboveTheSizeLimitIsRefusedOnItsSize) {
  constexpr off_t kAboveLimit = 536'870'913;
  const std::string path = data_path() + "/huge.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kAboveLimit), 0);
  ::close(fd);
  json::Value huge = entry("h", "data/huge.bin", "");
  huge.as_object()->set("size", json::Value(static_cast<std::uint64_t>(kAboveLimit)));
  EXPECT_EQ(outcome(read({huge}, "h")), "invalid_size");
}

// Exactly 512 MiB of zeros (sparse on disk) is within the limit: read, hashed and served in
// ranges of at most 16 MiB.
TEST_F(ReadContentFiles, AFileOfExactlyTheSizeLimitIsServed) {
  constexpr off_t kLimit = 536'870'912;
  const std::string path = data_path() + "/limit.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kLimit), 0);
  ::close(fd);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr), 1);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  for (off_t done = 0; done < kLimit; done += static_cast<off_t>(zeros.size())) {
    ASSERT_EQ(EVP_DigestUpdate(hash.get(), zeros.data(), zeros.size()), 1);
  }
  std::array<unsigned char, 32> digest{};
  ASSERT_EQ(EVP_DigestFinal_ex(hash.get(), digest.data(), nullptr), 1);
  std::string hex;
  for (const unsigned char b : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  json::Value limit = entry("l", "data/limit.bin", "");
  limit.as_object()->set("size", json::Value(static_cast<std::uint64_t>(kLimit)));
  limit.as_object()->set("sha256", json::Value(hex));
  const json::Value envelope = sign(manifest({limit}));

  EXPECT_EQ(outcome(read(request(envelope, "l"))), "invalid_range");  // whole file: more than 16 MiB
  const Result<json::Value> last = read(request(envelope, "l", json::Value(std::uint64_t{kLimit - 16'777'216}),
                                                json::Value(std::uint64_t{16'777'216})));
  ASSERT_TRUE(last) << outcome(last);
  EXPECT_EQ(served_bytes(last), std::string(16'777'216, '\0'));
  EXPECT_EQ(*last->as_object()->find("size"), json::Value(static_cast<std::uint64_t>(kLimit)));
}

}  // namespace
}  // namespace vorlanta::content::testing
