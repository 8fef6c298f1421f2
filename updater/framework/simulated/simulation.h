// The simulated update framework's updater object: plays a Scenario through the driver and
// delegate tables, in time, on the updater's main queue, and follows the driver's answers as
// a real framework would. Every answer it receives is appended to the scenario's log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/callable.h"
#include "framework/simulated/answer_log.h"
#include "framework/simulated/scenario.h"
#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater::simulated {

class Simulation : public std::enable_shared_from_this<Simulation> {
 public:
  Simulation(VUFUpdater* handle, std::string host_bundle_path, const VUFUserDriver& driver,
             const VUFDelegate& delegate, const VUFMainQueue& queue);

  void set_user_agent(const char* user_agent);
  bool start(VUFErrorOut* error);
  void check_for_updates();

 private:
  enum class Step { idle, checking, offered, downloading, unpacking, ready, installing, ended };

  // Runs `task` after `seconds` on the main queue, unless the running step is stopped (a
  // cancel) or the object is gone by then.
  void after(double seconds, std::function<void()> task);
  // Callables handed to the driver; they do nothing once the object is gone.
  Action action(std::function<void(Simulation&)> body);
  ChoiceReply choice_reply(std::function<void(Simulation&, std::int64_t)> body);

  void ask_permission();
  void finish_check();
  void offer_update();
  void deliver_notes();
  void on_offer_choice(std::int64_t choice);
  void begin_download();
  void next_download_step(std::size_t next_chunk);
  void download_chunk(std::size_t index);
  bool download_checkpoint(std::size_t chunks_done);
  void begin_unpack();
  void on_install_choice(std::int64_t choice);
  void begin_install();
  void on_cancel(const char* of, Step step);
  void fail(const SimulatedError& error);
  void end_cycle(std::optional<SimulatedError> error);
  void log(nlohmann::json entry);

  VUFUpdater* handle_;
  std::string host_bundle_path_;
  VUFUserDriver driver_;
  VUFDelegate delegate_;
  VUFMainQueue queue_;
  Scenario scenario_;
  AnswerLog log_;
  std::optional<SimulatedError> load_error_;  // the scenario or the log could not be used
  Step step_ = Step::idle;
  std::uint64_t epoch_ = 0;  // bumped to drop the timers of a stopped step
  bool cycle_ending_ = false;
};

}  // namespace vorlanta::updater::simulated
