#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "content/operations.h"
#include "content_fixture.h"
#include "json/reader.h"

namespace vorlanta::content {
namespace {

using testing::make_directories;
using testing::outcome;
using testing::TempDir;
using testing::write_bytes;

json::Value root_payload(std::string_view root) {
  json::Object payload;
  payload.set("contentRoot", json::Value(root));
  return json::Value(std::move(payload));
}

json::Value parsed(std::string_view text) { return *json::parse(text); }

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the file-creation mask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(Initialize, RefusesParametersInOrder) {
  const std::string too_long = "/" + std::string(19'999, 'a');
  struct Case {
    const char* name;
    json::Value payload;
    const char* code;
  };
  const Case cases[] = {
      {"no payload", json::Value(), "invalid_input"},
      {"payload is an array", parsed(R"(["/tmp"])"), "invalid_input"},
      {"payload is a string", parsed(R"("/tmp")"), "invalid_input"},
      {"no contentRoot", parsed(R"({"root":"/tmp"})"), "invalid_input"},
      {"contentRoot null", parsed(R"({"contentRoot":null})"), "invalid_input"},
      {"contentRoot a number", parsed(R"({"contentRoot":5})"), "invalid_input"},
      {"contentRoot empty", root_payload(""), "invalid_input"},
      {"contentRoot of 20000 bytes", root_payload(too_long), "invalid_input"},
      {"relative", root_payload("relative/dir"), "invalid_root"},
      {"home shorthand", root_payload("~/games"), "invalid_root"},
      {"leading space", root_payload(" /tmp"), "invalid_root"},
      {"NUL byte", root_payload(std::string_view("/tmp/a\0b", 8)), "storage_error"},
      {"component longer than a file name", root_payload("/tmp/" + std::string(300, 'n')), "storage_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> root;
    EXPECT_EQ(outcome(initialize_operation(root, c.payload)), c.code);
    EXPECT_FALSE(root.has_value());
  }
}

TEST(Initialize, StoresTheCanonicalPath) {
  TempDir temp;
  const std::string& t = temp.path();
  make_directories(t + "/real/inside");
  make_directories(t + "/a/b");
  std::filesystem::create_directory_symlink(t + "/real", t + "/link");
  struct Case {
    std::string name;
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"existing directory", t + "/real", t + "/real"},
      {"trailing and doubled separators", t + "//real///inside/", t + "/real/inside"},
      {"through a symbolic link", t + "/link/inside", t + "/real/inside"},
      {"the link itself", t + "/link", t + "/real"},
      {"dot-dot after a plain directory", t + "/a/b/../c/", t + "/a/c"},
      {"three missing levels", t + "/x/y/z", t + "/x/y/z"},
      {"the file-system root", "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> root;
    ASSERT_EQ(outcome(initialize_operation(root, root_payload(c.text))), "ok");
    EXPECT_EQ(root, c.stored);
    EXPECT_TRUE(std::filesystem::is_directory(c.stored));
  }
}

TEST(Initialize, AnswersAnEmptyObject) {
  TempDir temp;
  std::optional<std::string> root;
  const Result<json::Value> result = initialize_operation(root, root_payload(temp.path()));
  ASSERT_TRUE(result);
  ASSERT_NE(result->as_object(), nullptr);
  EXPECT_TRUE(result->as_object()->empty());
}

TEST(Initialize, RefusesAPathThroughSomethingThatIsNotADirectory) {
  TempDir temp;
  const std::string& t = temp.path();
  write_bytes(t + "/file", "x");
  std::filesystem::create_symlink(t + "/absent", t + "/dangling");
  for (const std::string& text : {t + "/file", t + "/file/below", t + "/dangling", t + "/dangling/below"}) {
    SCOPED_TRACE(text);
    std::optional<std::string> root;
    EXPECT_EQ(outcome(initialize_operation(root, root_payload(text))), "storage_error");
    EXPECT_FALSE(root.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(t + "/absent"));
}

TEST(Initialize, NewDirectoriesFollowTheCreationMaskAndExistingOnesStayUntouched) {
  TempDir temp;
  const std::string& t = temp.path();
  make_directories(t + "/kept");
  ::chmod((t + "/kept").c_str(), 0700);
  {
    const ScopedUmask mask(027);
    std::optional<std::string> root;
    ASSERT_EQ(outcome(initialize_operation(root, root_payload(t + "/kept/new/deeper"))), "ok");
  }
  EXPECT_EQ(mode_of(t + "/kept"), 0700u);
  EXPECT_EQ(mode_of(t + "/kept/new"), 0750u);
  EXPECT_EQ(mode_of(t + "/kept/new/deeper"), 0750u);
}

TEST(Initialize, SucceedsOnceAndThenRefusesWhateverItIsGiven) {
  TempDir temp;
  std::optional<std::string> root;
  ASSERT_EQ(outcome(initialize_operation(root, root_payload("relative"))), "invalid_root");
  ASSERT_EQ(outcome(initialize_operation(root, root_payload(temp.path()))), "ok");
  const json::Value later[] = {root_payload(temp.path()), root_payload(temp.path() + "/other"), json::Value(),
                               parsed("[1,2]"), root_payload("relative")};
  for (const json::Value& payload : later) {
    EXPECT_EQ(outcome(initialize_operation(root, payload)), "already_initialized");
    EXPECT_EQ(root, temp.path());
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/other"));
}

}  // namespace
}  // namespace vorlanta::content
