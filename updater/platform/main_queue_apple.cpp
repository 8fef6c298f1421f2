// The main queue as the system's main dispatch queue, served by the main run loop: run()
// turns CFRunLoopRun on the main thread, which drains the main dispatch queue there, one item
// at a time, together with the timers and run-loop sources that a framework schedules on the
// main run loop. (dispatch_main would park the main thread and drain the queue on a system
// thread, so the main run loop would never turn.) The main run loop never runs out of work to
// wait for, since it stands for the main dispatch queue: CFRunLoopRun returns only when
// someone stops the loop.
//
// The tasks themselves stay in this queue's own containers and dispatch carries only their
// keys, so that close() can take back and destroy every task not yet run: a block queued on
// the main dispatch queue cannot be withdrawn. A delayed task's wake-up runs every delayed
// task due up to its own, in order of due time and then of posting, whatever order dispatch
// fires the wake-ups in.
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/guarded_call.h"
#include "platform/main_queue.h"

namespace vorlanta::updater::platform {

namespace {

// The clock of dispatch_time(DISPATCH_TIME_NOW, ...): uptime that stops while the machine
// sleeps.
std::uint64_t now_nanoseconds() { return clock_gettime_nsec_np(CLOCK_UPTIME_RAW); }

// Of what a parent may hand over as standard input, only pipes, sockets and terminals make a
// read wait, so only they get a dispatch source; every other kind is served as always
// readable, as poll(2) reports it. kqueue reports a regular file readable only while bytes
// are left past the offset, so its end would never be reported; it refuses a directory
// outright, and dispatch then drops the source without a word, so the failing read that
// stands for the end of input would never be made. A descriptor that cannot be examined
// (closed) is served so too: its read fails at once.
bool always_readable(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return true;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return false;
  return !(S_ISCHR(status.st_mode) && ::isatty(fd) != 0);
}

}  // namespace

struct MainQueue::State {
  using TimerKey = std::pair<std::uint64_t, std::uint64_t>;  // due time, order of posting

  std::mutex mutex;
  std::map<std::uint64_t, Task> queued;
  std::map<TimerKey, Task> timers;
  std::uint64_t next_sequence = 0;
  bool closed = false;

  // The main thread's own: one reference to each source, so that close() can still cancel
  // one that has stopped itself.
  std::vector<dispatch_source_t> sources;

  // Queues `task` under a new key unless the queue is closed; a refused task is destroyed
  // outside the lock, since what it holds may post again as it goes.
  std::optional<std::uint64_t> add_queued(Task task) {
    Task refused;
    {
      const std::lock_guard lock(mutex);
      if (!closed) {
        const std::uint64_t key = next_sequence++;
        queued.emplace(key, std::move(task));
        return key;
      }
      refused = std::move(task);
    }
    return std::nullopt;
  }

  std::optional<TimerKey> add_timer(std::uint64_t due, Task task) {
    Task refused;
    {
      const std::lock_guard lock(mutex);
      if (!closed) {
        const TimerKey key{due, next_sequence++};
        timers.emplace(key, std::move(task));
        return key;
      }
      refused = std::move(task);
    }
    return std::nullopt;
  }

  Task take_queued(std::uint64_t key) {
    const std::lock_guard lock(mutex);
    const auto it = queued.find(key);
    if (it == queued.end()) return {};
    Task task = std::move(it->second);
    queued.erase(it);
    return task;
  }

