// The built service with one allocation of its run failing, each allocation in turn: every
// request is answered, with its own answer or with a code of the step that ran out of
// memory, so is the line after it, and the service ends as usual when its input ends.
// Unlike the address-space limits of out_of_memory_test.cpp this reaches every allocation of
// a request, small ones included, and runs in every build: the optimised builds are where a
// value released twice shows.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kFailingService = VORLANTA_TEST_BIN_DIR "/vorlanta-security-failing-allocation";

// One request line, and the codes it may answer when memory runs out in one of its steps
// (its full answer, taken with memory enough, is always allowed).
struct Line {
  std::string text;
  std::set<std::string> codes;
};

// What one run of the service did.
struct Run {
  std::vector<std::string> answers;
  std::optional<ChildProcess::Exit> exit;
  std::string report;  // what it wrote on standard error
  std::size_t allocations = 0;
  bool failed = false;
};

// The report line of failing_allocation_from_environment.cpp: "allocations <n> failed <0|1>".
bool read_report(Run& run) {
  constexpr std::string_view kCount = "allocations ";
  constexpr std::string_view kFailed = " failed ";
  const std::string_view text = run.report;
  if (!text.starts_with(kCount) || !text.ends_with("\n")) return false;
  const char* const first = text.data() + kCount.size();
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), run.allocations);
  if (error != std::errc()) return false;
  const std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  if (rest != std::string(kFailed) + "0\n" && rest != std::string(kFailed) + "1\n") return false;
  run.failed = rest[kFailed.size()] == '1';
  return true;
}

// Runs the service over the lines, one at a time (each sent once the one before it is
// answered, so that every run reads and allocates alike), with allocation `failing` failing
// (0: none).
Run run_service(const std::vector<Line>& lines, std::size_t failing) {
  ChildProcess service({kFailingService}, ChildStdio::blocking,
                       {"VORLANTA_FAILING_ALLOCATION=" + std::to_string(failing)});
  Run run;
  for (const Line& line : lines) {
    if (!service.send(line.text)) break;
    std::optional<std::string> answer = service.read_line();
    if (!answer) break;
    run.answers.push_back(std::move(*answer));
  }
  service.close_stdin();
  run.exit = service.wait();
  run.report = service.read_all_stderr();
  EXPECT_TRUE(read_report(run)) << "standard error: " << run.report;
  return run;
}

// The answer to a line when one of its steps has run out of memory: a failure with one of
// the line's codes, and its id (or 0, when the line itself could not be held or read).
void expect_failure_with_one_of(const std::string& answer, const Line& line) {
  const json failure = json::parse(answer, nullptr, false);
  ASSERT_FALSE(failure.is_discarded()) << answer;
  EXPECT_EQ(failure.value("ok", true), false) << answer;
  const json request = json::parse(line.text);
  EXPECT_TRUE(failure["id"] == request["id"] || failure["id"] == 0) << answer;
  const std::string code = failure["error"].value("code", "");
  EXPECT_TRUE(line.codes.contains(code)) << answer;
}

// Fails each allocation of a run in turn, from the first after start-up to the last of the
// last line; returns how many runs answered a line with a code of its own instead of its
// full answer.
int run_with_each_allocation_failing(const std::vector<Line>& lines) {
  const Run full = run_service(lines, 0);
  EXPECT_EQ(full.answers.size(), lines.size());
  // Start-up (the key table, the first buffers) is what a run without input allocates; the
  // service needs it all before it can answer anything.
  const Run idle = run_service({}, 0);
  EXPECT_GT(full.allocations, idle.allocations);
  int answered_with_a_code = 0;
  for (std::size_t n = idle.allocations + 1; n <= full.allocations + 1; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(full.allocations) + " fails");
    const Run run = run_service(lines, n);
    EXPECT_TRUE(run.exit && run.exit->exited && run.exit->code == 0)
        << (!run.exit ? "still running"
                      : (run.exit->exited ? "exit status " : "signal ") + std::to_string(run.exit->code));
    EXPECT_EQ(run.failed, n <= full.allocations);
    if (run.answers.size() != lines.size()) {
      ADD_FAILURE() << run.answers.size() << " answers to " << lines.size() << " lines";
      continue;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (run.answers[i] == full.answers[i]) continue;
      SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i].text.substr(0, 80));
      expect_failure_with_one_of(run.answers[i], lines[i]);
      ++answered_with_a_code;
    }
    if (!run.failed) break;
  }
  return answered_with_a_code;
}

