// Driver: the updater's one object. It is the update framework's user-interface driver (told
// of every step, handed the framework's questions as reply callables) and its delegate
// (asked for decisions); it takes the parent's commands and writes the event lines.
//
// Everything here runs on the main thread, one handler or callback at a time, so the state
// needs no locks. The state is public so that start-up can store the framework's updater
// object and the input handler can see whether an installation runs.
//
// The end: tear_down() destroys the framework's updater object while the Driver is still
// whole, and then lets go of the framework's callables it keeps. From the moment it begins,
// the framework's callbacks are not passed on (see driver_bridge.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "event_writer.h"
#include "framework/callable.h"
#include "framework/framework_updater.h"
#include "platform/task_queue.h"
#include "platform/uptime.h"
#include "update_types.h"

namespace vorlanta::updater {

// What the driver needs from the process around it; tests put fakes here.
struct DriverEnvironment {
  // Writes one encoded event (without its newline) as a line and flushes it.
  std::function<void(std::string_view)> write_line;
  const platform::Uptime* uptime = nullptr;
  platform::TaskQueue* queue = nullptr;
  // Ends the process with the status. Tests record the status instead, so the driver must
  // stay sound when this returns.
  std::function<void(int)> exit_process;
};

class Driver {
 public:
  explicit Driver(DriverEnvironment environment);
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  // Tears down first, so that the updater object goes while every member still lives.
  ~Driver();

  // Marks the Driver torn down, destroys the framework's updater object, then releases
  // `choice` and `cancellation`. Later calls do nothing.
  void tear_down() noexcept;
  bool torn_down() const noexcept { return torn_down_; }

  // Ends the process with status 1: for a callback that failed where no other outcome is
  // given for its failure.
  void exit_after_failure() noexcept;

  // A command from the parent: "download", "install" or "cancel". Any other name, and a
  // command that does not fit the state, has no effect.
  void command(std::string_view name);

  // Writes one event line: `fields` plus "phase". Nothing is written when it cannot be
  // encoded.
  void emit(std::string_view phase, EventFields fields = {});

  // User-interface driver callbacks. Callables arrive owned; the driver keeps copies where
  // it answers later.
  void onPermissionAsked(const PermissionRequest& request, const PermissionReply& reply);
  void onCheckStarted(const Action& cancel);
  void onUpdateOffered(const OfferedUpdate& update, const UpdateState& state,
                       const ChoiceReply& reply);
  void onNotesArrived(std::span<const std::uint8_t> notes);
  void onNotesFailed(const FrameworkError& error);
  void onNoUpdate(const FrameworkError& error, const Action& acknowledgement);
  void onFailure(const FrameworkError& error, const Action& acknowledgement);
  void onDownloadBegun(const Action& cancel);
  void onDownloadSize(std::uint64_t expected_length);
  void onDownloadBytes(std::uint64_t length);
  void onUnpackBegun();
  void onUnpackProgress(double fraction);
  void onInstallReady(const ChoiceReply& reply);
  void onApplying(bool application_terminated, const Action& retry_termination);
  void onInstalled(bool relaunched, const Action& acknowledgement);
  void onInstallDismissed();

  // Delegate decisions and notices.
  bool wantsPermissionPrompt() const;
  bool wantsNotes(const OfferedUpdate& update) const;
  bool acceptsUpdate(const OfferedUpdate& update, std::int64_t check_kind) const;
  // Ends the process (through the environment's exit) with the cycle's status.
  void onCycleEnded(std::int64_t check_kind, const std::optional<FrameworkError>& error);

  // State, in this order; read and written on the main thread only.
  FrameworkUpdater updater;
  ChoiceReply choice;        // the framework's pending question, at most one
  Action cancellation;       // the cancel action of the running check or download
  std::optional<std::string> stage;  // "available", "downloading", "verifying", "ready"
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  double lastProgress = 0.0;  // uptime of the last throttled progress event
  bool installing = false;
  bool cancelled = false;
  bool prepared = false;

 private:
  // Takes `choice` and calls it with `value`.
  void answer(std::int64_t value);
  void emit_progress();
  void emit_error(const FrameworkError& error);

  DriverEnvironment environment_;
  // The callables being called by a command, held here rather than on the stack so that
  // tear_down releases them should the process leave from inside their call.
  ChoiceReply answering_;
  Action cancelling_;
  bool torn_down_ = false;
};

}  // namespace vorlanta::updater