  // The first delayed task whose key is not after `last`.
  Task take_timer_up_to(const TimerKey& last) {
    const std::lock_guard lock(mutex);
    if (timers.empty() || last < timers.begin()->first) return {};
    Task task = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    return task;
  }
};

namespace {

struct QueuedWakeUp {
  std::shared_ptr<MainQueue::State> state;
  std::uint64_t key;
};

struct TimerWakeUp {
  std::shared_ptr<MainQueue::State> state;
  MainQueue::State::TimerKey key;
};

void run_queued(void* context) noexcept {
  const std::unique_ptr<QueuedWakeUp> wake_up(static_cast<QueuedWakeUp*>(context));
  if (MainQueue::Task task = wake_up->state->take_queued(wake_up->key)) {
    call_or_end_process(task);
  }
}

void run_due_timers(void* context) noexcept {
  const std::unique_ptr<TimerWakeUp> wake_up(static_cast<TimerWakeUp*>(context));
  while (MainQueue::Task task = wake_up->state->take_timer_up_to(wake_up->key)) {
    call_or_end_process(task);
  }
}

void post_to(const std::shared_ptr<MainQueue::State>& state, MainQueue::Task task) {
  auto wake_up = std::make_unique<QueuedWakeUp>(QueuedWakeUp{state, 0});
  const auto key = state->add_queued(std::move(task));
  if (!key) return;
  wake_up->key = *key;
  dispatch_async_f(dispatch_get_main_queue(), wake_up.release(), &run_queued);
}

// A source served on the main dispatch queue, or by re-posting itself while its handler
// wants more.
struct SourceContext {
  MainQueue::ReadHandler handler;
  dispatch_source_t source;
};

void serve_source(void* context) noexcept {
  auto* served = static_cast<SourceContext*>(context);
  if (!call_or_end_process(served->handler)) dispatch_source_cancel(served->source);
}

void free_source(void* context) noexcept {
  auto* served = static_cast<SourceContext*>(context);
  dispatch_release(served->source);
  delete served;
}

void serve_until_stopped(const std::shared_ptr<MainQueue::State>& state,
                         MainQueue::ReadHandler handler) {
  post_to(state, [state, handler = std::move(handler)] {
    if (handler()) serve_until_stopped(state, handler);
  });
}

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() = default;

void MainQueue::add_read_source(int fd, ReadHandler handler) {
  if (state_->closed) return;  // only the main thread sets it, and reads it here
  dispatch_source_t source =
      always_readable(fd)
          ? nullptr
          : dispatch_source_create(DISPATCH_SOURCE_TYPE_READ, static_cast<uintptr_t>(fd), 0,
                                   dispatch_get_main_queue());
  if (source == nullptr) {
    serve_until_stopped(state_, std::move(handler));
    return;
  }
  auto* context = new SourceContext{std::move(handler), source};
  dispatch_set_context(source, context);
  dispatch_source_set_event_handler_f(source, &serve_source);
  dispatch_source_set_cancel_handler_f(source, &free_source);
  dispatch_retain(source);
  state_->sources.push_back(source);
  dispatch_resume(source);
}

void MainQueue::post(Task task) { post_to(state_, std::move(task)); }

void MainQueue::post_after(std::chrono::nanoseconds delay, Task task) {
  // Far-off delays are capped so that the due time cannot overflow the clock.
  constexpr std::int64_t longest = std::int64_t{1} << 62;
  const std::int64_t wait = std::clamp<std::int64_t>(delay.count(), 0, longest);
  auto wake_up = std::make_unique<TimerWakeUp>(TimerWakeUp{state_, {}});
  const auto key = state_->add_timer(now_nanoseconds() + static_cast<std::uint64_t>(wait),
                                     std::move(task));
  if (!key) return;
  wake_up->key = *key;
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, wait), dispatch_get_main_queue(),
                   wake_up.release(), &run_due_timers);
}

void MainQueue::run() { CFRunLoopRun(); }

void MainQueue::close() noexcept {
  std::map<std::uint64_t, Task> queued;
  std::map<State::TimerKey, Task> timers;
  {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    queued.swap(state_->queued);
    timers.swap(state_->timers);
  }
  // A cancelled source's handler is not called again; its cancel handler frees it.
  for (dispatch_source_t source : state_->sources) {
    dispatch_source_cancel(source);
    dispatch_release(source);
  }
  state_->sources.clear();
  // The tasks go here, outside the lock; the wake-ups still queued find nothing to run.
}

}  // namespace vorlanta::updater::platform
