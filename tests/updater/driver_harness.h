// A Driver wired to fakes: a hand-set uptime, a queue whose delayed tasks the test runs, a
// list of written lines, a list of exit statuses, and a fake framework whose callables
// record each answer that reaches them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "framework/callable.h"
#include "platform/task_queue.h"
#include "platform/uptime.h"

namespace vorlanta::updater::testing {

class FakeUptime final : public platform::Uptime {
 public:
  double now = 0.0;
  double seconds() const override { return now; }
};

class FakeQueue final : public platform::TaskQueue {
 public:
  struct Delayed {
    std::chrono::nanoseconds delay;
    Task task;
  };
  std::vector<Task> posted;
  std::vector<Delayed> delayed;

  void post(Task task) override { posted.push_back(std::move(task)); }
  void post_after(std::chrono::nanoseconds delay, Task task) override {
    delayed.push_back({delay, std::move(task)});
  }
  void run_delayed() {
    auto due = std::move(delayed);
    delayed.clear();
    for (auto& entry : due) entry.task();
  }
};

// The framework's side of the conversation. Every answer is recorded as text:
// "<question>:<choice>" for choice replies, the action's name for actions, and
// "permission:<automatic checks>,<system profile>" for the permission reply.
struct FakeFramework {
  std::vector<std::string> answers;

  ChoiceReply choice(const std::string& question) {
    return make_choice_reply([this, question](std::int64_t value) {
      answers.push_back(question + ":" + std::to_string(value));
    });
  }
  Action action(const std::string& name) {
    return make_action([this, name] { answers.push_back(name); });
  }
  PermissionReply permission() {
    return make_permission_reply([this](VUFPermissionAnswer answer) {
      answers.push_back(std::string("permission:") + (answer.automatic_checks ? "on" : "off") +
                        "," + (answer.send_system_profile ? "on" : "off"));
    });
  }
};

struct Harness {
  FakeUptime uptime;
  FakeQueue queue;
  std::vector<std::string> lines;
  std::vector<int> exits;
  FakeFramework framework;
  Driver driver{DriverEnvironment{
      .write_line = [this](std::string_view line) { lines.emplace_back(line); },
      .uptime = &uptime,
      .queue = &queue,
      .exit_process = [this](int status) { exits.push_back(status); },
  }};

  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> parsed;
    for (const auto& line : lines) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }
  std::vector<std::string> phases_from(std::size_t first) const {
    std::vector<std::string> phases;
    for (std::size_t i = first; i < lines.size(); ++i) {
      phases.push_back(nlohmann::json::parse(lines[i]).at("phase").get<std::string>());
    }
    return phases;
  }

  static OfferedUpdate update(const std::string& version = "2.0") {
    OfferedUpdate offered;
    offered.display_version = version + " (display)";
    offered.version = version;
    offered.content_length = 4096;
    offered.installation_type = "application";
    return offered;
  }

  // Steps of a cycle, each building on the one before.
  void check() { driver.onCheckStarted(framework.action("cancel-check")); }
  void offer(std::int64_t stage = 0) {
    check();
    driver.onUpdateOffered(update(), UpdateState{stage}, framework.choice("offer"));
  }
  void download() {
    offer();
    driver.command("download");
    driver.onDownloadBegun(framework.action("cancel-download"));
  }
  void unpack() {
    download();
    driver.onUnpackBegun();
  }
  void ready() {
    unpack();
    driver.onInstallReady(framework.choice("install"));
  }
};

}  // namespace vorlanta::updater::testing
