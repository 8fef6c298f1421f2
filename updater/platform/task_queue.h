// A serial queue of tasks on the main thread: what the updater's logic needs of its main
// dispatch queue, as an interface so that tests can run the tasks by hand.
#pragma once

#include <chrono>
#include <functional>

namespace vorlanta::updater::platform {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  virtual ~TaskQueue() = default;

  // Runs `task` later on the main thread, after the tasks posted before it.
  virtual void post(Task task) = 0;
  // Runs `task` on the main thread once `delay` has passed.
  virtual void post_after(std::chrono::nanoseconds delay, Task task) = 0;
};

}  // namespace vorlanta::updater::platform
