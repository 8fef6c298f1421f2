// "verify" through the built service, with envelopes signed by vorlanta-publish.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;

std::string failure(std::uint64_t id, const std::string& code) {
  return json{{"error", {{"code", code}}}, {"id", id}, {"ok", false}}.dump();
}

class VerifyThroughService : public ::testing::Test {
 protected:
  TempDir scratch;
  const json release_payload = payload_for("release", {{"releaseVersion", "2.4.0"}, {"notes", {{"z", 1}, {"a", 1.5}}}});
  const json release = sign("release", release_payload.dump(2), scratch);
  const json package = sign("package", payload_for("package", {{"packageId", "quiz"}}).dump(), scratch);
};

TEST_F(VerifyThroughService, BothTypesBothFormsAndFailures) {
  json array_form = json::array({package["algorithm"], package["keyId"], package["payload"], package["signature"]});
  json tampered = release;
  std::string signature = tampered["signature"];
  signature[0] = signature[0] == 'A' ? 'B' : 'A';
  tampered["signature"] = signature;
  json unknown_key = release;
  unknown_key["keyId"] = "someone-else";
  json five_members = release;
  five_members["extra"] = "x";

  struct Case {
    std::string line;
    std::string response;
  };
  const std::vector<Case> cases = {
      // The result is the payload written anew: members in byte order at every depth.
      {request(1, "verify", {{"type", "release"}, {"envelope", release}}),
       json{{"id", 1}, {"ok", true}, {"result", release_payload}}.dump()},
      {request(2, "verify", {{"type", "package"}, {"envelope", array_form}}),
       json{{"id", 2}, {"ok", true}, {"result", payload_for("package", {{"packageId", "quiz"}})}}.dump()},
      {request(3, "verify", {{"type", "release"}, {"envelope", package}}), failure(3, "invalid_audience")},
      {request(4, "verify", {{"type", "release"}, {"envelope", tampered}}), failure(4, "invalid_signature")},
      {request(5, "verify", {{"type", "release"}, {"envelope", unknown_key}}), failure(5, "untrusted_key")},
      {request(6, "verify", {{"type", "Release"}, {"envelope", release}}), failure(6, "invalid_type")},
      {request(7, "verify", {{"type", "Release"}, {"envelope", tampered}}), failure(7, "invalid_signature")},
      {request(8, "verify", {{"type", "release"}, {"envelope", five_members}}), failure(8, "invalid_input")},
      {request(9, "verify", {{"type", ""}, {"envelope", release}}), failure(9, "invalid_input")},
      {request(10, "verify", {{"envelope", release}}), failure(10, "invalid_input")},
  };
  std::string input;
  for (const Case& c : cases) input += c.line;
  const RunResult run = run_program({kTestService}, input);
  EXPECT_EQ(run.exit.code, 0);
  EXPECT_EQ(run.err, "");
  std::string expected;
  for (const Case& c : cases) expected += c.response + "\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(VerifyThroughService, TheReleaseBuildDoesNotTrustTheTestKey) {
  const RunResult run = run_program({kService}, request(1, "verify", {{"type", "release"}, {"envelope", release}}));
  EXPECT_EQ(run.out, failure(1, "untrusted_key") + "\n");
}

// Responses of a megabyte each to a non-blocking output that a late reader keeps full: each
// arrives whole, line feed included, instead of the first pipe-full of a torn line.
TEST(VerifyThroughNonBlockingOutput, LongResponsesArriveWhole) {
  TempDir scratch;
  const json payload = payload_for("release", {{"releaseVersion", "2.4.0"}, {"notes", std::string(1'000'000, 'n')}});
  const json envelope = sign("release", payload.dump(), scratch);
  ChildProcess service({kTestService}, ChildStdio::non_blocking);
  std::thread feeder([&service, &envelope] {
    for (std::uint64_t id = 1; id <= 3; ++id) service.send(request(id, "verify", {{"type", "release"}, {"envelope", envelope}}));
    service.close_stdin();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (std::uint64_t id = 1; id <= 3; ++id) {
    EXPECT_EQ(service.read_line(), json({{"id", id}, {"ok", true}, {"result", payload}}).dump()) << "response " << id;
  }
  feeder.join();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
}

// The reader goes away while a long response is on its way: the write that fails ends the
// service, with status 0 and not a signal, and nothing is written anywhere else.
TEST(VerifyToAReaderThatLeaves, MidResponseEndsTheServiceWithStatusZero) {
  TempDir scratch;
  const json payload = payload_for("release", {{"releaseVersion", "2.4.0"}, {"notes", std::string(4'000'000, 'n')}});
  const json envelope = sign("release", payload.dump(), scratch);
  ChildProcess service({kTestService});
  ASSERT_TRUE(service.send(request(1, "verify", {{"type", "release"}, {"envelope", envelope}})));
  const std::string start = service.read_bytes(100'000);
  EXPECT_EQ(start.substr(0, 28), R"({"id":1,"ok":true,"result":{)");
  EXPECT_EQ(start.find('\n'), std::string::npos);
  service.close_stdout();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value()) << "the service went on after its reader had gone";
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(service.read_all_stderr(), "");
}

}  // namespace
}  // namespace vorlanta::testing
