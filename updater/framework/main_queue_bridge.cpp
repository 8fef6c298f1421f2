#include "framework/main_queue_bridge.h"

#include <chrono>
#include <limits>
#include <memory>

#include "framework/callable.h"

namespace vorlanta::updater {

namespace {

platform::TaskQueue& queue_of(void* context) { return *static_cast<platform::TaskQueue*>(context); }

// Adopts the reference that the framework passed and calls the task from a queued function;
// the reference is dropped with the function, whether or not it ran.
platform::TaskQueue::Task queued_task(VUFAction task) {
  auto owner = std::make_shared<Action>(Action::adopt(task));
  return [owner] {
    const Action run = std::move(*owner);
    run();
  };
}

void post(void* context, VUFAction task) { queue_of(context).post(queued_task(task)); }

void post_after(void* context, std::uint64_t delay_nanoseconds, VUFAction task) {
  constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::chrono::nanoseconds delay(
      static_cast<std::int64_t>(delay_nanoseconds < longest ? delay_nanoseconds : longest));
  queue_of(context).post_after(delay, queued_task(task));
}

}  // namespace

VUFMainQueue main_queue_table(platform::TaskQueue& queue) {
  return VUFMainQueue{.context = &queue, .post = &post, .post_after = &post_after};
}

}  // namespace vorlanta::updater
