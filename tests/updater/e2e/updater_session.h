// End-to-end sessions with the built vorlanta-updater and the simulated framework: a bundle
// in a temporary folder with a scenario, the updater run as an ordinary user, and a
// conversation that answers events with command lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/vorlanta_update_framework.h"
#include "helpers/bundle_fixture.h"
#include "helpers/child_process.h"

namespace vorlanta::updater::testing {

// The build's program and framework plug-in, found from the build's program folder.
inline constexpr const char* built_updater = VORLANTA_BIN_DIR "/vorlanta-updater";
inline constexpr const char* built_framework = VORLANTA_BIN_DIR "/../Frameworks/" VUF_LIBRARY_FILE_NAME;
inline constexpr const char* host_bundle_identifier = VORLANTA_TEST_BUNDLE_ID;
// Guards against hangs only; nothing here is timed for speed.
inline constexpr std::chrono::milliseconds hang_guard{20'000};

// What a session wrote and how it ended.
struct Conversation {
  std::vector<nlohmann::json> events;
  std::optional<ExitStatus> status;
  // From the cancelling input to the end of output (the process's exit).
  std::optional<double> seconds_after_cancel;
};

// A reply to the first event of a phase: a line to write (a newline is added), or the end of
// input.
struct Reply {
  std::string phase;
  std::string line;  // end_of_input closes standard input instead
  bool cancels = false;  // this input is expected to be taken as "cancel"
  bool newline = true;   // false: the line is left unfinished
};
inline const std::string end_of_input = "<end of input>";

// Reads events until the end of output, sending each reply at the first event of its phase,
// then waits for the exit.
Conversation converse(ChildProcess& child, const std::vector<Reply>& replies);

class UpdaterSession : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the scenario (with "log" set to the answer log) into the bundle.
  void write_scenario(nlohmann::json scenario);
  // Starts the updater as an ordinary user on the bundle (or `program` on `arguments`).
  std::unique_ptr<ChildProcess> start(StandardInput input = StandardInput::pipe);
  std::unique_ptr<ChildProcess> start_with(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           StandardInput input = StandardInput::pipe,
                                           StandardError error = StandardError::inherited);
  // The answers that reached the framework, one JSON object each.
  std::vector<nlohmann::json> answers() const;

  TempFolder temp_;
  // A copy of the built program and framework in the same layout (bin/ beside Frameworks/),
  // inside the temporary folder, which the ordinary user can reach wherever the build is.
  std::filesystem::path program_;
  std::filesystem::path bundle_;
  std::filesystem::path log_;
};

}  // namespace vorlanta::updater::testing
