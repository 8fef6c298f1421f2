// The C view of the updater's main queue that a framework receives.
#pragma once

#include <memory>

#include "framework/callable.h"
#include "framework/vorlanta_update_framework.h"
#include "platform/task_queue.h"

namespace vorlanta::updater {

class MainQueueBridge {
 public:
  // `queue` must outlive the bridge, and the bridge every use of its table.
  explicit MainQueueBridge(platform::TaskQueue& queue) noexcept : queue_(queue) {}
  MainQueueBridge(const MainQueueBridge&) = delete;
  MainQueueBridge& operator=(const MainQueueBridge&) = delete;

  // A table whose context is this bridge. Its entries may be called from any thread and are
  // noexcept. Each posted task is called at most once on the main thread and then released; a
  // task not run when the queue closes is released without a call.
  VUFMainQueue table() noexcept;

  // Releases the reference to the framework task that runs now, if any: for a process that
  // leaves from inside it (the end of the cycle reported from a task). Main thread only.
  void release_running_task() noexcept;

 private:
  static void post(void* context, VUFAction task) noexcept;
  static void post_after(void* context, std::uint64_t delay_nanoseconds, VUFAction task) noexcept;
  platform::TaskQueue::Task queued_task(VUFAction task);

  platform::TaskQueue& queue_;
  std::shared_ptr<Action> running_;  // main thread only
};

}  // namespace vorlanta::updater
