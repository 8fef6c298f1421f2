#include "framework/simulated/simulation.h"

#include <cmath>
#include <utility>

#include "platform/fd_io.h"

namespace vorlanta::updater::simulated {

namespace {

constexpr const char* scenario_location = "/Contents/Resources/update-simulation.json";
constexpr std::size_t max_scenario_size = 1024 * 1024;
constexpr const char* simulation_domain = "com.vorlanta.simulation";
constexpr std::int64_t unreadable_scenario_code = 1;
constexpr std::int64_t unwritable_log_code = 2;
constexpr std::int64_t notes_unavailable_code = 3;

// A C view of an error whose texts live in the scenario.
VUFError view(const SimulatedError& error) {
  return VUFError{error.code, error.domain ? error.domain->c_str() : simulation_domain};
}

VUFOfferedUpdate view(const Scenario::Offer& offer) {
  return VUFOfferedUpdate{
      .information_only = offer.information_only,
      .major_upgrade = offer.major_upgrade,
      .display_version = offer.display_version ? offer.display_version->c_str() : nullptr,
      .version = offer.version.c_str(),
      .content_length = offer.content_length,
      .installation_type = offer.installation_type.c_str(),
  };
}

std::uint64_t nanoseconds(double seconds) {
  return static_cast<std::uint64_t>(std::llround(seconds * 1e9));
}

}  // namespace

Simulation::Simulation(VUFUpdater* handle, std::string host_bundle_path,
                       const VUFUserDriver& driver, const VUFDelegate& delegate,
                       const VUFMainQueue& queue)
    : handle_(handle),
      host_bundle_path_(std::move(host_bundle_path)),
      driver_(driver),
      delegate_(delegate),
      queue_(queue) {
  const auto text = platform::read_regular_file(host_bundle_path_ + scenario_location,
                                                max_scenario_size);
  auto scenario = text ? parse_scenario(*text) : std::nullopt;
  if (!scenario) {
    load_error_ = SimulatedError{unreadable_scenario_code, simulation_domain};
    return;
  }
  scenario_ = std::move(*scenario);
  if (scenario_.log_path && !log_.open(*scenario_.log_path)) {
    load_error_ = SimulatedError{unwritable_log_code, simulation_domain};
  }
}

void Simulation::set_user_agent(const char* user_agent) {
  log({{"answer", "userAgent"}, {"value", user_agent != nullptr ? user_agent : ""}});
}

bool Simulation::start(VUFErrorOut* error) {
  const std::optional<SimulatedError>& refusal =
      load_error_ ? load_error_ : scenario_.start_error;
  if (!load_error_ && !scenario_.start_fails) {
    after(0.0, [this] { ask_permission(); });
    return true;
  }
  if (refusal && error != nullptr) {
    error->present = true;
    error->code = refusal->code;
    error->domain = refusal->domain ? refusal->domain->c_str() : nullptr;
  }
  return false;
}

void Simulation::check_for_updates() {
  if (step_ != Step::idle) return;  // one cycle per updater object
  step_ = Step::checking;
  const Action cancel = action([](Simulation& self) { self.on_cancel("check", Step::checking); });
  driver_.check_started(driver_.context, cancel.raw());
  after(scenario_.check_duration, [this] { finish_check(); });
}

void Simulation::after(double seconds, std::function<void()> task) {
  Action queued = make_action(
      [weak = weak_from_this(), epoch = epoch_, task = std::move(task)] {
        const auto self = weak.lock();
        if (self && self->epoch_ == epoch) task();
      });
  queue_.post_after(queue_.context, nanoseconds(seconds), queued.detach());
}

Action Simulation::action(std::function<void(Simulation&)> body) {
  return make_action([weak = weak_from_this(), body = std::move(body)] {
    if (const auto self = weak.lock()) body(*self);
  });
}

ChoiceReply Simulation::choice_reply(std::function<void(Simulation&, std::int64_t)> body) {
  return make_choice_reply([weak = weak_from_this(), body = std::move(body)](std::int64_t value) {
    if (const auto self = weak.lock()) body(*self, value);
  });
}

void Simulation::ask_permission() {
  switch (scenario_.permission_prompt) {
    case Scenario::PermissionPrompt::never:
      return;
    case Scenario::PermissionPrompt::delegate: {
      const bool wanted = delegate_.wants_permission_prompt(delegate_.context, handle_);
      log({{"answer", "wantsPermissionPrompt"}, {"value", wanted}});
      if (!wanted) return;
      break;
    }
    case Scenario::PermissionPrompt::always:
      break;
  }
  const PermissionReply reply = make_permission_reply(
      [weak = weak_from_this()](VUFPermissionAnswer answer) {
        if (const auto self = weak.lock()) {
          self->log({{"answer", "permission"},
                     {"automaticChecks", answer.automatic_checks},
                     {"sendSystemProfile", answer.send_system_profile}});
        }
      });
  const VUFPermissionRequest request{.system_profile_offered = true};
  driver_.permission_asked(driver_.context, &request, reply.raw());
}

void Simulation::finish_check() {
  switch (scenario_.check_outcome) {
    case Scenario::CheckOutcome::none: {
      step_ = Step::ended;
      const SimulatedError none_found{VUF_ERROR_NO_UPDATE, simulation_domain};
      const VUFError error = view(none_found);
      const Action acknowledgement = action([none_found](Simulation& self) {
        self.log({{"answer", "acknowledgement"}, {"of", "noUpdate"}});
        self.end_cycle(none_found);
      });
      driver_.no_update(driver_.context, &error, acknowledgement.raw());
      return;
    }
    case Scenario::CheckOutcome::error:
      fail(scenario_.check_error);
      return;
    case Scenario::CheckOutcome::update:
      offer_update();
      return;
  }
}

void Simulation::offer_update() {
  const VUFOfferedUpdate update = view(scenario_.offer);
  const bool wants_notes = delegate_.wants_notes(delegate_.context, handle_, &update);
  log({{"answer", "wantsNotes"}, {"value", wants_notes}});
  VUFErrorOut refusal{};
  const bool accepted = delegate_.accepts_update(delegate_.context, handle_, &update,
                                                 VUF_CHECK_USER_INITIATED, &refusal);
  log({{"answer", "acceptsUpdate"}, {"value", accepted}, {"errorSet", refusal.present}});
  if (!accepted && !scenario_.offer.offer_when_refused) {
    if (scenario_.offer.refusal_error) {
      fail(*scenario_.offer.refusal_error);
    } else {
      step_ = Step::ended;
      end_cycle(scenario_.end.error);
    }
    return;
  }

  step_ = Step::offered;
  const VUFUpdateState state{scenario_.offer.stage};
  const ChoiceReply reply =
      choice_reply([](Simulation& self, std::int64_t choice) { self.on_offer_choice(choice); });
  driver_.update_offered(driver_.context, &update, &state, reply.raw());
  if (wants_notes) after(0.0, [this] { deliver_notes(); });
}

void Simulation::deliver_notes() {
  if (const auto& notes = scenario_.offer.release_notes) {
    driver_.notes_arrived(driver_.context, reinterpret_cast<const std::uint8_t*>(notes->data()),
                          notes->size());
    return;
  }
  const VUFError error = view(SimulatedError{notes_unavailable_code, simulation_domain});
  driver_.notes_failed(driver_.context, &error);
}

void Simulation::on_offer_choice(std::int64_t choice) {
  log({{"answer", "choice"}, {"question", "offer"}, {"value", choice}});
  if (step_ != Step::offered) return;  // answered already
  if (choice == VUF_CHOICE_INSTALL) {
    if (scenario_.offer.stage == VUF_STAGE_PREPARED) {
      begin_install();
    } else {
      begin_download();
    }
    return;
  }
  step_ = Step::ended;  // put off, or given up
  end_cycle(scenario_.end.error);
}

void Simulation::begin_download() {
  step_ = Step::downloading;
  const Action cancel =
      action([](Simulation& self) { self.on_cancel("download", Step::downloading); });
  driver_.download_begun(driver_.context, cancel.raw());
  if (download_checkpoint(0)) return;
  next_download_step(0);
}

void Simulation::next_download_step(std::size_t next_chunk) {
  if (next_chunk < scenario_.download.chunks.size()) {
    after(scenario_.download.interval, [this, next_chunk] { download_chunk(next_chunk); });
  } else {
    after(scenario_.download.interval, [this] { begin_unpack(); });
  }
}

void Simulation::download_chunk(std::size_t index) {
  driver_.download_bytes(driver_.context, scenario_.download.chunks[index]);
  if (download_checkpoint(index + 1)) return;
  next_download_step(index + 1);
}

bool Simulation::download_checkpoint(std::size_t chunks_done) {
  const Scenario::Download& download = scenario_.download;
  if (download.size_after_chunks == chunks_done) {
    driver_.download_size(driver_.context, download.size.value_or(scenario_.offer.content_length));
  }
  if (download.fail_after_chunks == chunks_done) {
    fail(download.error);
    return true;
  }
  return false;
}

void Simulation::begin_unpack() {
  step_ = Step::unpacking;
  driver_.unpack_begun(driver_.context);
  const double half = scenario_.unpack.duration / 2;
  after(half, [this] { driver_.unpack_progress(driver_.context, 0.5); });
  after(scenario_.unpack.duration, [this] {
    driver_.unpack_progress(driver_.context, 1.0);
    if (scenario_.unpack.error) {
      fail(*scenario_.unpack.error);
      return;
    }
    step_ = Step::ready;
    const ChoiceReply reply = choice_reply(
        [](Simulation& self, std::int64_t choice) { self.on_install_choice(choice); });
    driver_.install_ready(driver_.context, reply.raw());
  });
}

void Simulation::on_install_choice(std::int64_t choice) {
  log({{"answer", "choice"}, {"question", "install"}, {"value", choice}});
  if (step_ != Step::ready) return;  // answered already
  if (choice == VUF_CHOICE_INSTALL) {
    begin_install();
    return;
  }
  step_ = Step::ended;
  if (choice == VUF_CHOICE_DISMISS) driver_.install_dismissed(driver_.context);
  end_cycle(scenario_.end.error);
}

void Simulation::begin_install() {
  step_ = Step::installing;
  const Action retry =
      action([](Simulation& self) { self.log({{"answer", "retryTermination"}}); });
  driver_.applying(driver_.context, scenario_.install.application_terminated, retry.raw());
  after(scenario_.install.duration, [this] {
    if (scenario_.install.error) {
      fail(*scenario_.install.error);
      return;
    }
    step_ = Step::ended;
    const Action acknowledgement = action([](Simulation& self) {
      self.log({{"answer", "acknowledgement"}, {"of", "installed"}});
      self.end_cycle(self.scenario_.end.error);
    });
    driver_.installed(driver_.context, scenario_.install.relaunched, acknowledgement.raw());
  });
}

void Simulation::on_cancel(const char* of, Step step) {
  log({{"answer", "cancel"}, {"of", of}});
  if (step_ != step) return;  // that step is over
  ++epoch_;                   // drops the step's pending timers
  step_ = Step::ended;
  end_cycle(scenario_.end.error);
}

void Simulation::fail(const SimulatedError& failure) {
  step_ = Step::ended;
  const VUFError error = view(failure);
  const Action acknowledgement = action([failure](Simulation& self) {
    self.log({{"answer", "acknowledgement"}, {"of", "failure"}});
    self.end_cycle(failure);
  });
  driver_.failure(driver_.context, &error, acknowledgement.raw());
}

void Simulation::end_cycle(std::optional<SimulatedError> error) {
  if (cycle_ending_) return;
  cycle_ending_ = true;
  // Ended from the queue, never from inside the driver's answer that led here.
  after(scenario_.end.delay, [this, error = std::move(error)] {
    const VUFError view_of_error = error ? view(*error) : VUFError{};
    delegate_.cycle_ended(delegate_.context, handle_, VUF_CHECK_USER_INITIATED,
                          error ? &view_of_error : nullptr);
  });
}

void Simulation::log(nlohmann::json entry) { log_.append(entry); }

}  // namespace vorlanta::updater::simulated
