// The framework's reports during a cycle: download progress and its throttle, unpacking,
// installing, failures and the end of the cycle.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace vorlanta::updater::testing {
namespace {

using nlohmann::json;

json progress(std::uint64_t total, std::uint64_t received) {
  return json{{"phase", "downloading"}, {"totalBytes", total}, {"receivedBytes", received}};
}

TEST(UpdaterDriverDownload, BeginResetsReceivedAndStoresTheCancelAction) {
  Harness h;
  h.offer();
  h.driver.command("download");
  h.driver.received = 77;
  h.driver.lastProgress = 5.0;
  h.driver.onDownloadBegun(h.framework.action("cancel-download"));
  EXPECT_EQ(h.lines.back(), R"({"phase":"downloading"})");
  EXPECT_EQ(h.driver.received, 0u);
  EXPECT_EQ(h.driver.lastProgress, 5.0);
  EXPECT_TRUE(h.driver.cancellation);
}

TEST(UpdaterDriverDownload, ChunksAreThrottledOnUptime) {
  // 0.11 and 0.19 are 0.08 apart exactly as doubles subtract them.
  ASSERT_EQ(0.19 - 0.11, 0.08);
  struct Chunk {
    double uptime;
    std::uint64_t length;
    std::optional<json> event;
  };
  const std::vector<Chunk> chunks = {
      {0.11, 100, progress(0, 100)},  // the first chunk after lastProgress 0
      {0.19, 200, std::nullopt},      // exactly 0.08 later: not more than 0.08
      {0.20, 300, progress(0, 600)},  // the running sum of every chunk
      {0.25, 400, std::nullopt},      // 0.05 later
      {0.30, 500, progress(0, 1500)}, // 0.10 after the last event
  };
  Harness h;
  h.download();
  for (const Chunk& chunk : chunks) {
    SCOPED_TRACE(chunk.uptime);
    const std::size_t before = h.lines.size();
    const double last_before = h.driver.lastProgress;
    h.uptime.now = chunk.uptime;
    h.driver.onDownloadBytes(chunk.length);
    if (chunk.event) {
      ASSERT_EQ(h.lines.size(), before + 1);
      EXPECT_EQ(json::parse(h.lines.back()), *chunk.event);
      EXPECT_EQ(h.driver.lastProgress, chunk.uptime);
    } else {
      EXPECT_EQ(h.lines.size(), before);
      EXPECT_EQ(h.driver.lastProgress, last_before);
    }
  }
  EXPECT_EQ(h.driver.received, 1500u);
}

TEST(UpdaterDriverDownload, FirstChunkNoMoreThanTheIntervalAfterZeroWritesNothing) {
  ASSERT_EQ(0.08 - 0.0, 0.08);
  Harness h;
  h.download();
  const std::size_t before = h.lines.size();
  h.uptime.now = 0.08;
  h.driver.onDownloadBytes(10);
  EXPECT_EQ(h.lines.size(), before);
  EXPECT_EQ(h.driver.received, 10u);
}

TEST(UpdaterDriverDownload, SizeKnownLateReportsBytesSoFarWithoutMovingTheThrottle) {
  Harness h;
  h.download();
  h.uptime.now = 10.0;
  h.driver.onDownloadBytes(1000);
  h.uptime.now = 10.05;
  h.driver.onDownloadBytes(500);
  h.driver.onDownloadSize(8000);
  EXPECT_EQ(json::parse(h.lines.back()), progress(8000, 1500));
  EXPECT_EQ(h.driver.total, 8000u);
  EXPECT_EQ(h.driver.lastProgress, 10.0);

  const std::size_t before = h.lines.size();
  h.uptime.now = 10.07;
  h.driver.onDownloadBytes(500);
  EXPECT_EQ(h.lines.size(), before) << "still within 0.08 s of the last progress event";
  h.uptime.now = 10.2;
  h.driver.onDownloadBytes(500);
  EXPECT_EQ(json::parse(h.lines.back()), progress(8000, 2500));
}

TEST(UpdaterDriverDownload, SizeKnownFirstIsReportedWithZeroReceived) {
  Harness h;
  h.download();
  h.driver.onDownloadSize(4096);
  EXPECT_EQ(json::parse(h.lines.back()), progress(4096, 0));
  h.uptime.now = 3.0;
  h.driver.onDownloadBytes(96);
  EXPECT_EQ(json::parse(h.lines.back()), progress(4096, 96));
}

TEST(UpdaterDriverDownload, ReceivedSaturatesInsteadOfWrapping) {
  Harness h;
  h.download();
  h.driver.onDownloadBytes(UINT64_MAX - 1);
  h.driver.onDownloadBytes(5);
  EXPECT_EQ(h.driver.received, UINT64_MAX);
}

TEST(UpdaterDriverCycle, UnpackClearsTheCancelActionAndReportsVerifying) {
  Harness h;
  h.download();
  h.driver.onUnpackBegun();
  EXPECT_FALSE(h.driver.cancellation);
  EXPECT_EQ(h.driver.stage, "verifying");
  EXPECT_EQ(h.lines.back(), R"({"phase":"verifying"})");
  h.driver.onUnpackProgress(0.5);
  EXPECT_EQ(h.lines.back(), R"({"phase":"verifying"})");
}

TEST(UpdaterDriverCycle, InstallReportsApplyingAndComplete) {
  for (const bool relaunched : {true, false}) {
    SCOPED_TRACE(relaunched);
    Harness h;
    h.ready();
    h.driver.command("install");
    h.driver.onApplying(true, h.framework.action("retry-termination"));
    std::size_t lines_at_acknowledgement = 0;
    h.driver.onInstalled(relaunched, make_action([&] {
                           lines_at_acknowledgement = h.lines.size();
                         }));
    EXPECT_EQ(h.phases_from(0),
              (std::vector<std::string>{"checking", "available", "downloading", "verifying",
                                        "ready", "applying", "complete"}));
    EXPECT_EQ(json::parse(h.lines.back()), (json{{"phase", "complete"}, {"relaunched", relaunched}}));
    EXPECT_EQ(lines_at_acknowledgement, h.lines.size()) << "acknowledged after the event";
    EXPECT_EQ(h.framework.answers, (std::vector<std::string>{"offer:1", "install:1"}))
        << "the retry-termination action is never called";
  }
}

TEST(UpdaterDriverCycle, NoUpdateReportsIdleThenAcknowledges) {
  Harness h;
  h.check();
  std::size_t lines_at_acknowledgement = 0;
  h.driver.onNoUpdate(FrameworkError{1001, "d"},
                      make_action([&] { lines_at_acknowledgement = h.lines.size(); }));
  EXPECT_EQ(h.lines.back(), R"({"phase":"idle"})");
  EXPECT_EQ(lines_at_acknowledgement, 2u);
}

TEST(UpdaterDriverCycle, FailureIsReportedUnlessCancelled) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    Harness h;
    h.download();
    if (cancelled) h.driver.command("cancel");
    const std::size_t before = h.lines.size();
    int acknowledgements = 0;
    std::size_t lines_at_acknowledgement = 0;
    h.driver.onFailure(FrameworkError{-7, "org.example.net"}, make_action([&] {
                         ++acknowledgements;
                         lines_at_acknowledgement = h.lines.size();
                       }));
    EXPECT_EQ(acknowledgements, 1);
    EXPECT_EQ(lines_at_acknowledgement, h.lines.size()) << "acknowledged after the event";
    if (cancelled) {
      EXPECT_EQ(h.lines.size(), before);
    } else {
      ASSERT_EQ(h.lines.size(), before + 1);
      EXPECT_EQ(json::parse(h.lines.back()),
                (json{{"phase", "error"}, {"code", -7}, {"domain", "org.example.net"}}));
    }
  }
}

