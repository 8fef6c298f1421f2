// Whole update cycles with the simulated framework: what the updater writes, what reaches the
// framework, and how the process ends.
#include "e2e/updater_session.h"

namespace vorlanta::updater::testing {
namespace {

using nlohmann::json;

json event(const std::string& phase, json fields = json::object()) {
  fields["phase"] = phase;
  return fields;
}
json progress(std::uint64_t total, std::uint64_t received) {
  return event("downloading", {{"totalBytes", total}, {"receivedBytes", received}});
}
json answer(const std::string& name, json fields = json::object()) {
  fields["answer"] = name;
  return fields;
}
json choice(const std::string& question, int value) {
  return answer("choice", {{"question", question}, {"value", value}});
}
json decision(const std::string& name, bool value) { return answer(name, {{"value", value}}); }

const json user_agent = answer("userAgent", {{"value", "Vorlanta Mac Updater"}});
const json no_prompt = decision("wantsPermissionPrompt", false);
const json no_notes = decision("wantsNotes", false);
const json accepted = answer("acceptsUpdate", {{"value", true}, {"errorSet", false}});
const json refused = answer("acceptsUpdate", {{"value", false}, {"errorSet", false}});

const std::vector<Reply> download_then_install = {{"available", R"({"command":"download"})"},
                                                  {"ready", R"({"command":"install"})"}};

// An update of four chunks, 0.1 s apart so that each chunk is more than 0.08 s after the
// last progress event, whose size becomes known after the second chunk.
json update_scenario() {
  return {{"check", {{"outcome", "update"}, {"duration", 0.05}}},
          {"update", {{"version", "2.0"}, {"displayVersion", "2.0 (Spring)"}, {"contentLength", 4096}}},
          {"download",
           {{"chunks", {1000, 1000, 1000, 1096}}, {"interval", 0.1}, {"sizeAfterChunks", 2}}},
          {"unpack", {{"duration", 0.05}}},
          {"install", {{"duration", 0.05}}}};
}

json size_never_known() {
  json scenario = update_scenario();
  scenario["download"]["sizeAfterChunks"] = nullptr;  // a merge patch would drop it
  return scenario;
}

json with(json scenario, const json& patch) {
  scenario.merge_patch(patch);
  return scenario;
}

struct CycleCase {
  const char* name;
  json scenario;
  std::vector<Reply> replies;
  std::vector<json> events;
  int status;
  std::vector<json> answers;
};

std::vector<CycleCase> cycle_cases() {
  const std::vector<json> downloaded = {
      event("checking"),
      event("available", {{"version", "2.0 (Spring)"}, {"totalBytes", 4096}}),
      event("downloading"),
      progress(0, 1000),
      progress(0, 2000),
      progress(4096, 2000),
      progress(4096, 3000),
      progress(4096, 4096),
      event("verifying"),
      event("ready")};
  auto then = [](std::vector<json> head, const std::vector<json>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const json feed_error = {{"code", 7}, {"domain", "org.example.feed"}};
  return {
      {"full cycle", update_scenario(), download_then_install,
       then(downloaded, {event("applying"), event("complete", {{"relaunched", true}})}), 0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"size known first, no display version, not relaunched",
       with(update_scenario(), {{"update", {{"displayVersion", nullptr}}},
                                {"download", {{"chunks", {2048, 2048}}, {"sizeAfterChunks", 0}}},
                                {"install", {{"relaunched", false}}}}),
       download_then_install,
       {event("checking"), event("available", {{"version", "2.0"}, {"totalBytes", 4096}}),
        event("downloading"), progress(4096, 0), progress(4096, 2048), progress(4096, 4096),
        event("verifying"), event("ready"), event("applying"),
        event("complete", {{"relaunched", false}})},
       0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"size never known", size_never_known(),
       download_then_install,
       {event("checking"), event("available", {{"version", "2.0 (Spring)"}, {"totalBytes", 4096}}),
        event("downloading"), progress(0, 1000), progress(0, 2000), progress(0, 3000),
        progress(0, 4096), event("verifying"), event("ready"), event("applying"),
        event("complete", {{"relaunched", true}})},
       0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"no update", {{"check", {{"outcome", "none"}}}}, {},
       {event("checking"), event("idle")}, 0,
       {user_agent, no_prompt, answer("acknowledgement", {{"of", "noUpdate"}})}},
      {"permission asked", {{"check", {{"outcome", "none"}}}, {"permissionPrompt", "always"}}, {},
       {event("checking"), event("idle")}, 0,
       {user_agent, answer("permission", {{"automaticChecks", false}, {"sendSystemProfile", false}}),
        answer("acknowledgement", {{"of", "noUpdate"}})}},
      {"check fails", {{"check", {{"outcome", "error"}, {"error", feed_error}}}}, {},
       {event("checking"), event("error", feed_error), event("error", feed_error)}, 1,
       {user_agent, no_prompt, answer("acknowledgement", {{"of", "failure"}})}},
      {"download fails after a chunk",
       with(update_scenario(),
            {{"download", {{"failAfterChunks", 1}, {"error", {{"code", -1009}, {"domain", "net"}}}}}}),
       download_then_install,
       {event("checking"), event("available", {{"version", "2.0 (Spring)"}, {"totalBytes", 4096}}),
        event("downloading"), progress(0, 1000),
        event("error", {{"code", -1009}, {"domain", "net"}}),
        event("error", {{"code", -1009}, {"domain", "net"}})},
       1,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1),
        answer("acknowledgement", {{"of", "failure"}})}},
      {"unpacking fails",
       with(update_scenario(), {{"unpack", {{"error", {{"code", 3}, {"domain", "unpack"}}}}}}),
       download_then_install,
       then(std::vector<json>(downloaded.begin(), downloaded.end() - 1),
            {event("error", {{"code", 3}, {"domain", "unpack"}}),
             event("error", {{"code", 3}, {"domain", "unpack"}})}),
       1,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1),
        answer("acknowledgement", {{"of", "failure"}})}},
      {"installing fails",
       with(update_scenario(), {{"install", {{"error", {{"code", 4}, {"domain", "install"}}}}}}),
       download_then_install,
       then(downloaded, {event("applying"), event("error", {{"code", 4}, {"domain", "install"}}),
                         event("error", {{"code", 4}, {"domain", "install"}})}),
       1,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "failure"}})}},
      {"cycle ends with 1001",
       with(update_scenario(), {{"end", {{"error", {{"code", 1001}, {"domain", "d"}}}}}}),
       download_then_install,
       then(downloaded, {event("applying"), event("complete", {{"relaunched", true}})}), 0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"cycle ends with another error",
       with(update_scenario(), {{"end", {{"error", {{"code", 9}, {"domain", "org.example.end"}}}}}}),
       download_then_install,
       then(downloaded, {event("applying"), event("complete", {{"relaunched", true}}),
                         event("error", {{"code", 9}, {"domain", "org.example.end"}})}),
       1,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"information-only offer",
       with(update_scenario(), {{"update", {{"informationOnly", true}, {"offerWhenRefused", true}}}}),
       download_then_install,
       {event("checking"), event("error", {{"code", "unsupported_update"}})}, 0,
       {user_agent, no_prompt, no_notes, refused, choice("offer", 2)}},
      {"major upgrade",
       with(update_scenario(), {{"update", {{"majorUpgrade", true}, {"offerWhenRefused", true}}}}),
       download_then_install,
       {event("checking"), event("error", {{"code", "unsupported_update"}})}, 0,
       {user_agent, no_prompt, no_notes, refused, choice("offer", 2)}},
      {"refused installation type",
       with(update_scenario(), {{"update", {{"installationType", "package"}}}}),
       download_then_install, {event("checking")}, 0,
       {user_agent, no_prompt, no_notes, refused}},
      {"refused with an error",
       with(update_scenario(), {{"update", {{"installationType", "package"},
                                            {"refusalError", {{"code", 12}, {"domain", "r"}}}}}}),
       download_then_install,
       {event("checking"), event("error", {{"code", 12}, {"domain", "r"}}),
        event("error", {{"code", 12}, {"domain", "r"}})},
       1, {user_agent, no_prompt, no_notes, refused, answer("acknowledgement", {{"of", "failure"}})}},
      {"prepared update", with(update_scenario(), {{"update", {{"stage", 2}}}}),
       download_then_install,
       {event("checking"), event("available", {{"version", "2.0 (Spring)"}, {"totalBytes", 4096}}),
        event("ready"), event("applying"), event("complete", {{"relaunched", true}})},
       0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
      {"commands that do not fit are ignored", update_scenario(),
       {{"checking", R"({"command":"install"})"},
        {"available", R"({"command":"install","x":1})" "\n" R"({"command":"Download"})" "\n"
                      R"({"command":"download","extra":[1,2]})"},
        {"verifying", R"({"command":"download"})"},
        {"ready", R"({"command":"update"})" "\n" R"({"command":"install"})"}},
       then(downloaded, {event("applying"), event("complete", {{"relaunched", true}})}), 0,
       {user_agent, no_prompt, no_notes, accepted, choice("offer", 1), choice("install", 1),
        answer("acknowledgement", {{"of", "installed"}})}},
  };
}

class UpdaterCycle : public UpdaterSession {};

TEST_F(UpdaterCycle, EventsAnswersAndStatus) {
  for (const CycleCase& c : cycle_cases()) {
    SCOPED_TRACE(c.name);
    write_file(log_, "", std::filesystem::perms(0666));
    write_scenario(c.scenario);
    const auto child = start();
    const Conversation result = converse(*child, c.replies);
    EXPECT_EQ(result.events, c.events);
    EXPECT_EQ(result.status, (ExitStatus{true, c.status}));
    EXPECT_EQ(answers(), c.answers);
  }
}

}  // namespace
}  // namespace vorlanta::updater::testing