// The line after: answered as an unknown operation, or as a line that could not be read when
// memory runs out while it is parsed.
const Line kNext{R"({"id":99,"operation":"next"})" "\n", {"invalid_input"}};

// What a read may answer when memory runs out: the step codes of a read (the request, the
// envelope, the manifest, the file), and "not_initialized" after an "initialize" that ran
// out itself.
const std::set<std::string> kReadCodes = {"missing_file",     "invalid_manifest", "invalid_input", "invalid_encoding",
                                          "invalid_payload",  "crypto_error",     "not_initialized"};
const std::set<std::string> kVerifyCodes = {"invalid_input", "invalid_encoding", "invalid_payload"};

class ServiceWithAFailingAllocation : public ::testing::Test {
 protected:
  // A package whose entries declare content types of every JSON kind that holds others.
  void SetUp() override {
    fs::create_directories(source());
    write_file(source() / "settings.json", R"({"rounds":3})");
    write_file(source() / "notes.txt", "Question notes\n");
    const json published = publish_package(source(), root());
    json payload = json::parse(decode_base64url_text(published["payload"]));
    for (json& entry : payload["files"]) {
      if (entry["logicalPath"] == "settings.json") {
        entry["contentType"] = {{"charset", "utf-8"}, {"type", "application/json"}};
      } else {
        entry["contentType"] = json::array({"text/plain", {{"charset", "utf-8"}, {"languages", {"en", "de"}}}});
      }
    }
    manifest = sign("package", payload.dump(), scratch);
  }

  fs::path source() const { return scratch.path() / "source"; }
  fs::path root() const { return scratch.path() / "root"; }
  Line read(std::uint64_t id, const std::string& logical_path) const {
    return {request(id, "read-content", {{"manifest", manifest}, {"logicalPath", logical_path}}), kReadCodes};
  }

  TempDir scratch;
  json manifest;
};

TEST_F(ServiceWithAFailingAllocation, ReadContentOfEntriesWithObjectAndArrayContentTypes) {
  const std::vector<Line> lines = {
      {request(1, "initialize", {{"contentRoot", root().string()}}), {"storage_error", "invalid_input"}},
      read(2, "settings.json"),  // from disk
      read(3, "notes.txt"),      // from disk, replacing the cached file
      read(4, "notes.txt"),      // from the cache
      kNext,
  };
  EXPECT_GT(run_with_each_allocation_failing(lines), 0);
}

TEST_F(ServiceWithAFailingAllocation, VerifyOfPayloadsWithNestedObjectsAndArrays) {
  const json release = sign("release",
                            payload_for("release", {{"releaseVersion", "2.0.0"},
                                                    {"notes", {{"en", {"faster", {{"rounds", {1, 2.5, "three"}}}}}}},
                                                    {"flags", json::array({json::object(), json::array(), nullptr})}})
                                .dump(),
                            scratch);
  const std::vector<Line> lines = {
      {request(1, "verify", {{"type", "release"}, {"envelope", release}}), kVerifyCodes},
      {request(2, "verify", {{"type", "package"}, {"envelope", manifest}}), kVerifyCodes},
      kNext,
  };
  EXPECT_GT(run_with_each_allocation_failing(lines), 0);
}

}  // namespace
}  // namespace vorlanta::testing
