// vorlanta-updater: runs one update cycle of the update framework for the application bundle
// named by its one argument, steered by command lines on standard input and reporting event
// lines on standard output.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "build_settings.h"
#include "driver.h"
#include "framework/driver_bridge.h"
#include "framework/framework_loader.h"
#include "framework/main_queue_bridge.h"
#include "input.h"
#include "platform/bundle.h"
#include "platform/fd_io.h"
#include "platform/main_queue.h"
#include "platform/standard_streams.h"
#include "platform/uptime.h"

namespace {

using namespace vorlanta::updater;

constexpr int status_refused = 2;
constexpr int status_failed = 1;
constexpr int status_loop_ended = 0;

// Where the framework gives no error object, or an error without a domain.
void emit_start_failure(Driver& driver, const StartFailure& failure) {
  const std::int64_t code = failure.error ? failure.error->code : 0;
  const std::string domain =
      failure.error && failure.error->domain ? *failure.error->domain : "startup";
  driver.emit("error", {{"code", code}, {"domain", domain}});
}

// Every way out once the framework is loaded, also from inside the end-of-cycle callback and
// the exit task after "cancel". The order: the framework's updater object is destroyed while
// the Driver is whole (callbacks from then on are ignored), the Driver lets go of the
// framework's callables, the queue destroys the tasks it still holds and refuses new ones,
// and the framework task that runs now, if any, is released; the framework library stays
// loaded until the process is gone, so that every release above and the library's own
// destructors at exit still find its code.
[[noreturn]] void leave(Driver& driver, platform::MainQueue& queue, MainQueueBridge& tasks,
                        int status) noexcept {
  driver.tear_down();
  queue.close();
  tasks.release_running_task();
  std::exit(status);
}

[[noreturn]] void run(const platform::Bundle& bundle, const std::string& identifier) {
  // Loaded before anything that could hold its code, and never unloaded.
  const auto directory = frameworks_directory();
  const auto framework = directory ? load_framework(*directory) : std::nullopt;

  platform::MainQueue queue;
  MainQueueBridge tasks(queue);
  const platform::SystemUptime uptime;
  Driver driver(DriverEnvironment{
      .write_line = &platform::write_line_to_standard_output,
      .uptime = &uptime,
      .queue = &queue,
      .exit_process = [&driver, &queue, &tasks](int status) {
        leave(driver, queue, tasks, status);
      },
  });

  // A framework that cannot be found or loaded is a framework that does not start.
  if (!framework) {
    emit_start_failure(driver, StartFailure{});
    leave(driver, queue, tasks, status_failed);
  }
  // From here on the framework may hold the Driver's tables: whatever fails (memory running
  // out in the queue or the input handler), the process leaves in the stated order, never by
  // unwinding past the framework and unloading it under its own threads.
  try {
    const VUFBundle bundle_view{bundle.path().c_str(), identifier.c_str()};
    const VUFUserDriver user_driver = user_driver_table(driver);
    const VUFDelegate delegate = delegate_table(driver);
    const VUFMainQueue main_queue = tasks.table();
    driver.updater = FrameworkUpdater::create(*framework, bundle_view, bundle_view, user_driver,
                                              delegate, main_queue);
    driver.updater.set_user_agent(build_settings::user_agent);
    if (const auto failure = driver.updater.start()) {
      emit_start_failure(driver, *failure);
      leave(driver, queue, tasks, status_failed);
    }

    InputHandler input(InputHandler::Hooks{
        .read = [](std::span<char> buffer) { return platform::read_some(STDIN_FILENO, buffer); },
        .command = [&driver](std::string_view name) { driver.command(name); },
        .installing = [&driver] { return driver.installing; },
    });
    queue.add_read_source(STDIN_FILENO, [&input] { return input.on_readable(); });
    queue.post([&driver] { driver.updater.check_for_updates(); });

    // The process ends in `leave`: at the end of the cycle, after an accepted "cancel", or when
    // a callback fails. While none of them comes, the queue waits, as the system's main queue
    // does; see docs/updater.md for what the parent sees of a framework that never calls back.
    // Should the system's run loop ever be stopped, the process leaves as well, with status 0.
    queue.run();
    leave(driver, queue, tasks, status_loop_ended);
  } catch (...) {
    leave(driver, queue, tasks, status_failed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  platform::occupy_closed_standard_descriptors();

  if (argc != 2 || ::geteuid() == 0) return status_refused;
  const auto bundle = platform::Bundle::open(argv[1]);
  if (!bundle) return status_refused;
  const auto identifier = bundle->identifier();
  if (!identifier || *identifier != build_settings::host_bundle_identifier) return status_refused;

  try {
    run(*bundle, *identifier);
  } catch (...) {
    // Start-up itself failed (no memory, no wake-up pipe for the queue).
    return status_failed;
  }
}
