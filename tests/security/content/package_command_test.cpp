// The publisher's "package" command lays out files that the service then serves: what it
// writes must read back through "read-content" byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "publish/commands.h"
#include "content/name_segment.h"
#include "content/operations.h"
#include "content_fixture.h"
#include "json/reader.h"
#include "publish/file_io.h"
#include "publish/keys.h"

namespace vorlanta::content::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeyId = "publisher";

class PackageCommand : public ::testing::Test {
 public:  // the refusal table prepares its cases through these
  PackageCommand() {
    publish::Expected<envelopes::EvpPkeyPtr> key = publish::generate_key();
    EXPECT_TRUE(key);
    EXPECT_TRUE(publish::write_private_key(**key, key_path(), publish::Overwrite::refuse));
    publish::Expected<std::string> public_key = publish::public_key_text(**key);
    EXPECT_TRUE(public_key);
    keys_ = envelopes::TrustedKeyTable::load("{\"publisher\":\"" + *public_key + "\"}");
    make_directories(source());
  }

  std::string source() const { return temp_.path() + "/source"; }
  std::string root() const { return temp_.path() + "/root"; }
  std::string key_path() const { return temp_.path() + "/key.pem"; }
  std::string out() const { return temp_.path() + "/manifest.json"; }
  std::string data() const { return root() + "/demo/1.0.0/data"; }

  void add_source(const std::string& relative, std::string_view bytes) {
    make_directories(fs::path(source() + "/" + relative).parent_path().string());
    write_bytes(source() + "/" + relative, bytes);
  }

  // Runs the command with the standard options, each of which `changes` may replace; the
  // exit status and what it printed on standard error.
  std::pair<int, std::string> run(const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> options = {
        {"--id", "demo"},        {"--version", "1.0.0"},     {"--source", source()}, {"--content-root", root()},
        {"--key", key_path()},   {"--key-id", std::string(kKeyId)}, {"--out", out()}};
    for (const auto& [name, value] : changes) options[name] = value;
    std::vector<std::string> words;
    for (const auto& [name, value] : options) {
      words.push_back(name);
      words.push_back(value);
    }
    const std::vector<std::string_view> args(words.begin(), words.end());
    ::testing::internal::CaptureStderr();
    const int status = publish::run_package(args);
    return {status, ::testing::internal::GetCapturedStderr()};
  }

