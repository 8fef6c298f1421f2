// The main queue: one thread that serves read sources, queued tasks and delayed tasks, each
// handler running to completion before the next begins. Built on poll(2), which takes any
// descriptor (pipes, regular files, /dev/null, terminals), unlike epoll.
//
// Everything, including post and post_after, is called on the thread that calls run().
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/task_queue.h"

namespace vorlanta::updater::platform {

class MainQueue final : public TaskQueue {
 public:
  // A read source's handler; it returns false to stop the source for good.
  using ReadHandler = std::function<bool()>;

  // Calls `handler` each time `fd` has data, has reached its end, or is in error (a closed
  // descriptor included), until the handler returns false.
  void add_read_source(int fd, ReadHandler handler);

  void post(Task task) override;
  void post_after(std::chrono::nanoseconds delay, Task task) override;

  // Serves sources and tasks. Returns once nothing is left that could ever run: no source,
  // no queued task and no delayed task.
  void run();

 private:
  using Clock = std::chrono::steady_clock;

  struct Source {
    std::uint64_t id;
    int fd;
    ReadHandler handler;
  };

  void promote_due_timers();
  int poll_timeout_milliseconds() const;
  void serve_sources(int timeout_milliseconds);
  void run_queued_tasks();

  std::deque<Task> queued_;
  // Keyed by due time, then by the order of posting, so equal times keep their order.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers_;
  std::vector<Source> sources_;
  std::uint64_t next_sequence_ = 0;
};

}  // namespace vorlanta::updater::platform
