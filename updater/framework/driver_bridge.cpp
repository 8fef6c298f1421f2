#include "framework/driver_bridge.h"

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "driver.h"

namespace vorlanta::updater {

namespace {

std::string text_or_empty(const char* text) { return text != nullptr ? std::string(text) : ""; }

OfferedUpdate offered_update(const VUFOfferedUpdate* update) {
  OfferedUpdate converted;
  if (update == nullptr) return converted;
  converted.information_only = update->information_only;
  converted.major_upgrade = update->major_upgrade;
  if (update->display_version != nullptr) converted.display_version = update->display_version;
  converted.version = text_or_empty(update->version);
  converted.content_length = update->content_length;
  converted.installation_type = text_or_empty(update->installation_type);
  return converted;
}

FrameworkError framework_error(const VUFError* error) {
  if (error == nullptr) return FrameworkError{};
  return FrameworkError{error->code, text_or_empty(error->domain)};
}

// Callables arrive borrowed: the Driver copies (and so retains) what it keeps, and nothing
// else holds a reference that the process could leave without releasing.
//
// Every entry from the framework passes here. A Driver that is torn down takes no callback:
// nothing is written, nothing answered, no callable retained, and a decision gets
// `torn_down_answer`. No exception goes back to the framework: a callback that fails (memory
// ran out while copying its arguments) ends the process with status 1.
template <typename Body>
auto to_driver(void* context, Body&& body,
               std::invoke_result_t<Body, Driver&> torn_down_answer = {}) noexcept {
  Driver& driver = *static_cast<Driver*>(context);
  if (driver.torn_down()) return torn_down_answer;
  try {
    return std::forward<Body>(body)(driver);
  } catch (...) {
    driver.exit_after_failure();
    return torn_down_answer;
  }
}

template <typename Body>
void to_driver_void(void* context, Body&& body) noexcept {
  to_driver(context, [&](Driver& driver) {
    std::forward<Body>(body)(driver);
    return true;
  });
}

void permission_asked(void* context, const VUFPermissionRequest* request,
                      VUFPermissionReply reply) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    const PermissionRequest converted{request != nullptr && request->system_profile_offered};
    driver.onPermissionAsked(converted, PermissionReply::borrow(reply));
  });
}

void check_started(void* context, VUFAction cancel) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onCheckStarted(Action::borrow(cancel)); });
}

void update_offered(void* context, const VUFOfferedUpdate* update, const VUFUpdateState* state,
                    VUFChoiceReply reply) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    const UpdateState converted{state != nullptr ? state->stage : 0};
    driver.onUpdateOffered(offered_update(update), converted, ChoiceReply::borrow(reply));
  });
}

void notes_arrived(void* context, const std::uint8_t* data, std::size_t length) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    driver.onNotesArrived(data != nullptr ? std::span<const std::uint8_t>(data, length)
                                          : std::span<const std::uint8_t>());
  });
}

void notes_failed(void* context, const VUFError* error) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onNotesFailed(framework_error(error)); });
}

void no_update(void* context, const VUFError* error, VUFAction acknowledgement) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    driver.onNoUpdate(framework_error(error), Action::borrow(acknowledgement));
  });
}

void failure(void* context, const VUFError* error, VUFAction acknowledgement) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    driver.onFailure(framework_error(error), Action::borrow(acknowledgement));
  });
}

void download_begun(void* context, VUFAction cancel) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onDownloadBegun(Action::borrow(cancel)); });
}

void download_size(void* context, std::uint64_t expected_length) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onDownloadSize(expected_length); });
}

void download_bytes(void* context, std::uint64_t length) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onDownloadBytes(length); });
}

void unpack_begun(void* context) noexcept {
  to_driver_void(context, [](Driver& driver) { driver.onUnpackBegun(); });
}

void unpack_progress(void* context, double fraction) noexcept {
  to_driver_void(context, [&](Driver& driver) { driver.onUnpackProgress(fraction); });
}

void install_ready(void* context, VUFChoiceReply reply) noexcept {
  to_driver_void(context,
                 [&](Driver& driver) { driver.onInstallReady(ChoiceReply::borrow(reply)); });
}

void applying(void* context, bool application_terminated, VUFAction retry_termination) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    driver.onApplying(application_terminated, Action::borrow(retry_termination));
  });
}

void installed(void* context, bool relaunched, VUFAction acknowledgement) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    driver.onInstalled(relaunched, Action::borrow(acknowledgement));
  });
}

void install_dismissed(void* context) noexcept {
  to_driver_void(context, [](Driver& driver) { driver.onInstallDismissed(); });
}

bool wants_permission_prompt(void* context, VUFUpdater*) noexcept {
  return to_driver(context, [](Driver& driver) { return driver.wantsPermissionPrompt(); });
}

bool wants_notes(void* context, VUFUpdater*, const VUFOfferedUpdate* update) noexcept {
  return to_driver(context,
                   [&](Driver& driver) { return driver.wantsNotes(offered_update(update)); });
}

bool accepts_update(void* context, VUFUpdater*, const VUFOfferedUpdate* update,
                    std::int64_t check_kind, VUFErrorOut*) noexcept {
  // The error out-parameter is left as the framework set it: a refusal carries no error.
  return to_driver(context, [&](Driver& driver) {
    return driver.acceptsUpdate(offered_update(update), check_kind);
  });
}

void cycle_ended(void* context, VUFUpdater*, std::int64_t check_kind,
                 const VUFError* error) noexcept {
  to_driver_void(context, [&](Driver& driver) {
    const std::optional<FrameworkError> converted =
        error != nullptr ? std::optional<FrameworkError>(framework_error(error)) : std::nullopt;
    driver.onCycleEnded(check_kind, converted);
  });
}

}  // namespace

VUFUserDriver user_driver_table(Driver& driver) {
  return VUFUserDriver{
      .context = &driver,
      .permission_asked = &permission_asked,
      .check_started = &check_started,
      .update_offered = &update_offered,
      .notes_arrived = &notes_arrived,
      .notes_failed = &notes_failed,
      .no_update = &no_update,
      .failure = &failure,
      .download_begun = &download_begun,
      .download_size = &download_size,
      .download_bytes = &download_bytes,
      .unpack_begun = &unpack_begun,
      .unpack_progress = &unpack_progress,
      .install_ready = &install_ready,
      .applying = &applying,
      .installed = &installed,
      .install_dismissed = &install_dismissed,
  };
}

VUFDelegate delegate_table(Driver& driver) {
  return VUFDelegate{
      .context = &driver,
      .wants_permission_prompt = &wants_permission_prompt,
      .wants_notes = &wants_notes,
      .accepts_update = &accepts_update,
      .cycle_ended = &cycle_ended,
  };
}

}  // namespace vorlanta::updater
