// End-to-end tests of the built vorlanta-security over pipes: framing, limits, exit.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"

namespace vorlanta {
namespace {

using vorlanta::testing::ChildProcess;
using vorlanta::testing::ChildStdio;
using vorlanta::testing::run_program;

constexpr std::size_t kLimit = 25'165'824;
const std::string kService = VORLANTA_BIN_DIR "/vorlanta-security";

std::string unknown(const std::string& id) { return R"({"error":{"code":"unknown_operation"},"id":)" + id + R"(,"ok":false})"; }
std::string invalid_input(const std::string& id) { return R"({"error":{"code":"invalid_input"},"id":)" + id + R"(,"ok":false})"; }

// A request line of exactly `size` bytes, line feed included.
std::string line_of_size(std::size_t size, const std::string& id) {
  const std::string head = R"({"id":)" + id + R"(,"operation":"x","payload":")";
  const std::string tail = "\"}\n";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST(ServiceProcess, AnswersPipelinedLinesInOrderAndEndsWithItsInput) {
  const auto run = run_program({kService, "ignored-argument"},
                               "{\"id\":1,\"operation\":\"x\"}\n"
                               "\n"
                               "{\"id\":2,\"operation\":\"x\"}\r\n"
                               "{\"id\":3,\"operation\":\"x\"} trailing\n"
                               "{\"id\":4,\"operation\":\"x\"}");  // last line without line feed
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 0);
  EXPECT_EQ(run.out, unknown("1") + "\n" + invalid_input("0") + "\n" + unknown("2") + "\n" + invalid_input("0") +
                         "\n" + unknown("4") + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(ServiceProcess, EmptyInputEndsWithoutOutput) {
  const auto run = run_program({kService}, "");
  EXPECT_EQ(run.exit.code, 0);
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.out, "");
}

TEST(ServiceProcess, LineAtTheLimitIsAnsweredOneByteMoreEndsTheService) {
  const std::string at_limit = line_of_size(kLimit, "5");
  ASSERT_EQ(at_limit.size(), kLimit);
  auto run = run_program({kService}, at_limit + line_of_size(kLimit + 1, "6") + "{\"id\":7,\"operation\":\"x\"}\n");
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 0);
  EXPECT_EQ(run.out, unknown("5") + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(ServiceProcess, InvalidUtf8EndsTheServiceWithoutAResponse) {
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xC3"}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    const auto run = run_program({kService}, "{\"id\":1,\"operation\":\"x\"}\n{\"id\":2,\"operation\":\"" + bad +
                                                 "\"}\n{\"id\":3,\"operation\":\"x\"}\n");
    EXPECT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.code, 0);
    EXPECT_EQ(run.out, unknown("1") + "\n");
  }
}

TEST(ServiceProcess, ClosedOutputEndsTheServiceWithStatusZero) {
  ChildProcess service({kService});
  service.close_stdout();
  service.send("{\"id\":1,\"operation\":\"x\"}\n");
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
  EXPECT_EQ(exit->code, 0);
}

TEST(ServiceProcess, AnswersEachLineBeforeReadingTheNext) {
  ChildProcess service({kService});
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(service.send("{\"id\":" + std::to_string(id) + ",\"operation\":\"x\"}\n"));
    EXPECT_EQ(service.read_line(), unknown(std::to_string(id)));
  }
  service.close_stdin();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
}

TEST(ServiceProcess, NonBlockingInputWithNoDataYetIsWaitedFor) {
  ChildProcess service({kService}, ChildStdio::non_blocking);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int id = 1; id <= 2; ++id) {
    ASSERT_TRUE(service.send("{\"id\":" + std::to_string(id) + ",\"operation\":\"x\"}\n"));
    EXPECT_EQ(service.read_line(), unknown(std::to_string(id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  service.close_stdin();
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
}

// Far more answers than a pipe holds, taken by a reader that starts late: the service waits
// for room instead of giving up, and every answer arrives.
TEST(ServiceProcess, FullNonBlockingOutputIsWaitedFor) {
  constexpr int kLines = 5'000;
  std::string input;
  for (int id = 1; id <= kLines; ++id) input += "{\"id\":" + std::to_string(id) + ",\"operation\":\"x\"}\n";
  ChildProcess service({kService}, ChildStdio::non_blocking);
  std::thread feeder([&service, &input] {
    service.send(input);
    service.close_stdin();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int answered = 0;
  while (const auto line = service.read_line(std::chrono::seconds(10))) {
    ++answered;
    if (*line != unknown(std::to_string(answered))) {
      ADD_FAILURE() << "answer " << answered << ": " << *line;
      break;
    }
  }
  feeder.join();
  EXPECT_EQ(answered, kLines);
  const auto exit = service.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
}

}  // namespace
}  // namespace vorlanta
