#include "framework/driver_bridge.h"

#include <optional>
#include <span>
#include <string>

#include "driver.h"

namespace vorlanta::updater {

namespace {

Driver& driver_of(void* context) { return *static_cast<Driver*>(context); }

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

void permission_asked(void* context, const VUFPermissionRequest* request,
                      VUFPermissionReply reply) {
  const PermissionRequest converted{request != nullptr && request->system_profile_offered};
  driver_of(context).onPermissionAsked(converted, PermissionReply::retain(reply));
}

void check_started(void* context, VUFAction cancel) {
  driver_of(context).onCheckStarted(Action::retain(cancel));
}

void update_offered(void* context, const VUFOfferedUpdate* update, const VUFUpdateState* state,
                    VUFChoiceReply reply) {
  const UpdateState converted{state != nullptr ? state->stage : 0};
  driver_of(context).onUpdateOffered(offered_update(update), converted,
                                     ChoiceReply::retain(reply));
}

void notes_arrived(void* context, const std::uint8_t* data, std::size_t length) {
  driver_of(context).onNotesArrived(
      data != nullptr ? std::span<const std::uint8_t>(data, length) : std::span<const std::uint8_t>());
}

void notes_failed(void* context, const VUFError* error) {
  driver_of(context).onNotesFailed(framework_error(error));
}

void no_update(void* context, const VUFError* error, VUFAction acknowledgement) {
  driver_of(context).onNoUpdate(framework_error(error), Action::retain(acknowledgement));
}

void failure(void* context, const VUFError* error, VUFAction acknowledgement) {
  driver_of(context).onFailure(framework_error(error), Action::retain(acknowledgement));
}

void download_begun(void* context, VUFAction cancel) {
  driver_of(context).onDownloadBegun(Action::retain(cancel));
}

void download_size(void* context, std::uint64_t expected_length) {
  driver_of(context).onDownloadSize(expected_length);
}

void download_bytes(void* context, std::uint64_t length) {
  driver_of(context).onDownloadBytes(length);
}

void unpack_begun(void* context) { driver_of(context).onUnpackBegun(); }

void unpack_progress(void* context, double fraction) {
  driver_of(context).onUnpackProgress(fraction);
}

void install_ready(void* context, VUFChoiceReply reply) {
  driver_of(context).onInstallReady(ChoiceReply::retain(reply));
}

void applying(void* context, bool application_terminated, VUFAction retry_termination) {
  driver_of(context).onApplying(application_terminated, Action::retain(retry_termination));
}

void installed(void* context, bool relaunched, VUFAction acknowledgement) {
  driver_of(context).onInstalled(relaunched, Action::retain(acknowledgement));
}

void install_dismissed(void* context) { driver_of(context).onInstallDismissed(); }

bool wants_permission_prompt(void* context, VUFUpdater*) {
  return driver_of(context).wantsPermissionPrompt();
}

bool wants_notes(void* context, VUFUpdater*, const VUFOfferedUpdate* update) {
  return driver_of(context).wantsNotes(offered_update(update));
}

bool accepts_update(void* context, VUFUpdater*, const VUFOfferedUpdate* update,
                    std::int64_t check_kind, VUFErrorOut*) {
  // The error out-parameter is left as the framework set it: a refusal carries no error.
  return driver_of(context).acceptsUpdate(offered_update(update), check_kind);
}

void cycle_ended(void* context, VUFUpdater*, std::int64_t check_kind, const VUFError* error) {
  const std::optional<FrameworkError> converted =
      error != nullptr ? std::optional<FrameworkError>(framework_error(error)) : std::nullopt;
  driver_of(context).onCycleEnded(check_kind, converted);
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
