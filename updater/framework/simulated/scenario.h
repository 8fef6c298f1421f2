// The script that the simulated update framework plays: read from the host bundle's
// Contents/Resources/update-simulation.json. Every member is optional; docs/updater.md
// describes the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlanta::updater::simulated {

struct SimulatedError {
  std::int64_t code = 0;
  std::optional<std::string> domain;  // absent: the error has no domain
};

struct Scenario {
  std::optional<std::string> log_path;

  bool start_fails = false;
  std::optional<SimulatedError> start_error;

  enum class PermissionPrompt { delegate, always, never };
  PermissionPrompt permission_prompt = PermissionPrompt::delegate;

  enum class CheckOutcome { update, none, error };
  CheckOutcome check_outcome = CheckOutcome::none;
  double check_duration = 0.05;
  SimulatedError check_error{1, "com.vorlanta.simulation"};

  struct Offer {
    std::string version = "2.0";
    std::optional<std::string> display_version;
    std::uint64_t content_length = 4096;
    bool information_only = false;
    bool major_upgrade = false;
    std::string installation_type = "application";
    std::int64_t stage = 0;
    bool offer_when_refused = false;
    std::optional<SimulatedError> refusal_error;
    std::optional<std::string> release_notes;
  } offer;

  struct Download {
    std::vector<std::uint64_t> chunks{1024, 1024, 1024, 1024};
    double interval = 0.02;
    std::optional<std::size_t> size_after_chunks = 0;
    std::optional<std::uint64_t> size;  // absent: the offer's content length
    std::optional<std::size_t> fail_after_chunks;
    SimulatedError error{2, "com.vorlanta.simulation.download"};
  } download;

  struct Unpack {
    double duration = 0.04;
    std::optional<SimulatedError> error;
  } unpack;

  struct Install {
    double duration = 0.05;
    bool application_terminated = true;
    bool relaunched = true;
    std::optional<SimulatedError> error;
  } install;

  struct End {
    double delay = 0.02;
    std::optional<SimulatedError> error;  // for cycles that end without a failure of their own
  } end;
};

// The scenario in `text`, or nothing when it is not valid JSON of the documented shape.
std::optional<Scenario> parse_scenario(const std::string& text);

}  // namespace vorlanta::updater::simulated
