// "cancel" at each stage of a cycle, in its three forms (the command, malformed input and the
// end of input): the right answer reaches the framework, "cancelled" is written, and the
// process exits with 0 one second later.
#include "e2e/updater_session.h"

namespace vorlanta::updater::testing {
namespace {

using nlohmann::json;

json event(const std::string& phase, json fields = json::object()) {
  fields["phase"] = phase;
  return fields;
}

const std::string cancel = R"({"command":"cancel"})";
const std::string download = R"({"command":"download"})";
const std::string install = R"({"command":"install"})";

// The framework lingers after being stopped, so the updater's own exit comes first.
json slow_scenario(const json& patch = json::object()) {
  json scenario = {
      {"check", {{"outcome", "update"}, {"duration", 0.05}}},
      {"update", {{"version", "3.0"}, {"contentLength", 10}}},
      {"download", {{"chunks", {5, 5}}, {"interval", 0.1}, {"sizeAfterChunks", nullptr}}},
      {"unpack", {{"duration", 0.05}}},
      {"install", {{"duration", 0.05}}},
      {"end", {{"delay", 30}}}};
  scenario.merge_patch(patch);
  return scenario;
}

// Answers for the stage where the cancel lands: (answer, of/question, value).
json answer_entry(const std::string& name, json fields) {
  fields["answer"] = name;
  return fields;
}

struct CancelCase {
  const char* name;
  json scenario;
  std::vector<Reply> replies;
  std::vector<std::string> phases;  // up to and including "cancelled"
  std::vector<json> framework_heard;  // the answers after the decisions
};

class UpdaterCancel : public UpdaterSession {};

TEST_F(UpdaterCancel, AtEachStage) {
  const json offer_put_off = answer_entry("choice", {{"question", "offer"}, {"value", 2}});
  const json offer_go = answer_entry("choice", {{"question", "offer"}, {"value", 1}});
  const std::vector<CancelCase> cases = {
      {"while checking", slow_scenario({{"check", {{"duration", 30}}}}),
       {{"checking", cancel, true}},
       {"checking", "cancelled"},
       {answer_entry("cancel", {{"of", "check"}})}},
      {"while the offer waits", slow_scenario(), {{"available", cancel, true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
      {"while downloading",
       slow_scenario({{"download", {{"chunks", json::array({1, 1, 1, 1, 1, 1})}, {"interval", 2}}}}),
       {{"available", download}, {"downloading", cancel, true}},
       {"checking", "available", "downloading", "cancelled"},
       {offer_go, answer_entry("cancel", {{"of", "download"}})}},
      {"while verifying", slow_scenario({{"unpack", {{"duration", 30}}}}),
       {{"available", download}, {"verifying", cancel, true}},
       {"checking", "available", "downloading", "downloading", "downloading", "verifying",
        "cancelled"},
       {offer_go}},
      {"while ready", slow_scenario(), {{"available", download}, {"ready", cancel, true}},
       {"checking", "available", "downloading", "downloading", "downloading", "verifying", "ready",
        "cancelled"},
       {offer_go, answer_entry("choice", {{"question", "install"}, {"value", 0}})}},
      {"while a prepared update is ready", slow_scenario({{"update", {{"stage", 2}}}}),
       {{"available", download}, {"ready", cancel, true}},
       {"checking", "available", "ready", "cancelled"},
       {answer_entry("choice", {{"question", "offer"}, {"value", 0}})}},
      {"an empty line", slow_scenario(), {{"available", "", true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
      {"a JSON array", slow_scenario(), {{"available", R"(["download"])", true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
      {"a command that is a number", slow_scenario(), {{"available", R"({"command":1})", true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
      {"an object without command", slow_scenario(), {{"available", R"({"cmd":"download"})", true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
      {"end of input", slow_scenario(), {{"available", end_of_input, true}},
       {"checking", "available", "cancelled"}, {offer_put_off}},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(log_, "", std::filesystem::perms(0666));
    write_scenario(c.scenario);
    const auto child = start();
    const Conversation result = converse(*child, c.replies);

    std::vector<std::string> phases;
    for (const json& e : result.events) phases.push_back(e.at("phase"));
    EXPECT_EQ(phases, c.phases);
    EXPECT_EQ(result.status, (ExitStatus{true, 0}));
    ASSERT_TRUE(result.seconds_after_cancel.has_value());
    EXPECT_GE(*result.seconds_after_cancel, 0.9) << "the exit waits one second";

    std::vector<json> heard;
    for (const json& entry : answers()) {
      const std::string name = entry.at("answer");
      if (name == "choice" || name == "cancel" || name == "acknowledgement") heard.push_back(entry);
    }
    EXPECT_EQ(heard, c.framework_heard);
  }
}

TEST_F(UpdaterCancel, UnfinishedLineOfMoreThan1024Bytes) {
  write_scenario(slow_scenario());
  const auto child = start();
  // A "download" that would be taken if its newline came: only its length cancels.
  const std::string padded = download + std::string(1100 - download.size(), ' ');
  const Conversation result = converse(
      *child, {{.phase = "available", .line = padded, .cancels = true, .newline = false}});
  EXPECT_EQ(result.events,
            (std::vector<json>{event("checking"),
                               event("available", {{"version", "3.0"}, {"totalBytes", 10}}),
                               event("cancelled")}));
  EXPECT_EQ(result.status, (ExitStatus{true, 0}));
  std::vector<json> choices;
  for (const json& entry : answers()) {
    if (entry.at("answer") == "choice") choices.push_back(entry);
  }
  EXPECT_EQ(choices, (std::vector<json>{
                         {{"answer", "choice"}, {"question", "offer"}, {"value", 2}}}));
}

TEST_F(UpdaterCancel, CycleThatEndsSoonerWithAnErrorEndsTheProcessWithoutAnErrorLine) {
  write_scenario(
      slow_scenario({{"end", {{"delay", 0.1}, {"error", {{"code", 5}, {"domain", "org.example"}}}}}}));
  const auto child = start();
  const Conversation result = converse(*child, {{"available", cancel, true}});
  EXPECT_EQ(result.events,
            (std::vector<json>{event("checking"),
                               event("available", {{"version", "3.0"}, {"totalBytes", 10}}),
                               event("cancelled")}));
  EXPECT_EQ(result.status, (ExitStatus{true, 1}));
}

TEST_F(UpdaterCancel, IgnoredOnceAnInstallationRuns) {
  write_scenario(slow_scenario({{"install", {{"duration", 0.5}}}, {"end", {{"delay", 0.05}}}}));
  const auto child = start();
  const Conversation result =
      converse(*child, {{"available", download},
                        {"ready", install},
                        {"applying", cancel},
                        {"applying", end_of_input}});
  for (const json& e : result.events) EXPECT_NE(e, event("cancelled"));
  ASSERT_GE(result.events.size(), 2u);
  EXPECT_EQ(result.events[result.events.size() - 2], event("applying"));
  EXPECT_EQ(result.events.back(), event("complete", {{"relaunched", true}}));
  EXPECT_EQ(result.status, (ExitStatus{true, 0}));
}

TEST_F(UpdaterCancel, StandardInputThatEndsOrFailsAtOnce) {
  struct InputCase {
    const char* name;
    StandardInput input;
  };
  // A directory's first read fails, as a closed descriptor's does; the failed read is the end
  // of input however the system's queue watches the descriptor.
  const InputCase cases[] = {
      {"/dev/null", StandardInput::dev_null},
      {"closed", StandardInput::closed},
      {"a directory", StandardInput::directory},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_scenario(slow_scenario());
    const auto child = start(c.input);
    const Conversation result = converse(*child, {});
    bool cancelled = false;
    for (const json& e : result.events) cancelled = cancelled || e == event("cancelled");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result.status, (ExitStatus{true, 0}));
  }
}

}  // namespace
}  // namespace vorlanta::updater::testing
