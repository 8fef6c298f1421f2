// The built service under an address-space limit: a request that needs more memory than the
// limit leaves answers a code of its step, and the service answers the next line. Each
// request is tried under a range of limits, from tight to enough, so that memory runs out
// in each of its steps in turn.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// From a limit just above what the idle service maps to one that lets every request pass.
const std::vector<std::size_t> kLimits = {40 * kMiB, 56 * kMiB, 72 * kMiB, 96 * kMiB, 128 * kMiB,
                                          192 * kMiB, 256 * kMiB, 1024 * kMiB};

bool limits_apply() {
#if defined(__SANITIZE_ADDRESS__)
  return false;  // the sanitizer's shadow memory alone is larger than any limit here
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  // A wrapper (Valgrind) would take the limit instead of the service.
  const char* wrapper = std::getenv("VORLANTA_TEST_WRAPPER");
  return wrapper == nullptr || *wrapper == '\0';
}

// Limits the address space of the running process pid (Linux's prlimit).
bool limit_address_space(pid_t pid, std::size_t bytes) {
#if defined(__linux__)
  const rlimit limit{bytes, bytes};
  return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
#else
  (void)pid;
  (void)bytes;
  return false;
#endif
}

struct Answer {
  bool ok = false;
  std::string code;  // when not ok
};

// One request and what it may answer: `full` with memory enough, one of `exhausted` when
// memory runs out in one of its steps.
struct Case {
  std::string name;
  std::vector<std::string> setup;  // lines answered before, whatever they answer
  std::string line;
  Answer full;
  std::set<std::string> exhausted;
};

class ServiceUnderMemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(__linux__)
    GTEST_SKIP() << "macOS has no prlimit, and refuses an address-space limit (RLIMIT_AS) below what "
                    "a process has already mapped, gigabytes at start-up: limits of 40 MiB to 1 GiB "
                    "cannot be set there";
#endif
    if (!limits_apply()) GTEST_SKIP() << "address-space limits do not apply to this build";
  }

  // Runs the case under each limit; returns how many limits made it answer a failure.
  int run_under_limits(const Case& c) {
    int exhausted = 0;
    for (const std::size_t limit : kLimits) {
      SCOPED_TRACE(c.name + " under " + std::to_string(limit / kMiB) + " MiB");
      ChildProcess service({kTestService});
      EXPECT_TRUE(limit_address_space(service.pid(), limit));
      // Whatever the earlier lines answer, they are answered.
      std::vector<std::string> lines = c.setup;
      lines.push_back(c.line);
      lines.push_back(R"({"id":99,"operation":"next"})" "\n");
      std::thread feeder([&service, &lines] {
        for (const std::string& line : lines) service.send(line);
        service.close_stdin();
      });
      std::vector<std::string> answers;
      while (const auto line = service.read_line()) answers.push_back(*line);
      feeder.join();
      const auto exit = service.wait();
      EXPECT_TRUE(exit.has_value() && exit->exited && exit->code == 0);
      EXPECT_EQ(service.read_all_stderr(), "");
      if (answers.size() != lines.size()) {
        ADD_FAILURE() << answers.size() << " answers to " << lines.size() << " lines";
        continue;
      }
      EXPECT_EQ(answers.back(), R"({"error":{"code":"unknown_operation"},"id":99,"ok":false})");
      const json answer = json::parse(answers[answers.size() - 2]);
      if (limit == kLimits.back()) {
        // Memory enough: the request's own answer.
        EXPECT_EQ(answer["ok"], c.full.ok) << answer.dump().substr(0, 200);
        if (!c.full.ok) {
          EXPECT_EQ(answer["error"]["code"], c.full.code);
        }
        continue;
      }
      if (answer["ok"] == true) {
        EXPECT_TRUE(c.full.ok) << answer.dump().substr(0, 200);
        continue;
      }
      const std::string code = answer["error"]["code"];
      if (!c.full.ok && code == c.full.code) continue;
      EXPECT_TRUE(c.exhausted.contains(code)) << code;
      ++exhausted;
    }
    return exhausted;
  }

  TempDir scratch;
};

TEST_F(ServiceUnderMemoryLimit, UnsignedLongVerifyAnswersACodeAndTheServiceGoesOn) {
  // A trusted key id, a payload that decodes to 16.5 MB and a signature that fails: no
  // private key is needed to make the service decode it.
  const std::string line = request(
      1, "verify",
      {{"type", "release"},
       {"envelope", json::array({"Ed25519", kTestKeyId, std::string(22'000'000, 'A'), std::string(86, 'A')})}});
  const Case c{"unsigned verify", {}, line, {false, "invalid_signature"},
               {"invalid_input", "invalid_encoding", "invalid_payload"}};
  EXPECT_GT(run_under_limits(c), 0);
}

TEST_F(ServiceUnderMemoryLimit, SignedLongPayloadAnswersACodeAndTheServiceGoesOn) {
  std::string payload = payload_for("release", {{"releaseVersion", "1.0.0"}}).dump();
  std::string zeros = ",\"zeros\":[0";
  for (int i = 1; i < 7'000'000; ++i) zeros += ",0";
  payload.insert(payload.size() - 1, zeros + "]");
  const json envelope = sign("release", payload, scratch);
  const Case c{"signed verify", {}, request(1, "verify", {{"type", "release"}, {"envelope", envelope}}), {true, ""},
               {"invalid_input", "invalid_encoding", "invalid_payload"}};
  EXPECT_GT(run_under_limits(c), 0);
}

TEST_F(ServiceUnderMemoryLimit, ReadContentOfALargeFileAnswersACodeAndTheServiceGoesOn) {
  const fs::path source = scratch.path() / "source";
  const fs::path root = scratch.path() / "root";
  fs::create_directories(source);
  std::string big(64 * kMiB, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  write_file(source / "big.bin", big);
  const json manifest = publish_package(source, root);
  const json read = {{"manifest", manifest}, {"logicalPath", "big.bin"}, {"start", 0}, {"length", 4 * kMiB}};
  // The second read finds the file cached (where the first could hold it) and streams its
  // range from the cache.
  const Case c{"read-content",
               {request(1, "initialize", {{"contentRoot", root.string()}}), request(2, "read-content", read)},
               request(3, "read-content", read),
               {true, ""},
               {"missing_file", "invalid_manifest", "invalid_input", "invalid_encoding", "invalid_payload",
                "crypto_error"}};
  EXPECT_GT(run_under_limits(c), 0);
}

}  // namespace
}  // namespace vorlanta::testing
