// The built service confines itself once "initialize" has succeeded (Landlock, where the
// kernel has it): nothing is restricted before that, nothing in the protocol changes, and
// every operation keeps working in the confined process; and code inside the process that
// went past the service's own checks (a preloaded probe) can no longer reach anything outside
// the content root. Every right the confinement takes away is shown one by one in
// tests/security/host/sandbox_test.cpp.

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

bool kernel_has_landlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// The process's "no new privileges" flag, which the service sets only on its way into the
// confinement: nullopt when it cannot be read.
std::optional<bool> no_new_privileges(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("NoNewPrivs:", 0) == 0) return line.find('1') != std::string::npos;
  }
  return std::nullopt;
}

std::string failure(std::uint64_t id, const std::string& code) {
  return json{{"error", {{"code", code}}}, {"id", id}, {"ok", false}}.dump();
}

class ConfinedService : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source());
    write_file(source() / "questions.json", R"({"q":"Which planet is red?","a":"Mars"})");
    write_file(source() / "cover.svg", "<svg/>");
    manifest = publish_package(source(), root());
    write_file(scratch.path() / "plain-file", "x");
  }

  fs::path source() const { return scratch.path() / "source"; }
  fs::path root() const { return scratch.path() / "root"; }

  // Under a wrapper (valgrind) the system calls are the wrapper's to make or refuse.
  static bool confinement_observable() {
    const char* wrapper = std::getenv("VORLANTA_TEST_WRAPPER");
    return kernel_has_landlock() && (wrapper == nullptr || *wrapper == '\0');
  }

  TempDir scratch;
  json manifest;
  const json release_payload = payload_for("release", {{"releaseVersion", "2.4.0"}});
  const json release = sign("release", release_payload.dump(), scratch);
};

TEST_F(ConfinedService, FailedInitializeConfinesNothingAndEveryOperationWorksOnceConfined) {
  ChildProcess service({kTestService});
  auto call = [&service](const std::string& line) {
    EXPECT_TRUE(service.send(line));
    return service.read_line().value_or("no response");
  };
  const json read_questions = {{"manifest", manifest}, {"logicalPath", "questions.json"}};

  // Failed attempts leave the process free: the last one still creates two directories
  // before a name too long for the system fails it.
  const fs::path made = scratch.path() / "made";
  const std::string too_long = (made / "by-the-service" / std::string(300, 'n')).string();
  EXPECT_EQ(call(request(1, "initialize", {{"contentRoot", "relative/root"}})), failure(1, "invalid_root"));
  EXPECT_EQ(call(request(2, "initialize", {{"contentRoot", (scratch.path() / "plain-file" / "below").string()}})),
            failure(2, "storage_error"));
  EXPECT_EQ(call(request(3, "initialize", {{"contentRoot", too_long}})), failure(3, "storage_error"));
  EXPECT_TRUE(fs::is_directory(made / "by-the-service"));
  EXPECT_EQ(call(request(4, "read-content", read_questions)), failure(4, "not_initialized"));
  EXPECT_EQ(no_new_privileges(service.pid()), false) << "nothing is confined before a successful initialize";

  EXPECT_EQ(call(request(5, "initialize", {{"contentRoot", root().string()}})),
            json({{"id", 5}, {"ok", true}, {"result", json::object()}}).dump());
  if (confinement_observable()) {
    EXPECT_EQ(no_new_privileges(service.pid()), true) << "the service confined itself";
  }

  // The first signature check and the first digest after the confinement.
  EXPECT_EQ(call(request(6, "verify", {{"type", "release"}, {"envelope", release}})),
            json({{"id", 6}, {"ok", true}, {"result", release_payload}}).dump());
  const json questions = json::parse(call(request(7, "read-content", read_questions)));
  EXPECT_EQ(questions["ok"], true) << questions.dump();
  EXPECT_EQ(questions["result"]["size"], 39);
  const json cover = json::parse(call(request(8, "read-content", {{"manifest", manifest}, {"logicalPath", "cover.svg"}})));
  EXPECT_EQ(cover["result"]["data"], "PHN2Zy8-") << cover.dump();
  EXPECT_EQ(call(request(9, "read-content", {{"manifest", manifest}, {"logicalPath", "missing"}})),
            failure(9, "invalid_file"));
  EXPECT_EQ(call(request(10, "initialize", {{"contentRoot", (scratch.path() / "other").string()}})),
            failure(10, "already_initialized"));
  EXPECT_FALSE(fs::exists(scratch.path() / "other"));

  service.close_stdin();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(service.read_all_stderr(), "");
}

// The probe (helpers/open_probe.cpp, preloaded into the service) tries its opens each time
// the service writes a response, from inside the process. It reaches everything before
// "initialize"; the response to "initialize" is written once the service has confined
// itself, and from then on only what lies below the content root can be read and nothing
// can be created.
TEST_F(ConfinedService, CodePastTheServiceChecksCannotReachOutsideTheRootOnceInitialized) {
  if (!confinement_observable()) GTEST_SKIP() << "the kernel has no Landlock, or a wrapper runs the service";
  fs::path inside;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
    if (entry.is_regular_file()) inside = entry.path();
  }
  ASSERT_FALSE(inside.empty());
  const fs::path outside = scratch.path() / "plain-file";
  const fs::path created = scratch.path() / "made-by-the-probe";
  // An ASan build must not insist on its runtime coming first: the probe is preloaded before it.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  ChildProcess service({"/usr/bin/env", "LD_PRELOAD=" VORLANTA_OPEN_PROBE,
                        "VORLANTA_PROBE_READ=" + inside.string() + ":" + outside.string() + ":/etc/passwd",
                        "VORLANTA_PROBE_CREATE=" + created.string(),
                        "ASAN_OPTIONS=" + std::string(asan_options ? asan_options : "") + ":verify_asan_link_order=0",
                        kTestService});
  auto call = [&service](const std::string& line) {
    EXPECT_TRUE(service.send(line));
    return service.read_line().value_or("no response");
  };

  EXPECT_EQ(call(request(1, "verify", {{"type", "release"}, {"envelope", release}})),
            json({{"id", 1}, {"ok", true}, {"result", release_payload}}).dump());
  EXPECT_EQ(call(request(2, "initialize", {{"contentRoot", root().string()}})),
            json({{"id", 2}, {"ok", true}, {"result", json::object()}}).dump());
  const json questions = json::parse(
      call(request(3, "read-content", {{"manifest", manifest}, {"logicalPath", "questions.json"}})));
  EXPECT_EQ(questions["result"]["size"], 39) << questions.dump();
  service.close_stdin();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);

  std::string expected;
  for (const std::string response : {"1", "2", "3"}) {
    const bool confined = response != "1";
    expected += response + " read " + inside.string() + " ok\n";
    expected += response + " read " + outside.string() + (confined ? " EACCES\n" : " ok\n");
    expected += response + " read /etc/passwd" + (confined ? " EACCES\n" : " ok\n");
    expected += response + " create " + created.string() + (confined ? " EACCES\n" : " ok\n");
  }
  EXPECT_EQ(service.read_all_stderr(), expected);
}

}  // namespace
}  // namespace vorlanta::testing