  TempDir temp_;
  envelopes::TrustedKeyTable keys_;
};

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(PackageCommand, LaysOutFilesThatReadBackThroughTheService) {
  const std::map<std::string, std::string> files = {
      {"a.txt", "hello"},
      {"sub/copy.txt", "hello"},  // identical bytes and extension: one stored file
      {"img/pic.png", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
      {"sounds/deep/down/jingle.ogg", std::string(70'000, 'o')},
      {"noext", "x"},
      {"strange name +(1).json", "{}"},
      {"empty.txt", ""},
  };
  for (const auto& [path, bytes] : files) add_source(path, bytes);
  const mode_t previous_mask = ::umask(077);
  const auto [status, errors] = run();
  ::umask(previous_mask);
  ASSERT_EQ(status, 0) << errors;
  EXPECT_EQ(errors, "");

  // Layout: content root / id / version / data, one stored file per distinct content.
  std::size_t stored = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(data())) {
    ++stored;
    EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
    EXPECT_TRUE(is_name_segment(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(mode_of(entry.path().string()), 0644u) << entry.path();
  }
  EXPECT_EQ(stored, files.size() - 1);
  for (const std::string& folder : {root() + "/demo", root() + "/demo/1.0.0", data()}) {
    EXPECT_EQ(mode_of(folder), 0755u) << folder;
  }

  publish::Expected<WipedChars> text = publish::read_file(out(), 1 << 24);
  ASSERT_TRUE(text);
  std::optional<json::Value> envelope = json::parse(std::string_view(text->data(), text->size()));
  ASSERT_TRUE(envelope);

  std::optional<std::string> content_root;
  ASSERT_TRUE(initialize_operation(content_root, *json::parse("{\"contentRoot\":\"" + root() + "\"}")));
  LastFileCache cache;
  const std::map<std::string, json::Value> types = {
      {"a.txt", json::Value("text/plain")},        {"sub/copy.txt", json::Value("text/plain")},
      {"img/pic.png", json::Value("image/png")},   {"sounds/deep/down/jingle.ogg", json::Value("audio/ogg")},
      {"noext", json::Value()},                    {"strange name +(1).json", json::Value("application/json")},
      {"empty.txt", json::Value("text/plain")},
  };
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    json::Object request;
    request.set("manifest", *envelope);
    request.set("logicalPath", json::Value(path));
    const Result<json::Value> result = read_content_operation(keys_, content_root, cache, json::Value(request));
    ASSERT_TRUE(result) << outcome(result);
    EXPECT_EQ(served_bytes(result), bytes);
    EXPECT_EQ(*result->as_object()->find("contentType"), types.at(path));
  }

  // Running it again over the same files reuses what is stored.
  const auto [again, again_errors] = run();
  EXPECT_EQ(again, 0) << again_errors;
}

TEST_F(PackageCommand, RefusesWhatTheServiceWouldRefuse) {
  add_source("a.txt", "hello");
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    std::function<void(PackageCommand&)> prepare;
    const char* message_part;
  };
  const Case cases[] = {
      {"id that is not a name segment", {{"--id", ".."}}, nullptr, "--id '..' is not a name segment"},
      {"id with a slash", {{"--id", "a/b"}}, nullptr, "--id 'a/b' is not a name segment"},
      {"version with a space", {{"--version", "1 0"}}, nullptr, "--version '1 0' is not a name segment"},
      {"version of 181 bytes", {{"--version", std::string(181, 'v')}}, nullptr, "is not a name segment"},
      {"empty folder",
       {{"--source", temp_.path() + "/empty"}},
       [](PackageCommand& t) { make_directories(t.temp_.path() + "/empty"); },
       "holds no files"},
      {"source is not a folder", {{"--source", temp_.path() + "/key.pem"}}, nullptr, "is not a folder"},
      {"a symbolic link in the folder",
       {},
       [](PackageCommand& t) { fs::create_symlink("a.txt", t.source() + "/link.txt"); },
       "is a symbolic link"},
      {"a named pipe in the folder",
       {},
       [](PackageCommand& t) { ::mkfifo((t.source() + "/pipe").c_str(), 0644); },
       "is not a regular file"},
      {"a file above 512 MiB",
       {},
       [](PackageCommand& t) {
         const int fd = ::open((t.source() + "/huge.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         EXPECT_EQ(::ftruncate(fd, 536'870'913), 0);
         ::close(fd);
       },
       "is larger than 512 MiB"},
      {"a different file already stored under the name",
       {},
       [](PackageCommand& t) {
         make_directories(t.data());
         write_bytes(t.data() + "/" + sha256_hex_of("hello") + ".txt", "HELLO");
       },
       "refusing to overwrite"},
      {"no key", {{"--key", temp_.path() + "/absent.pem"}}, nullptr, "absent.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*this);
    const auto [status, errors] = run(c.changes);
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find(c.message_part), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(fs::exists(out()));
    // Undo the preparation so that the next case meets only its own fault.
    std::error_code ignored;
    fs::remove(source() + "/link.txt", ignored);
    fs::remove(source() + "/pipe", ignored);
    fs::remove(source() + "/huge.bin", ignored);
  }
  // The stored file with other bytes was left as it was.
  EXPECT_EQ(fs::file_size(data() + "/" + sha256_hex_of("hello") + ".txt"), 5u);
  std::ifstream kept(data() + "/" + sha256_hex_of("hello") + ".txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "HELLO");
}

}  // namespace
}  // namespace vorlanta::content::testing
