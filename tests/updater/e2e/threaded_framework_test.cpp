// Whole cycles with a framework that works on threads of its own and comes back to the main
// queue when it has news: tasks posted from another thread, an installation that outlives
// standard input, callbacks during destroy_updater, and every reference released before the
// process leaves (the framework counts them and reports when it is unloaded).
#include <filesystem>

#include "e2e/updater_session.h"

namespace vorlanta::updater::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json event(const std::string& phase, json fields = json::object()) {
  fields["phase"] = phase;
  return fields;
}

const json balanced = {{"report", "unload"}, {"outstanding", 0}, {"overReleased", false}};
const json destroyed = {{"event", "destroyed"}};
const std::string download = R"({"command":"download"})";
const std::string install = R"({"command":"install"})";
const std::string cancel = R"({"command":"cancel"})";

class UpdaterThreadedFramework : public UpdaterSession {
 protected:
  void SetUp() override {
    UpdaterSession::SetUp();
    if (IsSkipped()) return;
    fs::copy_file(VORLANTA_THREADED_FRAMEWORK,
                  program_.parent_path().parent_path() / "Frameworks" / VUF_LIBRARY_FILE_NAME,
                  fs::copy_options::overwrite_existing);
  }

  // What reached the framework, without its report; and the report, which must be last.
  std::vector<json> heard_before_report() {
    auto heard = answers();
    EXPECT_FALSE(heard.empty());
    if (heard.empty()) return heard;
    EXPECT_EQ(heard.back(), balanced) << "the report at unload is last and balanced";
    heard.pop_back();
    return heard;
  }
};

struct Case {
  const char* name;
  json settings;
  std::vector<Reply> replies;
  std::vector<json> events;  // progress events left out: their number depends on timing
  int status;
  std::vector<json> heard;
};

std::vector<Case> cases() {
  const json available = event("available", {{"version", "4.0"}, {"totalBytes", 3000}});
  const json offer_go = {{"answer", "acceptsUpdate"}, {"value", true}};
  auto choice = [](const char* question, int value) {
    return json{{"answer", "choice"}, {"question", question}, {"value", value}};
  };
  auto acknowledged = [](const char* of) { return json{{"answer", "acknowledgement"}, {"of", of}}; };
  return {
      {"an installation outlives standard input",
       {{"prepared", true}},
       {{"available", download}, {"ready", install}, {"applying", end_of_input}},
       {event("checking"), available, event("ready"), event("applying"),
        event("complete", {{"relaunched", true}})},
       0,
       {offer_go, choice("offer", 1), acknowledged("installed"), destroyed}},
      {"download progress from the framework's thread",
       {{"chunks", {1000, 1000, 1000}}},
       {{"available", download}, {"ready", install}},
       {event("checking"), available, event("downloading"), event("verifying"), event("ready"),
        event("applying"), event("complete", {{"relaunched", true}})},
       0,
       {offer_go, choice("offer", 1), choice("install", 1), acknowledged("installed"),
        destroyed}},
      {"no update, then callbacks during destroy_updater",
       {{"outcome", "none"}, {"callsDuringDestroy", true}},
       {},
       {event("checking"), event("idle")},
       0,
       {acknowledged("noUpdate"), destroyed}},
      {"the start fails, then callbacks during destroy_updater",
       {{"startFails", true}, {"callsDuringDestroy", true}},
       {},
       {event("error", {{"code", 77}, {"domain", "com.example.threaded"}})},
       1,
       {destroyed}},
      {"cancel while downloading, and the framework never ends the cycle",
       {{"chunks", json::array({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"endsCycleWhenPutOff", false}},
       {{"available", download}, {"downloading", cancel, true}},
       {event("checking"), available, event("downloading"), event("cancelled")},
       0,
       {offer_go, choice("offer", 1), {{"answer", "cancel"}, {"of", "download"}}, destroyed}},
      {"the offer put off, and the framework never ends the cycle",
       {{"endsCycleWhenPutOff", false}},
       {{"available", cancel, true}},
       {event("checking"), available, event("cancelled")},
       0,
       {offer_go, choice("offer", 2), destroyed}},
  };
}

TEST_F(UpdaterThreadedFramework, Cycles) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    fs::resize_file(log_, 0);
    write_scenario(c.settings);
    const auto child = start();
    const Conversation result = converse(*child, c.replies);

    std::vector<json> progress;
    std::vector<json> events;
    for (const json& e : result.events) {
      (e.contains("receivedBytes") ? progress : events).push_back(e);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(result.status, (ExitStatus{true, c.status}));
    EXPECT_EQ(heard_before_report(), c.heard);

    // Progress counts only ever grow, by whole chunks, up to the size known before the first.
    if (c.settings.contains("chunks") && c.settings["chunks"].size() == 3) {
      EXPECT_GE(progress.size(), 2u) << "the size, and the first chunk always make an event";
      if (progress.size() >= 2) {
        EXPECT_EQ(progress[0], (json{{"phase", "downloading"}, {"totalBytes", 3000},
                                     {"receivedBytes", 0}}));
        EXPECT_EQ(progress[1].at("receivedBytes"), 1000);
      }
      std::uint64_t last = 0;
      for (const json& p : progress) {
        const auto received = p.at("receivedBytes").get<std::uint64_t>();
        EXPECT_GE(received, last);
        EXPECT_LE(received, 3000u);
        EXPECT_EQ(received % 1000, 0u);
        last = received;
      }
    }
  }
}

}  // namespace
}  // namespace vorlanta::updater::testing
