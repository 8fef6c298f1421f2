// The main queue as a poll(2) loop. Tasks posted from other threads go into the shared queue
// under its mutex and wake the loop through a self-pipe, which poll watches beside the read
// sources.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/guarded_call.h"
#include "platform/main_queue.h"
#include "platform/unique_fd.h"

namespace vorlanta::updater::platform {

namespace {

using Clock = std::chrono::steady_clock;

void set_flags(int fd) {
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == -1 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) == -1) {
    throw std::system_error(errno, std::generic_category(), "main queue wake-up pipe");
  }
}

}  // namespace

struct MainQueue::State {
  struct Source {
    std::uint64_t id;
    int fd;
    ReadHandler handler;
  };

  // Shared between threads, under `mutex`.
  std::mutex mutex;
  std::deque<Task> queued;
  // Keyed by due time, then by the order of posting, so equal times keep their order.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers;
  std::uint64_t next_sequence = 0;
  bool closed = false;

  // The wake-up pipe: a byte written to `wake_write` ends the loop's wait.
  UniqueFd wake_read;
  UniqueFd wake_write;

  // The main thread's own.
  std::vector<Source> sources;
  std::uint64_t next_source_id = 0;

  State() {
    int fds[2];
    if (::pipe(fds) != 0) {
      throw std::system_error(errno, std::generic_category(), "main queue wake-up pipe");
    }
    wake_read = UniqueFd(fds[0]);
    wake_write = UniqueFd(fds[1]);
    set_flags(wake_read.get());
    set_flags(wake_write.get());
  }

  // Queues `task` unless the queue is closed; a refused task is destroyed outside the lock,
  // since what it holds may post again as it goes.
  template <typename Insert>
  void add(Task task, Insert insert) {
    Task refused;
    {
      const std::lock_guard lock(mutex);
      if (closed) {
        refused = std::move(task);
      } else {
        insert(std::move(task));
      }
    }
    if (!refused) wake();
  }

  void wake() const noexcept {
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    const char byte = 0;
    (void)!::write(wake_write.get(), &byte, 1);
  }

  void drain_wake_ups() const noexcept {
    char bytes[64];
    while (::read(wake_read.get(), bytes, sizeof bytes) > 0) {
    }
  }

  void promote_due_timers() {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex);
    while (!timers.empty() && timers.begin()->first.first <= now) {
      queued.push_back(std::move(timers.begin()->second));
      timers.erase(timers.begin());
    }
  }

  int poll_timeout_milliseconds() {
    const std::lock_guard lock(mutex);
    if (!queued.empty()) return 0;
    if (timers.empty()) return -1;
    const auto wait = timers.begin()->first.first - Clock::now();
    if (wait <= Clock::duration::zero()) return 0;
    // Rounded up: waking before the due time would only spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(std::min<decltype(wait.count())>(milliseconds, INT_MAX));
  }

  void serve_sources(int timeout_milliseconds) {
    std::vector<pollfd> watched;
    std::vector<std::uint64_t> ids;
    watched.reserve(sources.size() + 1);
    ids.reserve(sources.size());
    watched.push_back(pollfd{wake_read.get(), POLLIN, 0});
    for (const Source& source : sources) {
      watched.push_back(pollfd{source.fd, POLLIN, 0});
      ids.push_back(source.id);
    }
    const int ready =
        ::poll(watched.data(), static_cast<nfds_t>(watched.size()), timeout_milliseconds);
    if (ready <= 0) return;  // timed out, or interrupted: the loop comes round again
    if (watched[0].revents != 0) drain_wake_ups();
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      const std::uint64_t id = ids[i - 1];
      // A handler may have added or stopped sources, so find this one again by its id.
      const auto it = std::find_if(sources.begin(), sources.end(),
                                   [&](const Source& s) { return s.id == id; });
      if (it == sources.end()) continue;
      const ReadHandler handler = it->handler;
      if (call_or_end_process(handler)) continue;
      std::erase_if(sources, [&](const Source& s) { return s.id == id; });
    }
  }

  void run_queued_tasks() {
    // Only the tasks queued so far: tasks that these post run in a later round, after the
    // sources had their turn.
    std::size_t count = 0;
    {
      const std::lock_guard lock(mutex);
      count = queued.size();
    }
    for (; count > 0; --count) {
      Task task;
      {
        const std::lock_guard lock(mutex);
        if (queued.empty()) return;  // closed by a task before
        task = std::move(queued.front());
        queued.pop_front();
      }
      call_or_end_process(task);
    }
  }
};

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() = default;

void MainQueue::add_read_source(int fd, ReadHandler handler) {
  if (state_->closed) return;  // only the main thread sets it, and reads it here
  state_->sources.push_back(State::Source{state_->next_source_id++, fd, std::move(handler)});
}

void MainQueue::post(Task task) {
  state_->add(std::move(task), [&](Task&& queued) { state_->queued.push_back(std::move(queued)); });
}

void MainQueue::post_after(std::chrono::nanoseconds delay, Task task) {
  // Far-off delays are capped so that the due time cannot overflow the clock.
  constexpr auto longest = std::chrono::hours(24 * 365 * 100);
  const auto wait = std::clamp<std::chrono::nanoseconds>(delay, std::chrono::nanoseconds(0),
                                                         longest);
  const auto due = Clock::now() + wait;
  state_->add(std::move(task), [&](Task&& delayed) {
    state_->timers.emplace(std::make_pair(due, state_->next_sequence++), std::move(delayed));
  });
}

void MainQueue::run() {
  for (;;) {
    state_->promote_due_timers();
    state_->serve_sources(state_->poll_timeout_milliseconds());
    state_->run_queued_tasks();
  }
}

void MainQueue::close() noexcept {
  std::deque<Task> queued;
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers;
  {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    queued.swap(state_->queued);
    timers.swap(state_->timers);
  }
  state_->sources.clear();
  // The tasks go here, outside the lock.
}

}  // namespace vorlanta::updater::platform
