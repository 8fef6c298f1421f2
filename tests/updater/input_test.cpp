// The input handler: reads to lines to command names.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "command_line.h"
#include "input.h"

namespace vorlanta::updater::testing {
namespace {

using platform::ReadOutcome;

// An input handler over scripted reads, recording the commands it issues.
struct ScriptedInput {
  std::deque<std::string> reads;  // each delivered by one read; past the last: end of input
  std::vector<std::size_t> requested_sizes;
  std::vector<std::string> commands;
  bool installing = false;
  bool nothing_yet_next = false;

  InputHandler handler{InputHandler::Hooks{
      .read =
          [this](std::span<char> buffer) {
            requested_sizes.push_back(buffer.size());
            if (std::exchange(nothing_yet_next, false)) {
              return ReadOutcome{ReadOutcome::Kind::nothing_yet, 0};
            }
            if (reads.empty()) return ReadOutcome{ReadOutcome::Kind::end, 0};
            const std::string chunk = reads.front();
            reads.pop_front();
            chunk.copy(buffer.data(), buffer.size());
            return ReadOutcome{ReadOutcome::Kind::data, chunk.size()};
          },
      .command = [this](std::string_view name) { commands.emplace_back(name); },
      .installing = [this] { return installing; },
  }};

  // Runs the handler once per scripted read; returns whether the source stays.
  bool feed(std::initializer_list<std::string> chunks) {
    bool keep = true;
    for (const auto& chunk : chunks) {
      reads.push_back(chunk);
      keep = handler.on_readable();
    }
    return keep;
  }
};

TEST(UpdaterInputHandler, SeveralLinesInOneReadRunInOrder) {
  ScriptedInput input;
  EXPECT_TRUE(input.feed({"{\"command\":\"download\"}\n{\"command\":\"install\"}\n"}));
  EXPECT_EQ(input.commands, (std::vector<std::string>{"download", "install"}));
  EXPECT_TRUE(input.handler.buffered().empty());
}

TEST(UpdaterInputHandler, LineSplitAcrossReadsRunsOnceItsNewlineArrives) {
  ScriptedInput input;
  input.feed({"{\"comm", "and\":\"down"});
  EXPECT_TRUE(input.commands.empty());
  input.feed({"load\"}\n{\"command\""});
  EXPECT_EQ(input.commands, std::vector<std::string>{"download"});
  EXPECT_EQ(input.handler.buffered(), "{\"command\"");
}

TEST(UpdaterInputHandler, EachReadAsksForAtMost1024Bytes) {
  ScriptedInput input;
  input.feed({"x", "y"});
  EXPECT_EQ(input.requested_sizes, (std::vector<std::size_t>{1024, 1024}));
}

TEST(UpdaterInputHandler, UnfinishedLineOfMoreThan1024BytesCancelsAfterEveryRead) {
  ScriptedInput input;
  // A valid command padded with spaces: once its newline comes, it is still a command.
  const std::string padded = "{\"command\":\"download\"}" + std::string(1024 - 22, ' ');
  ASSERT_EQ(padded.size(), 1024u);
  input.feed({padded});
  EXPECT_TRUE(input.commands.empty()) << "1024 bytes without a newline are fine";
  input.feed({" "});
  EXPECT_EQ(input.commands, std::vector<std::string>{"cancel"}) << "1025 bytes are not";
  input.feed({" "});
  EXPECT_EQ(input.commands, (std::vector<std::string>{"cancel", "cancel"}))
      << "the bytes stay, so every read without a newline cancels again";
  EXPECT_EQ(input.handler.buffered().size(), 1026u);
  input.feed({"\n"});
  EXPECT_EQ(input.commands, (std::vector<std::string>{"cancel", "cancel", "download"}));
  EXPECT_TRUE(input.handler.buffered().empty());
}

TEST(UpdaterInputHandler, NewlineAfterALongUnfinishedLineIsFoundInTheNewBytes) {
  // A "download" padded to 100 reads of 1024 bytes, whose newline comes with the next read,
  // followed there by a whole line and the start of another.
  const std::string head = "{\"command\":\"download\"}";
  const std::string padded = head + std::string(100 * 1024 - head.size(), ' ');
  ScriptedInput input;
  for (std::size_t offset = 0; offset < padded.size(); offset += 1024) {
    input.feed({padded.substr(offset, 1024)});
  }
  EXPECT_EQ(input.commands, std::vector<std::string>(99, "cancel"))
      << "every read from the second on leaves more than 1024 bytes unfinished";
  input.feed({" \n{\"command\":\"install\"}\n{\"comm"});
  EXPECT_EQ(std::vector<std::string>(input.commands.begin() + 99, input.commands.end()),
            (std::vector<std::string>{"download", "install"}));
  EXPECT_EQ(input.handler.buffered(), "{\"comm");
}

TEST(UpdaterInputHandler, LongRemainderAfterCompleteLinesCancels) {
  ScriptedInput input;
  input.feed({"{\"command\":\"download\"}\n" + std::string(1000, 'a')});
  input.feed({std::string(30, 'a')});
  EXPECT_EQ(input.commands, (std::vector<std::string>{"download", "cancel"}));
}

TEST(UpdaterInputHandler, EndOfInputCancelsUnlessInstalling) {
  for (const bool installing : {false, true}) {
    SCOPED_TRACE(installing);
    ScriptedInput input;
    input.installing = installing;
    input.feed({"{\"command\":\"install\"}\n"});
    EXPECT_FALSE(input.handler.on_readable()) << "the source stops for good";
    const std::vector<std::string> expected =
        installing ? std::vector<std::string>{"install"}
                   : std::vector<std::string>{"install", "cancel"};
    EXPECT_EQ(input.commands, expected);
  }
}

TEST(UpdaterInputHandler, UnfinishedLineAtEndOfInputIsNotACommand) {
  ScriptedInput input;
  input.feed({"{\"command\":\"download\"}"});
  EXPECT_FALSE(input.handler.on_readable());
  EXPECT_EQ(input.commands, std::vector<std::string>{"cancel"});
}

TEST(UpdaterInputHandler, NoDataYetChangesNothing) {
  ScriptedInput input;
  input.nothing_yet_next = true;
  EXPECT_TRUE(input.handler.on_readable());
  EXPECT_TRUE(input.commands.empty());
}

TEST(UpdaterInputHandler, LineLeavesTheBufferBeforeItsCommandRuns) {
  std::vector<std::string> seen_buffers;
  std::deque<std::string> reads = {"{\"command\":\"a\"}\n{\"command\":\"b\"}\nrest"};
  InputHandler* self = nullptr;
  InputHandler handler{InputHandler::Hooks{
      .read =
          [&](std::span<char> buffer) {
            const std::string chunk = reads.front();
            reads.pop_front();
            chunk.copy(buffer.data(), buffer.size());
            return ReadOutcome{ReadOutcome::Kind::data, chunk.size()};
          },
      .command = [&](std::string_view) { seen_buffers.emplace_back(self->buffered()); },
      .installing = [] { return false; },
  }};
  self = &handler;
  handler.on_readable();
  EXPECT_EQ(seen_buffers,
            (std::vector<std::string>{"{\"command\":\"b\"}\nrest", "rest"}));
}

TEST(UpdaterCommandLine, NameOfEachLine) {
  struct Case {
    std::string line;
    std::string name;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {R"({"command":"download"})", "download"},
      {R"({"command":"install","id":7,"extra":{"a":[1]}})", "install"},
      {R"(  {"command" : "cancel"}  )", "cancel"},
      {"{\"command\":\"download\"}\r", "download"},  // CR is JSON whitespace
      {R"({"command":"Download"})", "Download"},     // passed on as it is
      {R"({"command":""})", ""},
      {R"({"command":"a","command":"install"})", "install"},
      {R"({"command":"d\u00f6wnload"})", "d\xc3\xb6wnload"},
      {"", "cancel"},
      {" ", "cancel"},
      {"[]", "cancel"},
      {R"(["download"])", "cancel"},
      {"\"download\"", "cancel"},
      {"{}", "cancel"},
      {R"({"Command":"download"})", "cancel"},
      {R"({"command":1})", "cancel"},
      {R"({"command":null})", "cancel"},
      {R"({"command":["download"]})", "cancel"},
      {R"({"command":"download"} x)", "cancel"},
      {R"({"command":"download")", "cancel"},
      {"{\"command\":\"download\"}\0"s, "cancel"},
      {"{\"command\":\"down\0load\"}"s, "cancel"},
      {"{\"command\":\"\xff\"}", "cancel"},
      {"{\"command\":\"download\"} // note", "cancel"},
      {std::string(10000, '[') + std::string(10000, ']'), "cancel"},
      // Only a member of the top-level object counts, and the last of repeated members.
      {R"({"command":"install","command":1})", "cancel"},
      {R"({"command":"install","command":{}})", "cancel"},
      {R"({"command":{"command":"download"}})", "cancel"},
      {R"({"x":{"command":"download"}})", "cancel"},
      {R"([{"command":"download"}])", "cancel"},
      {R"({"x":[{"command":"download"}],"y":{"command":1},"command":"install"})", "install"},
      // Nesting of any depth costs no document, and is still checked to the end.
      {R"({"x":)" + std::string(100'000, '[') + std::string(100'000, ']') +
           R"(,"command":"download"})",
       "download"},
      {R"({"command":"download","x":)" + std::string(100'000, '[') +
           std::string(99'999, ']') + "}",
       "cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line.substr(0, 60)));
    EXPECT_EQ(command_name_of(c.line), c.name);
  }
}

}  // namespace
}  // namespace vorlanta::updater::testing
