// The main queue: the one serial queue of the main thread. Read sources, queued tasks and
// delayed tasks run on it one at a time, each to completion before the next begins.
//
// One implementation per system behind this interface: on Apple the system's main dispatch
// queue, served by the main run loop on the main thread; elsewhere a poll(2) loop, which
// takes any descriptor (pipes, sockets, regular files, /dev/null, terminals), unlike epoll.
//
// Threads: `post` and `post_after` may be called from any thread at any time, and wake the
// main thread; the queue of tasks is the only thing shared between threads. Everything else
// (`add_read_source`, `run`, `close`) and every handler and task runs on the main thread.
//
// A handler or task must not throw: one that does ends the process with status 1 at once,
// since no exception may unwind through the system's queue and its work is left half done.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/task_queue.h"

namespace vorlanta::updater::platform {

class MainQueue final : public TaskQueue {
 public:
  // A read source's handler; it returns false to stop the source for good.
  using ReadHandler = std::function<bool()>;

  MainQueue();
  ~MainQueue() override;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Calls `handler` each time `fd` has data, has reached its end, or is in error (a closed
  // descriptor included), until the handler returns false.
  void add_read_source(int fd, ReadHandler handler);

  // Tasks posted from one thread run in the order of posting; delayed tasks run by due time,
  // and in the order of posting where their due times are equal.
  void post(Task task) override;
  void post_after(std::chrono::nanoseconds delay, Task task) override;

  // Serves the queue on the calling thread, the main thread, until the process exits. It does
  // not return when nothing is left to run, since another thread may post a task at any time.
  // On Apple it runs the main run loop, which also serves whatever the system and a framework
  // schedule there, and returns only if that loop is stopped; the poll loop never returns.
  void run();

  // For the end of the process: stops every read source and destroys every task not yet run
  // (on this thread, so what they hold is let go); from then on a posted task is destroyed at
  // once, on the thread that posts it, without running.
  void close() noexcept;

  // Defined by each implementation; named here so that its own helpers can share it.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorlanta::updater::platform
