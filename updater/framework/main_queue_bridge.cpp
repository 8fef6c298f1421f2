#include "framework/main_queue_bridge.h"

#include <chrono>
#include <limits>
#include <utility>

#include "platform/guarded_call.h"

namespace vorlanta::updater {

namespace {

MainQueueBridge& bridge_of(void* context) { return *static_cast<MainQueueBridge*>(context); }

}  // namespace

VUFMainQueue MainQueueBridge::table() noexcept {
  return VUFMainQueue{.context = this, .post = &post, .post_after = &post_after};
}

void MainQueueBridge::release_running_task() noexcept {
  if (running_) running_->reset();
}

// Adopts the reference that the framework passed. The queued function holds it until it has
// called the task, or until it is destroyed without a call; while the task runs it is also
// reachable as the running one.
platform::TaskQueue::Task MainQueueBridge::queued_task(VUFAction task) {
  auto owner = std::make_shared<Action>(Action::adopt(task));
  return [this, owner] {
    running_ = owner;
    (*owner)();
    running_.reset();
    owner->reset();
  };
}

// Both may be called from any thread. A task that cannot be queued (memory ran out) has no
// outcome the updater could report from there: the process ends with status 1.
void MainQueueBridge::post(void* context, VUFAction task) noexcept {
  MainQueueBridge& bridge = bridge_of(context);
  platform::call_or_end_process([&] { bridge.queue_.post(bridge.queued_task(task)); });
}

void MainQueueBridge::post_after(void* context, std::uint64_t delay_nanoseconds,
                                 VUFAction task) noexcept {
  constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::chrono::nanoseconds delay(
      static_cast<std::int64_t>(delay_nanoseconds < longest ? delay_nanoseconds : longest));
  MainQueueBridge& bridge = bridge_of(context);
  platform::call_or_end_process(
      [&] { bridge.queue_.post_after(delay, bridge.queued_task(task)); });
}

}  // namespace vorlanta::updater
