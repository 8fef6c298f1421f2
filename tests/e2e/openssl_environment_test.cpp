// The service's answers depend on its requests and its build alone: OpenSSL's configuration
// file and the variables that point OpenSSL elsewhere change nothing, and no file they name
// is opened.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sets environment variables for the programs started while it lives (ChildProcess hands
// its own environment on) and removes them again.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : variables_) ::unsetenv(name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// A configuration that, if read, leaves OpenSSL with the null provider alone (no algorithm
// at all) and asks for a provider module from OPENSSL_MODULES.
constexpr const char* kHostileConfiguration = R"(openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
null = null_sect
hostile = hostile_sect
[null_sect]
activate = 1
[hostile_sect]
module = hostile.so
activate = 1
)";

class OpenSslEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source());
    write_file(source() / "questions.json", R"({"q":"Which planet is red?","a":"Mars"})");
    const json manifest = publish_package(source(), root());
    const json release = sign("release", payload_for("release", {{"releaseVersion", "2.4.0"}}).dump(), scratch);
    json tampered = release;
    std::string signature = tampered["signature"];
    signature[0] = signature[0] == 'A' ? 'B' : 'A';
    tampered["signature"] = signature;
    lines = {
        request(1, "verify", {{"type", "release"}, {"envelope", release}}),
        request(2, "verify", {{"type", "release"}, {"envelope", tampered}}),
        request(3, "initialize", {{"contentRoot", root().string()}}),
        request(4, "read-content", {{"manifest", manifest}, {"logicalPath", "questions.json"}}),
        request(5, "verify", {{"type", "release"}, {"envelope", release}}),
    };
    fs::create_directories(modules());
    write_file(modules() / "hostile.so", "not a library");
  }

  fs::path source() const { return scratch.path() / "source"; }
  fs::path root() const { return scratch.path() / "root"; }
  fs::path modules() const { return scratch.path() / "modules"; }

  // Each line's response, answered one after the other; nullopt for a response that did
  // not come within the time given.
  std::vector<std::optional<std::string>> answers() const {
    ChildProcess service({kTestService});
    std::vector<std::optional<std::string>> responses;
    for (const std::string& line : lines) {
      service.send(line);
      responses.push_back(service.read_line(std::chrono::seconds(10)));
    }
    return responses;
  }

  TempDir scratch;
  std::vector<std::string> lines;
};

TEST_F(OpenSslEnvironment, AHostileConfigurationChangesNoAnswer) {
  const auto expected = answers();
  ASSERT_EQ(expected.size(), 5u);
  ASSERT_TRUE(expected[0].has_value());
  ASSERT_EQ(json::parse(*expected[0])["ok"], true) << *expected[0];
  ASSERT_EQ(json::parse(expected[3].value_or("null"))["ok"], true) << expected[3].value_or("");

  const fs::path configuration = scratch.path() / "openssl.cnf";
  write_file(configuration, kHostileConfiguration);
  const ScopedEnvironment hostile({{"OPENSSL_CONF", configuration.string()}, {"OPENSSL_MODULES", modules().string()}});
  EXPECT_EQ(answers(), expected);
}

// A named pipe with no writer blocks whoever opens it for reading: had the service opened
// the file that OPENSSL_CONF names, its answers would not come.
TEST_F(OpenSslEnvironment, TheFileThatOpensslConfNamesIsNeverOpened) {
  const auto expected = answers();
  const fs::path pipe = scratch.path() / "openssl.cnf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const ScopedEnvironment hostile({{"OPENSSL_CONF", pipe.string()}, {"OPENSSL_MODULES", modules().string()}});
  EXPECT_EQ(answers(), expected);
}

}  // namespace
}  // namespace vorlanta::testing
