// The offer of an update and the delegate's decisions about it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_harness.h"

namespace vorlanta::updater::testing {
namespace {

using nlohmann::json;

TEST(UpdaterDriverOffer, AvailableCarriesDisplayVersionAndSize) {
  Harness h;
  OfferedUpdate update = Harness::update("3.1");
  update.content_length = UINT64_MAX;
  h.driver.onUpdateOffered(update, UpdateState{0}, h.framework.choice("offer"));
  ASSERT_EQ(h.lines.size(), 1u);
  const json event = json::parse(h.lines[0]);
  EXPECT_EQ(event, (json{{"phase", "available"}, {"version", "3.1 (display)"},
                         {"totalBytes", UINT64_MAX}}));
  EXPECT_TRUE(event.at("totalBytes").is_number_unsigned());
  EXPECT_EQ(h.driver.stage, "available");
  EXPECT_TRUE(h.driver.choice);
  EXPECT_TRUE(h.framework.answers.empty()) << "the offer waits for a command";
}

TEST(UpdaterDriverOffer, MissingDisplayVersionFallsBackToVersion) {
  Harness h;
  OfferedUpdate update = Harness::update("3.2");
  update.display_version.reset();
  h.driver.onUpdateOffered(update, UpdateState{0}, h.framework.choice("offer"));
  EXPECT_EQ(h.events().at(0).at("version"), "3.2");

  Harness empty_display;
  update.display_version = "";
  empty_display.driver.onUpdateOffered(update, UpdateState{0},
                                        empty_display.framework.choice("offer"));
  EXPECT_EQ(empty_display.events().at(0).at("version"), "") << "only an absent text falls back";
}

TEST(UpdaterDriverOffer, UnsupportedKindsAreRefusedWithoutTouchingTheState) {
  struct Kind {
    const char* name;
    bool information_only;
    bool major_upgrade;
  };
  for (const Kind kind : {Kind{"information-only", true, false}, Kind{"major upgrade", false, true},
                          Kind{"both", true, true}}) {
    SCOPED_TRACE(kind.name);
    Harness h;
    h.check();
    OfferedUpdate update = Harness::update();
    update.information_only = kind.information_only;
    update.major_upgrade = kind.major_upgrade;
    std::size_t lines_at_reply = 0;
    h.driver.onUpdateOffered(update, UpdateState{2}, make_choice_reply([&](std::int64_t value) {
                               lines_at_reply = h.lines.size();
                               h.framework.answers.push_back("offer:" + std::to_string(value));
                             }));

    EXPECT_EQ(h.framework.answers, std::vector<std::string>{"offer:2"});
    EXPECT_EQ(lines_at_reply, 1u) << "the reply comes before the error line";
    ASSERT_EQ(h.lines.size(), 2u);
    EXPECT_EQ(json::parse(h.lines[1]), (json{{"phase", "error"}, {"code", "unsupported_update"}}));
    EXPECT_FALSE(h.driver.choice);
    EXPECT_TRUE(h.driver.cancellation) << "the check's cancel action stays";
    EXPECT_EQ(h.driver.stage, std::nullopt);
    EXPECT_FALSE(h.driver.prepared);
  }
}

TEST(UpdaterDriverOffer, OnlyStageTwoMeansPrepared) {
  for (const std::int64_t stage : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(stage);
    Harness h;
    h.offer(stage);
    EXPECT_EQ(h.driver.prepared, stage == 2);
  }
}

TEST(UpdaterDriverOffer, LaterOfferResetsPrepared) {
  Harness h;
  h.offer(2);
  h.driver.onUpdateOffered(Harness::update(), UpdateState{1}, h.framework.choice("second"));
  EXPECT_FALSE(h.driver.prepared);
}

TEST(UpdaterDriverOffer, AcceptedOfferClearsTheCheckCancelAction) {
  Harness h;
  h.offer();
  EXPECT_FALSE(h.driver.cancellation);
  h.driver.command("cancel");
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"offer:2"});
}

TEST(UpdaterDriverOffer, PreparedOfferInstallsWithoutDownload) {
  Harness h;
  h.offer(2);
  h.driver.command("download");
  h.driver.command("install");
  EXPECT_EQ(h.phases_from(0), (std::vector<std::string>{"checking", "available", "ready"}));
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"offer:1"});
  EXPECT_TRUE(h.driver.installing);
}

TEST(UpdaterDriverOffer, InstallReadyReplacesThePendingChoice) {
  Harness h;
  h.offer(2);
  h.driver.onInstallReady(h.framework.choice("install"));
  h.driver.command("cancel");
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"install:0"});
}

TEST(UpdaterDriverDecisions, AcceptsOnlyApplicationUpdatesOfASupportedKind) {
  struct Case {
    const char* installation_type;
    bool information_only;
    bool major_upgrade;
    bool accepted;
  };
  const Case cases[] = {
      {"application", false, false, true},  {"Application", false, false, false},
      {"application ", false, false, false}, {"package", false, false, false},
      {"", false, false, false},             {"application", true, false, false},
      {"application", false, true, false},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.installation_type + "' " +
                 std::to_string(c.information_only) + std::to_string(c.major_upgrade));
    OfferedUpdate update = Harness::update();
    update.installation_type = c.installation_type;
    update.information_only = c.information_only;
    update.major_upgrade = c.major_upgrade;
    EXPECT_EQ(h.driver.acceptsUpdate(update, 1), c.accepted);
    EXPECT_EQ(h.driver.acceptsUpdate(update, 0), c.accepted) << "the kind of check is ignored";
  }
  EXPECT_TRUE(h.lines.empty());
}

TEST(UpdaterDriverDecisions, NeverPromptsAndNeverFetchesNotes) {
  Harness h;
  EXPECT_FALSE(h.driver.wantsPermissionPrompt());
  EXPECT_FALSE(h.driver.wantsNotes(Harness::update()));
}

TEST(UpdaterDriverDecisions, PermissionIsAnsweredAtOnceWithEverythingOff) {
  Harness h;
  h.driver.onPermissionAsked(PermissionRequest{true}, h.framework.permission());
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"permission:off,off"});
  EXPECT_TRUE(h.lines.empty());
}

}  // namespace
}  // namespace vorlanta::updater::testing
