// The command handler against every state that the commands can see.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace vorlanta::updater::testing {
namespace {

struct CommandCase {
  const char* state;
  std::function<void(Harness&)> reach;
  std::vector<std::string> commands;
  std::vector<std::string> phases;   // written by the commands
  std::vector<std::string> answers;  // reaching the framework through the commands
  std::optional<std::string> stage;  // afterwards
  std::size_t exits_scheduled;
  bool installing;
};

const auto none = [](Harness&) {};
const auto checking = [](Harness& h) { h.check(); };
const auto available = [](Harness& h) { h.offer(); };
const auto prepared = [](Harness& h) { h.offer(2); };
const auto prepared_ready = [](Harness& h) {
  h.offer(2);
  h.driver.command("download");
};
const auto downloading = [](Harness& h) { h.download(); };
const auto verifying = [](Harness& h) { h.unpack(); };
const auto ready = [](Harness& h) { h.ready(); };
const auto installing = [](Harness& h) {
  h.ready();
  h.driver.command("install");
};

const std::vector<CommandCase> command_cases = {
    {"none", none, {"download"}, {}, {}, std::nullopt, 0, false},
    {"none", none, {"install"}, {}, {}, std::nullopt, 0, false},
    {"none", none, {"cancel"}, {"cancelled"}, {}, std::nullopt, 1, false},
    {"none", none, {"Cancel"}, {}, {}, std::nullopt, 0, false},
    {"none", none, {""}, {}, {}, std::nullopt, 0, false},
    {"checking", checking, {"download"}, {}, {}, std::nullopt, 0, false},
    {"checking", checking, {"cancel"}, {"cancelled"}, {"cancel-check"}, std::nullopt, 1, false},
    // The cancel action stays stored: every accepted "cancel" calls it again.
    {"checking", checking, {"cancel", "cancel"}, {"cancelled", "cancelled"},
     {"cancel-check", "cancel-check"}, std::nullopt, 2, false},
    {"available", available, {"download"}, {}, {"offer:1"}, "downloading", 0, false},
    {"available", available, {"install"}, {}, {}, "available", 0, false},
    {"available", available, {"cancel"}, {"cancelled"}, {"offer:2"}, "available", 1, false},
    {"available", available, {"Download"}, {}, {}, "available", 0, false},
    {"available", available, {"download", "download"}, {}, {"offer:1"}, "downloading", 0, false},
    // The choice is answered once; a second cancel finds nothing to answer.
    {"available", available, {"cancel", "cancel"}, {"cancelled", "cancelled"}, {"offer:2"},
     "available", 2, false},
    {"available prepared", prepared, {"download"}, {"ready"}, {}, "ready", 0, false},
    {"available prepared", prepared, {"install"}, {}, {}, "available", 0, false},
    {"available prepared", prepared, {"cancel"}, {"cancelled"}, {"offer:2"}, "available", 1, false},
    {"prepared ready", prepared_ready, {"install"}, {}, {"offer:1"}, "ready", 0, true},
    {"prepared ready", prepared_ready, {"download"}, {}, {}, "ready", 0, false},
    {"prepared ready", prepared_ready, {"cancel"}, {"cancelled"}, {"offer:0"}, "ready", 1, false},
    {"downloading", downloading, {"download"}, {}, {}, "downloading", 0, false},
    {"downloading", downloading, {"install"}, {}, {}, "downloading", 0, false},
    {"downloading", downloading, {"cancel"}, {"cancelled"}, {"cancel-download"}, "downloading",
     1, false},
    {"verifying", verifying, {"install"}, {}, {}, "verifying", 0, false},
    {"verifying", verifying, {"cancel"}, {"cancelled"}, {}, "verifying", 1, false},
    {"ready", ready, {"download"}, {}, {}, "ready", 0, false},
    {"ready", ready, {"install"}, {}, {"install:1"}, "ready", 0, true},
    {"ready", ready, {"install", "install"}, {}, {"install:1"}, "ready", 0, true},
    {"ready", ready, {"cancel"}, {"cancelled"}, {"install:0"}, "ready", 1, false},
    {"installing", installing, {"cancel"}, {}, {}, "ready", 0, true},
    {"installing", installing, {"download"}, {}, {}, "ready", 0, true},
};

TEST(UpdaterDriverCommand, EachCommandInEachState) {
  for (const CommandCase& c : command_cases) {
    std::string commands;
    for (const auto& name : c.commands) commands += "'" + name + "' ";
    SCOPED_TRACE(std::string("state ") + c.state + ", commands " + commands);

    Harness h;
    c.reach(h);
    const std::size_t lines_before = h.lines.size();
    const std::size_t answers_before = h.framework.answers.size();
    const bool cancelled_before = h.driver.cancelled;

    for (const auto& name : c.commands) h.driver.command(name);

    EXPECT_EQ(h.phases_from(lines_before), c.phases);
    EXPECT_EQ(std::vector<std::string>(h.framework.answers.begin() +
                                           static_cast<std::ptrdiff_t>(answers_before),
                                       h.framework.answers.end()),
              c.answers);
    EXPECT_EQ(h.driver.stage, c.stage);
    EXPECT_EQ(h.driver.installing, c.installing);
    EXPECT_EQ(h.driver.cancelled, cancelled_before || c.exits_scheduled > 0);
    ASSERT_EQ(h.queue.delayed.size(), c.exits_scheduled);
    for (const auto& task : h.queue.delayed) {
      EXPECT_EQ(task.delay, std::chrono::nanoseconds(1'000'000'000));
    }
    EXPECT_TRUE(h.exits.empty()) << "nothing exits before the delay";
    h.queue.run_delayed();
    EXPECT_EQ(h.exits, std::vector<int>(c.exits_scheduled, 0));
  }
}

TEST(UpdaterDriverCommand, AcceptedCommandsClearThePendingChoice) {
  Harness h;
  h.offer();
  ASSERT_TRUE(h.driver.choice);
  h.driver.command("download");
  EXPECT_FALSE(h.driver.choice);

  Harness cancelled;
  cancelled.offer();
  cancelled.driver.command("cancel");
  EXPECT_FALSE(cancelled.driver.choice);
}

TEST(UpdaterDriverCommand, PreparedDownloadKeepsTheOfferForInstall) {
  Harness h;
  h.offer(2);
  h.driver.command("download");
  EXPECT_TRUE(h.driver.choice);
  EXPECT_TRUE(h.framework.answers.empty());
  EXPECT_EQ(h.lines.back(), R"({"phase":"ready"})");
}

TEST(UpdaterDriverCommand, ChoiceIsClearedBeforeItIsCalled) {
  Harness h;
  h.check();
  bool pending_during_call = true;
  std::optional<std::string> stage_during_call;
  h.driver.onUpdateOffered(Harness::update(), UpdateState{0},
                           make_choice_reply([&](std::int64_t) {
                             pending_during_call = static_cast<bool>(h.driver.choice);
                             stage_during_call = h.driver.stage;
                           }));
  h.driver.command("download");
  EXPECT_FALSE(pending_during_call);
  EXPECT_EQ(stage_during_call, "downloading");
}

}  // namespace
}  // namespace vorlanta::updater::testing
