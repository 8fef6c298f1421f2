// Runs one case of the main queue's table in a process of its own: the case runner program
// (main_queue_case_runner.cpp) is started afresh for each case, with the case's name as its
// argument, serves a new main queue on its main thread and writes what the case noted to its
// standard output. A fresh process, not a fork of the test runner, because the system's
// dispatch queues and run loops may not be used in a forked child that does not exec.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlanta::updater::testing {

// What the case noted; nothing when the runner could not be started or did not finish (it
// hung until the hang guard, ended with another status, or was killed by a signal).
std::optional<std::vector<std::string>> run_queue_case(const std::string& runner,
                                                       const std::string& case_name);

}  // namespace vorlanta::updater::testing
