// The poll-based main queue: task order, delayed tasks, and read sources on every kind of
// standard input the updater may be given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fd_io.h"
#include "platform/main_queue.h"
#include "platform/unique_fd.h"
#include "helpers/bundle_fixture.h"

namespace vorlanta::updater::testing {
namespace {

using namespace std::chrono_literals;
using platform::MainQueue;
using platform::ReadOutcome;
using platform::UniqueFd;

TEST(UpdaterMainQueue, ReturnsWhenNothingIsLeft) {
  MainQueue queue;
  int runs = 0;
  queue.post([&] { ++runs; });
  queue.run();
  EXPECT_EQ(runs, 1);
  queue.run();  // nothing at all: returns at once
  EXPECT_EQ(runs, 1);
}

TEST(UpdaterMainQueue, TasksRunInOrderAndLaterPostsRunAfter) {
  MainQueue queue;
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("a");
    queue.post([&] { order.push_back("c"); });
  });
  queue.post([&] { order.push_back("b"); });
  queue.run();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UpdaterMainQueue, DelayedTasksRunByDueTimeAndNotBefore) {
  MainQueue queue;
  std::vector<std::string> order;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration late_ran_after{};
  queue.post_after(60ms, [&] {
    order.push_back("late");
    late_ran_after = std::chrono::steady_clock::now() - start;
  });
  queue.post_after(20ms, [&] { order.push_back("early-1"); });
  queue.post_after(20ms, [&] { order.push_back("early-2"); });
  queue.post([&] { order.push_back("now"); });
  queue.run();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "early-1", "early-2", "late"}));
  EXPECT_GE(late_ran_after, 60ms);
}

// Reads everything from `fd` into `collected` through a read source, as the updater's input
// handler does, and counts the handler's runs after the end.
struct DrainResult {
  std::string collected;
  bool saw_end = false;
  int runs_after_end = 0;
};

DrainResult drain(int fd) {
  MainQueue queue;
  DrainResult result;
  queue.add_read_source(fd, [&] {
    if (result.saw_end) ++result.runs_after_end;
    char buffer[7];
    const ReadOutcome outcome = platform::read_some(fd, buffer);
    if (outcome.kind == ReadOutcome::Kind::end) {
      result.saw_end = true;
      return false;
    }
    result.collected.append(buffer, outcome.size);
    return true;
  });
  queue.run();
  return result;
}

TEST(UpdaterMainQueue, ReadSourceOnAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]);
  {
    UniqueFd write_end(fds[1]);
    ASSERT_TRUE(platform::write_all(write_end.get(), "line one\nline two\n"));
  }
  const DrainResult result = drain(read_end.get());
  EXPECT_EQ(result.collected, "line one\nline two\n");
  EXPECT_TRUE(result.saw_end);
  EXPECT_EQ(result.runs_after_end, 0) << "a stopped source is never served again";
}

TEST(UpdaterMainQueue, ReadSourceOnARegularFile) {
  TempFolder folder;
  write_file(folder.path() / "input", "{\"command\":\"cancel\"}\n");
  UniqueFd fd(::open((folder.path() / "input").c_str(), O_RDONLY));
  ASSERT_TRUE(fd.valid());
  const DrainResult result = drain(fd.get());
  EXPECT_EQ(result.collected, "{\"command\":\"cancel\"}\n");
  EXPECT_TRUE(result.saw_end);
}

TEST(UpdaterMainQueue, ReadSourceOnDevNull) {
  UniqueFd fd(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(fd.valid());
  const DrainResult result = drain(fd.get());
  EXPECT_EQ(result.collected, "");
  EXPECT_TRUE(result.saw_end);
}

TEST(UpdaterMainQueue, ReadSourceOnAClosedDescriptorSeesAFailedRead) {
  int closed = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const DrainResult result = drain(closed);
  EXPECT_TRUE(result.saw_end);
}

TEST(UpdaterMainQueue, TasksRunWhileASourceWaits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  MainQueue queue;
  std::string got;
  queue.add_read_source(read_end.get(), [&] {
    char buffer[16];
    const ReadOutcome outcome = platform::read_some(read_end.get(), buffer);
    if (outcome.kind == ReadOutcome::Kind::end) return false;
    got.append(buffer, outcome.size);
    return true;
  });
  // Data arrives only from a delayed task, and the writer closes later still: the loop must
  // serve timers while it watches the descriptor.
  queue.post_after(10ms, [&] { (void)platform::write_all(write_end.get(), "ping"); });
  queue.post_after(30ms, [&] { write_end.reset(); });
  queue.run();
  EXPECT_EQ(got, "ping");
}

}  // namespace
}  // namespace vorlanta::updater::testing
