#include "platform/main_queue.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vorlanta::updater::platform {

void MainQueue::add_read_source(int fd, ReadHandler handler) {
  sources_.push_back(Source{next_sequence_++, fd, std::move(handler)});
}

void MainQueue::post(Task task) { queued_.push_back(std::move(task)); }

void MainQueue::post_after(std::chrono::nanoseconds delay, Task task) {
  // Far-off delays are capped so that the due time cannot overflow the clock.
  constexpr auto longest = std::chrono::hours(24 * 365 * 100);
  const auto wait = std::clamp<std::chrono::nanoseconds>(delay, std::chrono::nanoseconds(0),
                                                         longest);
  timers_.emplace(std::make_pair(Clock::now() + wait, next_sequence_++), std::move(task));
}

void MainQueue::run() {
  for (;;) {
    promote_due_timers();
    if (queued_.empty() && timers_.empty() && sources_.empty()) return;
    serve_sources(poll_timeout_milliseconds());
    run_queued_tasks();
  }
}

void MainQueue::promote_due_timers() {
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    queued_.push_back(std::move(timers_.begin()->second));
    timers_.erase(timers_.begin());
  }
}

int MainQueue::poll_timeout_milliseconds() const {
  if (!queued_.empty()) return 0;
  if (timers_.empty()) return -1;
  const auto wait = timers_.begin()->first.first - Clock::now();
  if (wait <= Clock::duration::zero()) return 0;
  // Rounded up: waking before the due time would only spin.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::min<decltype(wait.count())>(milliseconds, INT_MAX));
}

void MainQueue::serve_sources(int timeout_milliseconds) {
  std::vector<pollfd> watched;
  std::vector<std::uint64_t> ids;
  watched.reserve(sources_.size());
  ids.reserve(sources_.size());
  for (const Source& source : sources_) {
    watched.push_back(pollfd{source.fd, POLLIN, 0});
    ids.push_back(source.id);
  }
  const int ready = ::poll(watched.data(), static_cast<nfds_t>(watched.size()),
                           timeout_milliseconds);
  if (ready <= 0) return;  // timed out, or interrupted: the loop comes round again
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    // A handler may have added or stopped sources, so find this one again by its id.
    const auto it = std::find_if(sources_.begin(), sources_.end(),
                                 [&](const Source& s) { return s.id == ids[i]; });
    if (it == sources_.end()) continue;
    const ReadHandler handler = it->handler;
    if (handler()) continue;
    std::erase_if(sources_, [&](const Source& s) { return s.id == ids[i]; });
  }
}

void MainQueue::run_queued_tasks() {
  // Only the tasks queued so far: tasks that these post run in a later round, after the
  // sources had their turn.
  for (std::size_t count = queued_.size(); count > 0 && !queued_.empty(); --count) {
    Task task = std::move(queued_.front());
    queued_.pop_front();
    task();
  }
}

}  // namespace vorlanta::updater::platform