TEST(UpdaterDriverCycle, QuietCallbacksWriteNothingAndChangeNothing) {
  Harness h;
  h.download();
  const std::size_t before = h.lines.size();
  const std::uint8_t notes[] = {'h', 'i'};
  h.driver.onNotesArrived(notes);
  h.driver.onNotesFailed(FrameworkError{3, "notes"});
  h.driver.onUnpackProgress(0.25);
  h.driver.onInstallDismissed();
  EXPECT_EQ(h.lines.size(), before);
  EXPECT_EQ(h.driver.stage, "downloading");
  EXPECT_TRUE(h.driver.cancellation);
  EXPECT_TRUE(h.framework.answers == std::vector<std::string>{"offer:1"});
}

TEST(UpdaterDriverCycleEnd, StatusAndErrorLine) {
  struct Case {
    const char* name;
    std::optional<FrameworkError> error;
    bool cancel_first;
    std::optional<json> line;
    int status;
  };
  const std::vector<Case> cases = {
      {"no error", std::nullopt, false, std::nullopt, 0},
      {"no error after cancel", std::nullopt, true, std::nullopt, 0},
      {"1001", FrameworkError{1001, "x"}, false, std::nullopt, 0},
      {"1001 after cancel", FrameworkError{1001, "x"}, true, std::nullopt, 0},
      {"another error", FrameworkError{4, "org.example"}, false,
       json{{"phase", "error"}, {"code", 4}, {"domain", "org.example"}}, 1},
      {"negative code", FrameworkError{-1001, "d"}, false,
       json{{"phase", "error"}, {"code", -1001}, {"domain", "d"}}, 1},
      {"another error after cancel", FrameworkError{4, "org.example"}, true, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.offer();
    if (c.cancel_first) h.driver.command("cancel");
    const std::size_t before = h.lines.size();
    h.driver.onCycleEnded(1, c.error);
    if (c.line) {
      ASSERT_EQ(h.lines.size(), before + 1);
      EXPECT_EQ(json::parse(h.lines.back()), *c.line);
    } else {
      EXPECT_EQ(h.lines.size(), before);
    }
    EXPECT_EQ(h.exits, std::vector<int>{c.status}) << "at once, not from the queue";
  }
}

TEST(UpdaterDriverEmit, WritesCompactLinesWithThePhase) {
  Harness h;
  h.driver.emit("checking");
  h.driver.emit("complete", {{"relaunched", false}});
  EXPECT_EQ(h.lines, (std::vector<std::string>{R"({"phase":"checking"})",
                                               R"({"phase":"complete","relaunched":false})"}));
}

TEST(UpdaterDriverEmit, TextThatCannotBeEncodedWritesNothing) {
  Harness h;
  OfferedUpdate update = Harness::update();
  update.display_version = std::string("2.0 \xff");
  h.driver.onUpdateOffered(update, UpdateState{0}, h.framework.choice("offer"));
  EXPECT_TRUE(h.lines.empty());
  EXPECT_EQ(h.driver.stage, "available") << "the state changes all the same";

  h.driver.onFailure(FrameworkError{1, std::string("bad \xc3")}, h.framework.action("ack"));
  EXPECT_TRUE(h.lines.empty());
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"ack"});
}

}  // namespace
}  // namespace vorlanta::updater::testing
