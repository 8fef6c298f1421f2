// "initialize" and "read-content" through the built service, with a package laid out and
// signed by `vorlanta-publish package`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ReadContentThroughService : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "media");
    write_file(source() / "questions.json", R"({"q":"Which planet is red?","a":"Mars"})");
    big = std::string(100'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    write_file(source() / "media" / "theme.ogg", big);
    manifest = publish_package(source(), root());
  }

  fs::path source() const { return scratch.path() / "source"; }
  fs::path root() const { return scratch.path() / "root"; }
  json read(const std::string& logical_path, std::uint64_t start, std::uint64_t length) const {
    return {{"manifest", manifest}, {"logicalPath", logical_path}, {"start", start}, {"length", length}};
  }

  TempDir scratch;
  std::string big;
  json manifest;
};

TEST_F(ReadContentThroughService, ServesVerifiedRangesAndKeepsTheLastFile) {
  ChildProcess service({kTestService});
  auto call = [&service](const std::string& line) {
    EXPECT_TRUE(service.send(line));
    return json::parse(service.read_line().value_or("null"));
  };

  // Before "initialize" a file that is not cached cannot be read.
  EXPECT_EQ(call(request(1, "read-content", read("questions.json", 0, 5)))["error"]["code"], "not_initialized");
  EXPECT_EQ(call(request(2, "initialize", {{"contentRoot", root().string() + "/./"}})),
            json({{"id", 2}, {"ok", true}, {"result", json::object()}}));

  const json small = call(request(3, "read-content", {{"manifest", manifest}, {"logicalPath", "questions.json"}}));
  ASSERT_EQ(small["ok"], true) << small.dump();
  EXPECT_EQ(decode_base64url_text(small["result"]["data"]), read_file(source() / "questions.json"));
  EXPECT_EQ(small["result"]["contentType"], "application/json");

  // The large file in ranges; after the first read it is served from memory, even once the
  // stored file is gone.
  std::string served;
  for (std::uint64_t start = 0; start < big.size(); start += 30'000) {
    const json part = call(request(4, "read-content", read("media/theme.ogg", start, std::min<std::uint64_t>(30'000, big.size() - start))));
    ASSERT_EQ(part["ok"], true) << part.dump();
    EXPECT_EQ(part["result"]["size"], big.size());
    served += decode_base64url_text(part["result"]["data"]);
    if (start == 0) {
      for (const fs::directory_entry& stored : fs::directory_iterator(root() / "quiz" / "1.0.0" / "data")) {
        if (stored.file_size() == big.size()) fs::remove(stored.path());
      }
    }
  }
  EXPECT_EQ(served, big);
  EXPECT_EQ(call(request(5, "read-content", read("media/theme.ogg", big.size(), 1)))["error"]["code"], "invalid_range");
  EXPECT_EQ(call(request(6, "read-content", read("nothing.txt", 0, 1)))["error"]["code"], "invalid_file");

  service.close_stdin();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(service.read_all_stderr(), "");
}

}  // namespace
}  // namespace vorlanta::testing
