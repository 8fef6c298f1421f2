#include "main_queue_cases.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "helpers/bundle_fixture.h"
#include "platform/fd_io.h"

namespace vorlanta::updater::testing {

using namespace std::chrono_literals;
using platform::MainQueue;
using platform::ReadOutcome;

namespace {

// Notes everything read from `fd` through a read source, as the updater's input handler
// reads, then "end"; a handler run after its source stopped notes "served again".
void drain(MainQueue& queue, Notes& notes, int fd) {
  auto ended = std::make_shared<bool>(false);
  auto collected = std::make_shared<std::string>();
  queue.add_read_source(fd, [&queue, &notes, fd, ended, collected] {
    if (*ended) notes.note("served again");
    char buffer[7];
    const ReadOutcome outcome = platform::read_some(fd, buffer);
    if (outcome.kind != ReadOutcome::Kind::end) {
      collected->append(buffer, outcome.size);
      return true;
    }
    *ended = true;
    notes.note("read: " + *collected);
    notes.note("end");
    // Time for a stopped source to be served again, which would show in the notes.
    queue.post_after(50ms, [&notes] { notes.finish(); });
    return false;
  });
}

int pipe_holding(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  (void)platform::write_all(fds[1], bytes);
  ::close(fds[1]);
  return fds[0];
}

// Destroying it notes `name`: for tasks that must be let go of without running.
struct Released {
  Notes& notes;
  std::string name;
  ~Released() { notes.note(name); }
};

}  // namespace

const std::vector<QueueCase>& main_queue_cases() {
  static const std::vector<QueueCase> table{
      {"tasks run in order, and tasks they post after them",
       [](MainQueue& queue, Notes& notes) {
         queue.post([&] {
           notes.note("a");
           queue.post([&] {
             notes.note("c");
             notes.finish();
           });
         });
         queue.post([&] { notes.note("b"); });
       },
       {"a", "b", "c"}},
      {"delayed tasks run by due time, equal ones in order, none early",
       [](MainQueue& queue, Notes& notes) {
         const auto start = std::chrono::steady_clock::now();
         queue.post_after(60ms, [&, start] {
           notes.note("late");
           notes.note(std::chrono::steady_clock::now() - start >= 60ms ? "not early" : "early");
           notes.finish();
         });
         queue.post_after(20ms, [&] { notes.note("early-1"); });
         queue.post_after(20ms, [&] { notes.note("early-2"); });
         queue.post([&] { notes.note("now"); });
       },
       {"now", "early-1", "early-2", "late", "not early"}},
      {"tasks and read sources run on the thread that runs the queue, wherever they come from",
       [](MainQueue& queue, Notes& notes) {
         // A real framework checks for the main thread and schedules on its run loop, so the
         // queue's work must run on the thread that called run(), not merely one at a time.
         const auto runner = std::this_thread::get_id();
         auto where = [runner] {
           return std::this_thread::get_id() == runner ? "runner" : "elsewhere";
         };
         queue.post([&notes, where] { notes.note(std::string("task: ") + where()); });
         std::thread([&queue, &notes, where] {
           queue.post([&notes, where] { notes.note(std::string("from a thread: ") + where()); });
         }).join();
         queue.add_read_source(pipe_holding(""), [&notes, where] {
           notes.note(std::string("source: ") + where());
           return false;
         });
         queue.post_after(30ms, [&notes, where] {
           notes.note(std::string("delayed: ") + where());
           notes.finish();
         });
       },
       {"delayed: runner", "from a thread: runner", "source: runner", "task: runner"},
       true},
      {"read source on a pipe",
       [](MainQueue& queue, Notes& notes) {
         drain(queue, notes, pipe_holding("first chunk|second chunk"));
       },
       {"read: first chunk|second chunk", "end"}},
      {"read source on standard input that is a socket pair, the peer shutting its writing",
       [](MainQueue& queue, Notes& notes) {
         // Hosts built on common event libraries give their children one end of a socket pair
         // as standard input, not a pipe; the end of input is the peer's shutdown, while the
         // peer's descriptor itself stays open.
         int fds[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
           notes.note("no socket pair");
           notes.finish();
         }
         const bool moved = ::dup2(fds[0], STDIN_FILENO) == STDIN_FILENO;
         ::close(fds[0]);
         if (!moved) {
           notes.note("no socket as standard input");
           notes.finish();
         }
         drain(queue, notes, STDIN_FILENO);
         const int peer = fds[1];
         queue.post_after(10ms, [peer] { (void)platform::write_all(peer, "first|"); });
         queue.post_after(30ms, [peer] { (void)platform::write_all(peer, "second"); });
         queue.post_after(50ms, [peer] { ::shutdown(peer, SHUT_WR); });
       },
       {"read: first|second", "end"}},
      {"read source on a regular file",
       [](MainQueue& queue, Notes& notes) {
         // The open descriptor outlives the folder, which goes at once: the case's process
         // ends without returning here.
         const TempFolder folder;
         write_file(folder.path() / "input", "{\"command\":\"cancel\"}");
         drain(queue, notes, ::open((folder.path() / "input").c_str(), O_RDONLY));
       },
       {"read: {\"command\":\"cancel\"}", "end"}},
      {"read source on /dev/null",
       [](MainQueue& queue, Notes& notes) {
         drain(queue, notes, ::open("/dev/null", O_RDONLY));
       },
       {"read: ", "end"}},
      {"read source on a closed descriptor sees a failed read",
       [](MainQueue& queue, Notes& notes) {
         const int closed = ::open("/dev/null", O_RDONLY);
         ::close(closed);
         drain(queue, notes, closed);
       },
       {"read: ", "end"}},
      {"read source on standard input that is a directory sees a failed read",
       [](MainQueue& queue, Notes& notes) {
         // kqueue refuses to watch a directory, so a queue that asks it to would never call
         // the handler, and the failed read that ends the input would never be made.
         const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
         const bool moved = directory >= 0 && ::dup2(directory, STDIN_FILENO) == STDIN_FILENO;
         if (directory >= 0) ::close(directory);
         if (!moved) {
           notes.note("no directory as standard input");
           notes.finish();
         }
         drain(queue, notes, STDIN_FILENO);
       },
       {"read: ", "end"}},
      {"tasks run while a source waits",
       [](MainQueue& queue, Notes& notes) {
         int fds[2];
         if (::pipe(fds) != 0) return;
         drain(queue, notes, fds[0]);
         // Data comes only from a delayed task, and the writer closes later still.
         const int write_end = fds[1];
         queue.post_after(10ms, [write_end] { (void)platform::write_all(write_end, "ping"); });
         queue.post_after(30ms, [write_end] { ::close(write_end); });
       },
       {"read: ping", "end"}},
      {"an idle queue waits for a task from another thread",
       [](MainQueue& queue, Notes& notes) {
         std::thread([&] {
           std::this_thread::sleep_for(50ms);
           queue.post([&] {
             notes.note("posted from another thread");
             notes.finish();
           });
         }).detach();
       },
       {"posted from another thread"}},
      {"a delayed task from another thread",
       [](MainQueue& queue, Notes& notes) {
         std::thread([&] {
           queue.post_after(20ms, [&] {
             notes.note("delayed from another thread");
             notes.finish();
           });
         }).detach();
       },
       {"delayed from another thread"}},
      {"threads posting at once: every task runs once, each thread's in order",
       [](MainQueue& queue, Notes& notes) {
         constexpr int threads = 4;
         constexpr int per_thread = 300;
         // Read and written by the tasks only, on the main thread.
         auto next = std::make_shared<std::array<int, threads>>();
         auto in_order = std::make_shared<bool>(true);
         for (int t = 0; t < threads; ++t) {
           std::thread([&queue, &notes, next, in_order, t] {
             for (int i = 0; i < per_thread; ++i) {
               queue.post([&notes, next, in_order, t, i] {
                 if ((*next)[static_cast<std::size_t>(t)]++ != i) *in_order = false;
                 if (std::all_of(next->begin(), next->end(), [](int n) { return n == per_thread; })) {
                   notes.note(*in_order ? "all ran in order" : "out of order");
                   notes.finish();
                 }
               });
             }
           }).detach();
         }
       },
       {"all ran in order"}},
      {"close lets go of pending tasks without running them, and refuses later ones",
       [](MainQueue& queue, Notes& notes) {
         queue.post([&] {
           queue.post([&, r = std::make_shared<Released>(notes, "queued let go")] {
             notes.note("queued ran");
           });
           queue.post_after(1h, [&, r = std::make_shared<Released>(notes, "delayed let go")] {
             notes.note("delayed ran");
           });
           queue.close();
           notes.note("closed");
           queue.post([&, r = std::make_shared<Released>(notes, "refused let go")] {
             notes.note("refused ran");
           });
           std::thread([&] {
             queue.post([&, r = std::make_shared<Released>(notes, "refused on its thread")] {
               notes.note("refused from a thread ran");
             });
           }).join();
           // The loop goes on meanwhile: anything wrongly left queued would run and show.
           std::thread([&] {
             std::this_thread::sleep_for(50ms);
             notes.finish();
           }).detach();
         });
       },
       {"closed", "delayed let go", "queued let go", "refused let go", "refused on its thread"},
       true},
  };
  return table;
}

}  // namespace vorlanta::updater::testing
