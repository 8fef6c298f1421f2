#include "driver.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vorlanta::updater {

namespace {

constexpr std::int64_t choice_dismiss = VUF_CHOICE_DISMISS;
constexpr std::int64_t choice_go_ahead = VUF_CHOICE_INSTALL;
constexpr std::int64_t choice_put_off = VUF_CHOICE_SKIP;
constexpr std::int64_t prepared_stage = VUF_STAGE_PREPARED;
// The framework's "no update found": the cycle ended without a failure.
constexpr std::int64_t no_update_error_code = VUF_ERROR_NO_UPDATE;

// Progress events are at least this far apart in uptime.
constexpr double progress_interval_seconds = 0.08;
constexpr std::chrono::nanoseconds exit_delay_after_cancel{1'000'000'000};

}  // namespace

Driver::Driver(DriverEnvironment environment) : environment_(std::move(environment)) {}

Driver::~Driver() { tear_down(); }

void Driver::tear_down() noexcept {
  if (std::exchange(torn_down_, true)) return;
  // The framework may still call back while it destroys its object; those callbacks find
  // the Driver torn down, and everything they could touch still lives.
  updater = FrameworkUpdater{};
  choice.reset();
  cancellation.reset();
  // Set only while their call runs: the process is leaving from inside it.
  answering_.reset();
  cancelling_.reset();
}

void Driver::exit_after_failure() noexcept {
  try {
    environment_.exit_process(1);
  } catch (...) {
    std::_Exit(1);
  }
}

void Driver::command(std::string_view name) {
  if (name == "download" && stage == "available" && choice) {
    if (prepared) {
      // Already downloaded: the pending offer stays for "install" to answer.
      stage = "ready";
      emit("ready");
      return;
    }
    stage = "downloading";
    answer(choice_go_ahead);
    return;
  }
  if (name == "install" && stage == "ready" && choice) {
    installing = true;
    answer(choice_go_ahead);
    return;
  }
  if (name == "cancel" && !installing) {
    cancelled = true;
    if (choice) {
      answer(stage == "ready" ? choice_dismiss : choice_put_off);
    } else if (cancellation) {
      // A copy, so the action lives through its call even if the framework replaces the
      // stored one from inside it.
      cancelling_ = cancellation;
      cancelling_();
      cancelling_.reset();
    }
    emit("cancelled");
    environment_.queue->post_after(exit_delay_after_cancel,
                                   [exit = environment_.exit_process] { exit(0); });
  }
}

void Driver::answer(std::int64_t value) {
  // Cleared before the call, so that a question the framework asks from inside it is kept.
  answering_ = std::exchange(choice, ChoiceReply{});
  answering_(value);
  answering_.reset();
}

void Driver::emit(std::string_view phase, EventFields fields) {
  if (const auto line = encode_event(phase, std::move(fields))) environment_.write_line(*line);
}

void Driver::onPermissionAsked(const PermissionRequest&, const PermissionReply& reply) {
  reply(VUFPermissionAnswer{.automatic_checks = false, .send_system_profile = false});
}

void Driver::onCheckStarted(const Action& cancel) {
  cancellation = cancel;
  emit("checking");
}

void Driver::onUpdateOffered(const OfferedUpdate& update, const UpdateState& state,
                             const ChoiceReply& reply) {
  if (update.information_only || update.major_upgrade) {
    reply(choice_put_off);
    emit("error", {{"code", "unsupported_update"}});
    return;
  }
  choice = reply;
  cancellation.reset();
  stage = "available";
  prepared = state.stage == prepared_stage;
  emit("available", {{"version", update.display_version.value_or(update.version)},
                     {"totalBytes", update.content_length}});
}

void Driver::onNotesArrived(std::span<const std::uint8_t>) {}

void Driver::onNotesFailed(const FrameworkError&) {}

void Driver::onNoUpdate(const FrameworkError&, const Action& acknowledgement) {
  emit("idle");
  acknowledgement();
}

void Driver::onFailure(const FrameworkError& error, const Action& acknowledgement) {
  if (!cancelled) emit_error(error);
  acknowledgement();
}

void Driver::onDownloadBegun(const Action& cancel) {
  cancellation = cancel;
  received = 0;
  emit("downloading");
}

void Driver::onDownloadSize(std::uint64_t expected_length) {
  total = expected_length;
  emit_progress();
}

void Driver::onDownloadBytes(std::uint64_t length) {
  // Saturates rather than wraps: a count that cannot grow further is still the truer one.
  received = length > std::numeric_limits<std::uint64_t>::max() - received
                 ? std::numeric_limits<std::uint64_t>::max()
                 : received + length;
  const double now = environment_.uptime->seconds();
  if (now - lastProgress > progress_interval_seconds) {
    lastProgress = now;
    emit_progress();
  }
}

void Driver::onUnpackBegun() {
  cancellation.reset();
  stage = "verifying";
  emit("verifying");
}

void Driver::onUnpackProgress(double) {}

void Driver::onInstallReady(const ChoiceReply& reply) {
  choice = reply;
  stage = "ready";
  emit("ready");
}

void Driver::onApplying(bool, const Action&) { emit("applying"); }

void Driver::onInstalled(bool relaunched, const Action& acknowledgement) {
  emit("complete", {{"relaunched", relaunched}});
  acknowledgement();
}

void Driver::onInstallDismissed() {}

bool Driver::wantsPermissionPrompt() const { return false; }

bool Driver::wantsNotes(const OfferedUpdate&) const { return false; }

bool Driver::acceptsUpdate(const OfferedUpdate& update, std::int64_t) const {
  return update.installation_type == "application" && !update.information_only &&
         !update.major_upgrade;
}

void Driver::onCycleEnded(std::int64_t, const std::optional<FrameworkError>& error) {
  const bool failed = error.has_value() && error->code != no_update_error_code;
  if (failed && !cancelled) emit_error(*error);
  environment_.exit_process(failed ? 1 : 0);
}

void Driver::emit_progress() {
  emit("downloading", {{"totalBytes", total}, {"receivedBytes", received}});
}

void Driver::emit_error(const FrameworkError& error) {
  emit("error", {{"code", error.code}, {"domain", error.domain}});
}

}  // namespace vorlanta::updater
