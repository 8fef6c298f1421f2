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
constexpr int status_done = 0;

// Where the framework gives no error object, or an error without a domain.
void emit_start_failure(Driver& driver, const StartFailure& failure) {
  const std::int64_t code = failure.error ? failure.error->code : 0;
  const std::string domain =
      failure.error && failure.error->domain ? *failure.error->domain : "startup";
  driver.emit("error", {{"code", code}, {"domain", domain}});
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

  // Loaded before the queue is made, so that the library is unloaded only after the queue
  // has dropped whatever tasks of the framework's it still holds when main returns.
  const auto directory = frameworks_directory();
  const auto framework = directory ? load_framework(*directory) : std::nullopt;

  platform::MainQueue queue;
  const platform::SystemUptime uptime;
  Driver driver(DriverEnvironment{
      .write_line = &platform::write_line_to_standard_output,
      .uptime = &uptime,
      .queue = &queue,
      .exit_process = [](int status) { std::exit(status); },
  });

  // A framework that cannot be found or loaded is a framework that does not start.
  if (!framework) {
    emit_start_failure(driver, StartFailure{});
    return status_failed;
  }
  const VUFBundle bundle_view{bundle->path().c_str(), identifier->c_str()};
  const VUFUserDriver user_driver = user_driver_table(driver);
  const VUFDelegate delegate = delegate_table(driver);
  const VUFMainQueue main_queue = main_queue_table(queue);
  driver.updater = FrameworkUpdater::create(*framework, bundle_view, bundle_view, user_driver,
                                            delegate, main_queue);
  driver.updater.set_user_agent(build_settings::user_agent);
  if (const auto failure = driver.updater.start()) {
    emit_start_failure(driver, *failure);
    return status_failed;
  }

  InputHandler input(InputHandler::Hooks{
      .read = [](std::span<char> buffer) { return platform::read_some(STDIN_FILENO, buffer); },
      .command = [&driver](std::string_view name) { driver.command(name); },
      .installing = [&driver] { return driver.installing; },
  });
  queue.add_read_source(STDIN_FILENO, [&input] { return input.on_readable(); });
  queue.post([&driver] { driver.updater.check_for_updates(); });

  queue.run();
  return status_done;
}
