#include "e2e/updater_session.h"

#include <unistd.h>

#include <fstream>
#include <set>

namespace vorlanta::updater::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Conversation converse(ChildProcess& child, const std::vector<Reply>& replies) {
  Conversation conversation;
  std::set<std::size_t> sent;
  std::optional<Clock::time_point> cancelled_at;
  while (auto line = child.read_line(hang_guard)) {
    conversation.events.push_back(nlohmann::json::parse(*line));
    const std::string phase = conversation.events.back().value("phase", "");
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (replies[i].phase != phase || sent.contains(i)) continue;
      sent.insert(i);
      if (replies[i].cancels && !cancelled_at) cancelled_at = Clock::now();
      if (replies[i].line == end_of_input) {
        child.close_input();
      } else {
        child.write(replies[i].newline ? replies[i].line + "\n" : replies[i].line);
      }
    }
  }
  const auto ended_at = Clock::now();
  if (cancelled_at) {
    conversation.seconds_after_cancel =
        std::chrono::duration<double>(ended_at - *cancelled_at).count();
  }
  conversation.status = child.wait(hang_guard);
  return conversation;
}

void UpdaterSession::SetUp() {
#if !defined(__linux__)
  if (::geteuid() == 0) {
    GTEST_SKIP() << "run as root: the updater refuses root, and the tests switch to an ordinary user "
                    "with setpriv, which macOS lacks; run them as an ordinary user";
  }
#endif
  const fs::path installed = temp_.path() / "install";
  program_ = installed / "bin" / "vorlanta-updater";
  write_file(program_, "", fs::perms(0755));
  fs::copy_file(built_updater, program_, fs::copy_options::overwrite_existing);
  const fs::path framework = installed / "Frameworks" / VUF_LIBRARY_FILE_NAME;
  write_file(framework, "", fs::perms(0755));
  fs::copy_file(built_framework, framework, fs::copy_options::overwrite_existing);

  bundle_ = temp_.path() / "Vorlanta.app";
  log_ = temp_.path() / "answers.jsonl";
  make_bundle(bundle_, {{"CFBundleIdentifier", host_bundle_identifier},
                        {"CFBundleShortVersionString", "1.0"}});
  // The updater runs as an ordinary user and the framework in it appends here.
  write_file(log_, "", fs::perms(0666));
}

void UpdaterSession::write_scenario(nlohmann::json scenario) {
  scenario["log"] = log_.string();
  write_file(bundle_ / "Contents" / "Resources" / "update-simulation.json", scenario.dump());
}

std::unique_ptr<ChildProcess> UpdaterSession::start(StandardInput input) {
  return start_with(program_.string(), {bundle_.string()}, input);
}

std::unique_ptr<ChildProcess> UpdaterSession::start_with(
    const std::string& program, const std::vector<std::string>& arguments, StandardInput input,
    StandardError error) {
  return std::make_unique<ChildProcess>(as_ordinary_user(program, arguments), input, error);
}

std::vector<nlohmann::json> UpdaterSession::answers() const {
  std::vector<nlohmann::json> entries;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

}  // namespace vorlanta::updater::testing
