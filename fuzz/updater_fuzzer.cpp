// The updater's input handler and command handling: a Driver wired to fakes (as in the unit
// tests: a hand-set uptime, a queue whose delayed tasks run on request, a list of written
// lines, an exit that only raises a flag) and an InputHandler over scripted reads. The input
// is a script of steps: reads of up to 1024 bytes, the end of input, commands, every framework
// callback with arguments taken from the input, clock steps and the run of delayed tasks. A
// framework callable may answer re-entrantly with one more framework callback, as a framework
// that reports synchronously would. The iteration stops where the process would exit.
//
// Checked: the input handler issues exactly the commands that the lines and the overlong-line
// rule call for; each command has the effect its rule gives, and one that fits no rule has
// none; chunks are counted and their progress events throttled; the end of the cycle reports
// and exits as its error says; every event line is a JSON object of the event vocabulary with exactly the
// fields of its phase; each choice is answered at most once and only with 0, 1 or 2; each
// acknowledgement and permission reply exactly once inside its callback; the retry-termination
// action never; the one-way switches never go back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "driver.h"
#include "framework/callable.h"
#include "input.h"
#include "platform/task_queue.h"
#include "platform/uptime.h"
#include "support/fuzz_check.h"

namespace {

using namespace vorlanta::updater;
using platform::ReadOutcome;

// The script: bytes taken from the front; past the end every read is zero.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  bool done() const { return bytes_.empty(); }
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t value = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return value;
  }
  std::optional<std::uint8_t> peek() const {
    if (bytes_.empty()) return std::nullopt;
    return bytes_.front();
  }
  // 1, 2, 4 or 8 bytes as the first byte's low bits say: small numbers and extreme ones alike.
  std::uint64_t number() {
    const unsigned width = 1u << (byte() & 3);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | byte();
    return value;
  }
  std::string_view text(std::size_t longest) {
    const std::size_t wanted = std::min<std::size_t>(byte(), longest);
    const std::size_t length = std::min(wanted, bytes_.size());
    const std::string_view taken(reinterpret_cast<const char*>(bytes_.data()), length);
    bytes_ = bytes_.subspan(length);
    return taken;
  }
  std::string_view chunk(std::size_t length) {
    length = std::min(length, bytes_.size());
    const std::string_view taken(reinterpret_cast<const char*>(bytes_.data()), length);
    bytes_ = bytes_.subspan(length);
    return taken;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FakeUptime final : public platform::Uptime {
 public:
  double now = 0.0;
  double seconds() const override { return now; }
};

class FakeQueue final : public platform::TaskQueue {
 public:
  std::vector<Task> tasks;
  void post(Task task) override { tasks.push_back(std::move(task)); }
  void post_after(std::chrono::nanoseconds, Task task) override { tasks.push_back(std::move(task)); }
  void run() {
    auto due = std::move(tasks);
    tasks.clear();
    for (auto& task : due) task();
  }
};

// What a phase may carry, besides "phase": each field name with whether it is a number.
bool event_has_phase_fields(const nlohmann::json& event) {
  const std::string& phase = event.at("phase").get_ref<const std::string&>();
  const std::size_t fields = event.size() - 1;
  auto unsigned_field = [&](const char* name) {
    return event.contains(name) && event.at(name).is_number_unsigned();
  };
  static const std::set<std::string> kBare = {"checking", "verifying", "ready", "applying", "idle", "cancelled"};
  if (kBare.count(phase) != 0) return fields == 0;
  if (phase == "available") {
    return fields == 2 && event.contains("version") && event.at("version").is_string() && unsigned_field("totalBytes");
  }
  if (phase == "downloading") return fields == 0 || (fields == 2 && unsigned_field("totalBytes") && unsigned_field("receivedBytes"));
  if (phase == "complete") return fields == 1 && event.contains("relaunched") && event.at("relaunched").is_boolean();
  if (phase == "error") {
    if (fields == 1) return event.contains("code") && event.at("code") == "unsupported_update";
    return fields == 2 && event.contains("code") && event.at("code").is_number_integer() && event.contains("domain") &&
           event.at("domain").is_string();
  }
  return false;
}

class Session {
 public:
  explicit Session(Script& script) : script_(script) {}

  void run() {
    while (!script_.done() && !exited_) step(script_.byte());
  }

 private:
  static constexpr int kFrameworkSteps = 16;
  static constexpr int kSteps = kFrameworkSteps + 6;
  static constexpr std::uint8_t kReentrantMark = 0xF0;  // a callable's answer: one more callback

  void step(std::uint8_t selector) {
    const int kind = selector % kSteps;
    if (kind < kFrameworkSteps) {
      framework_step(kind);
    } else {
      process_step(kind - kFrameworkSteps);
    }
    check_state();
  }

  // What happens on the main queue outside the framework: input, commands, time, tasks.
  void process_step(int kind) {
    switch (kind) {
      case 0:
        read(ReadOutcome::Kind::data);
        break;
      case 1:
        read(ReadOutcome::Kind::end);
        break;
      case 2:
        read(ReadOutcome::Kind::nothing_yet);
        break;
      case 3: {
        static constexpr std::string_view kNames[] = {"download", "install", "cancel", "Download", "", "cancel "};
        run_command(kNames[script_.byte() % std::size(kNames)]);
        break;
      }
      case 4:
        uptime_.now += static_cast<double>(script_.byte()) / 100.0;  // up to 2.55 s, in 0.01 s steps
        break;
      default:
        queue_.run();
        break;
    }
  }

  void read(ReadOutcome::Kind kind) {
    if (source_stopped_) return;
    std::string_view chunk;
    if (kind == ReadOutcome::Kind::data) {
      const std::size_t length = 1 + (std::size_t{script_.byte()} << 8 | script_.byte()) % InputHandler::chunk_size;
      chunk = script_.chunk(length);
      if (chunk.empty()) kind = ReadOutcome::Kind::end;  // read(2) returns 0 at the end
    }
    next_read_ = {kind, chunk};
    const std::vector<std::string> expected = expected_commands(kind, chunk);
    issued_.clear();
    const bool keep = handler_.on_readable();
    VORLANTA_FUZZ_CHECK(keep == (kind != ReadOutcome::Kind::end), "only the end of input stops the source");
    source_stopped_ = !keep;
    if (exited_) return;  // the process would be gone before any later command ran
    VORLANTA_FUZZ_CHECK(issued_ == expected, "the input handler issues the commands its lines call for");
    VORLANTA_FUZZ_CHECK(handler_.buffered() == model_buffer_, "the input handler keeps the unfinished line");
  }

  // The input handler's rules, over a model of its buffer.
  std::vector<std::string> expected_commands(ReadOutcome::Kind kind, std::string_view chunk) {
    std::vector<std::string> commands;
    if (kind == ReadOutcome::Kind::nothing_yet) return commands;
    if (kind == ReadOutcome::Kind::end) {
      if (!driver_.installing) commands.emplace_back("cancel");
      return commands;
    }
    model_buffer_.append(chunk);
    for (std::size_t newline = model_buffer_.find('\n'); newline != std::string::npos;
         newline = model_buffer_.find('\n')) {
      commands.push_back(command_name_of(std::string_view(model_buffer_).substr(0, newline)));
      model_buffer_.erase(0, newline + 1);
    }
    if (model_buffer_.size() > InputHandler::longest_unfinished_line) commands.emplace_back("cancel");
    return commands;
  }

  // The framework's callbacks, with arguments from the script.
  void framework_step(int kind) {
    switch (kind) {
      case 0:
        driver_.onCheckStarted(action("cancel"));
        break;
      case 1:
        offer();
        break;
      case 2:
        driver_.onDownloadBegun(action("cancel"));
        break;
      case 3: {
        const std::uint64_t expected_length = script_.number();
        const std::size_t lines_before = lines_.size();
        driver_.onDownloadSize(expected_length);
        VORLANTA_FUZZ_CHECK(driver_.total == expected_length && lines_.size() == lines_before + 1 &&
                                parsed(lines_.back()) == progress_event(driver_.total, driver_.received),
                            "a known size is reported at once with the bytes so far");
        break;
      }
      case 4:
        uptime_.now += static_cast<double>(script_.byte()) / 100.0;
        download_bytes(script_.number());
        break;
      case 5:
        driver_.onUnpackBegun();
        break;
      case 6:
        driver_.onUnpackProgress(static_cast<double>(script_.byte()) / 255.0);
        break;
      case 7:
        driver_.onInstallReady(choice());
        break;
      case 8: {
        const Action retry = action("retry-termination");
        driver_.onApplying(script_.byte() & 1, retry);
        break;
      }
      case 9:
        with_acknowledgement([&](const Action& ack) { driver_.onInstalled(script_.byte() & 1, ack); });
        break;
      case 10: {
        const FrameworkError error = framework_error();
        with_acknowledgement([&](const Action& ack) { driver_.onFailure(error, ack); });
        break;
      }
      case 11: {
        const FrameworkError error = framework_error();
        with_acknowledgement([&](const Action& ack) { driver_.onNoUpdate(error, ack); });
        break;
      }
      case 12: {
        const std::uint8_t flags = script_.byte();
        std::optional<FrameworkError> error;
        if (flags & 1) error = framework_error();
        const std::size_t lines_before = lines_.size();
        const bool failed = error && error->code != 1001;
        // An event whose text is not UTF-8 cannot be encoded and is not written.
        const bool reported = failed && !driver_.cancelled && encodable(error->domain);
        driver_.onCycleEnded(flags >> 1, error);
        VORLANTA_FUZZ_CHECK(exited_ && exit_status_ == (failed ? 1 : 0), "the end of the cycle ends the process");
        VORLANTA_FUZZ_CHECK(lines_.size() == lines_before + (reported ? 1 : 0),
                            "the end of the cycle reports a failure unless cancelled");
        break;
      }
      case 13: {
        const std::size_t before = answers_;
        const PermissionReply reply = make_permission_reply([this](VUFPermissionAnswer answer) {
          ++answers_;
          VORLANTA_FUZZ_CHECK(!answer.automatic_checks && !answer.send_system_profile,
                              "permission is answered with both switches off");
        });
        driver_.onPermissionAsked(PermissionRequest{.system_profile_offered = (script_.byte() & 1) != 0}, reply);
        VORLANTA_FUZZ_CHECK(answers_ == before + 1, "the permission reply is called at once");
        break;
      }
      case 14: {
        const std::string_view notes = script_.text(64);
        driver_.onNotesArrived({reinterpret_cast<const std::uint8_t*>(notes.data()), notes.size()});
        driver_.onNotesFailed(framework_error());
        break;
      }
      default:
        decisions();
        break;
    }
  }

  OfferedUpdate update_from_script() {
    const std::uint8_t flags = script_.byte();
    OfferedUpdate update;
    update.information_only = (flags & 1) != 0;
    update.major_upgrade = (flags & 2) != 0;
    if (flags & 4) update.display_version = std::string(script_.text(24));
    update.version = std::string(script_.text(24));
    update.content_length = script_.number();
    update.installation_type = (flags & 8) ? std::string(script_.text(16)) : "application";
    return update;
  }

  void offer() {
    const OfferedUpdate update = update_from_script();
    const UpdateState state{static_cast<std::int64_t>(script_.byte() % 4)};
    const bool refused = update.information_only || update.major_upgrade;
    const std::size_t reply = choices_.size();
    driver_.onUpdateOffered(update, state, choice());
    if (exited_) return;
    if (refused) {
      VORLANTA_FUZZ_CHECK(choices_[reply].answers == 1 && choices_[reply].value == 2,
                          "an unsupported offer is put off at once");
    } else {
      VORLANTA_FUZZ_CHECK(choices_[reply].answers == 0 && driver_.stage == "available" &&
                              driver_.prepared == (state.stage == 2),
                          "a supported offer waits as available");
    }
  }

  void decisions() {
    const OfferedUpdate update = update_from_script();
    VORLANTA_FUZZ_CHECK(!driver_.wantsPermissionPrompt() && !driver_.wantsNotes(update), "no prompt, no notes");
    const bool accepts = update.installation_type == "application" && !update.information_only && !update.major_upgrade;
    VORLANTA_FUZZ_CHECK(driver_.acceptsUpdate(update, static_cast<std::int64_t>(script_.number())) == accepts,
                        "only applications that are neither information-only nor major upgrades are accepted");
  }

  FrameworkError framework_error() {
    FrameworkError error;
    const std::uint8_t pick = script_.byte();
    error.code = pick % 3 == 0 ? 1001 : static_cast<std::int64_t>(script_.number());
    error.domain = std::string(script_.text(24));
    return error;
  }

  static bool encodable(const std::string& text) {
    try {
      (void)nlohmann::json(text).dump();
      return true;
    } catch (const nlohmann::json::type_error&) {
      return false;
    }
  }

  static nlohmann::json parsed(const std::string& line) {
    return nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  }
  static nlohmann::json bare_event(const char* phase) { return nlohmann::json{{"phase", phase}}; }
  static nlohmann::json progress_event(std::uint64_t total, std::uint64_t received) {
    return nlohmann::json{{"phase", "downloading"}, {"totalBytes", total}, {"receivedBytes", received}};
  }

  void download_bytes(std::uint64_t length) {
    const std::uint64_t received = driver_.received > std::numeric_limits<std::uint64_t>::max() - length
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : driver_.received + length;
    const bool due = uptime_.now - driver_.lastProgress > 0.08;
    const std::size_t lines_before = lines_.size();
    driver_.onDownloadBytes(length);
    VORLANTA_FUZZ_CHECK(driver_.received == received, "every chunk counts, saturating at the top");
    VORLANTA_FUZZ_CHECK(lines_.size() == lines_before + (due ? 1 : 0), "progress is reported when more than 0.08 s passed");
    if (due) {
      VORLANTA_FUZZ_CHECK(driver_.lastProgress == uptime_.now && parsed(lines_.back()) == progress_event(driver_.total, received),
                          "a progress event carries the sizes");
    }
  }

  // What a command does, by the command table: the first rule that fits applies, and a
  // command that fits none changes nothing and writes nothing.
  void run_command(std::string_view name) {
    const std::optional<std::string> stage = driver_.stage;
    const bool pending = static_cast<bool>(driver_.choice);
    const bool prepared = driver_.prepared;
    const bool installing = driver_.installing;
    const bool cancelled = driver_.cancelled;
    const std::size_t lines_before = lines_.size();
    const std::size_t tasks_before = queue_.tasks.size();
    const std::size_t answers_before = choice_answers_total_;
    const std::size_t reentries_before = reentries_;
    driver_.command(name);
    if (exited_ || reentries_ != reentries_before) return;  // a synchronous framework changed things meanwhile
    const std::size_t new_lines = lines_.size() - lines_before;
    const std::size_t new_answers = choice_answers_total_ - answers_before;
    if (name == "download" && stage == "available" && pending) {
      if (prepared) {
        VORLANTA_FUZZ_CHECK(driver_.stage == "ready" && driver_.choice && new_answers == 0 && new_lines == 1 &&
                                parsed(lines_.back()) == bare_event("ready"),
                            "download of a prepared update is ready at once");
      } else {
        VORLANTA_FUZZ_CHECK(driver_.stage == "downloading" && !driver_.choice && new_answers == 1 &&
                                last_choice_value_ == 1 && new_lines == 0,
                            "download answers the offer with 1");
      }
    } else if (name == "install" && stage == "ready" && pending) {
      VORLANTA_FUZZ_CHECK(driver_.installing && !driver_.choice && new_answers == 1 && last_choice_value_ == 1 &&
                              new_lines == 0,
                          "install answers the ready update with 1");
    } else if (name == "cancel" && !installing) {
      VORLANTA_FUZZ_CHECK(driver_.cancelled && !driver_.choice && new_lines == 1 &&
                              parsed(lines_.back()) == bare_event("cancelled") &&
                              queue_.tasks.size() == tasks_before + 1,
                          "cancel writes cancelled and schedules the exit");
      VORLANTA_FUZZ_CHECK(new_answers == (pending ? 1 : 0) &&
                              (!pending || last_choice_value_ == (stage == "ready" ? 0 : 2)),
                          "cancel answers a pending choice with 0 when ready, else 2");
    } else {
      VORLANTA_FUZZ_CHECK(new_lines == 0 && new_answers == 0 && queue_.tasks.size() == tasks_before &&
                              driver_.stage == stage && static_cast<bool>(driver_.choice) == pending &&
                              driver_.prepared == prepared && driver_.installing == installing &&
                              driver_.cancelled == cancelled,
                          "a command that does not fit changes nothing");
    }
  }

  // The framework may act from inside a callable it handed over, as a synchronous one would.
  void maybe_reenter() {
    const std::optional<std::uint8_t> next = script_.peek();
    if (!next || *next < kReentrantMark || depth_ >= 2 || exited_) return;
    script_.byte();
    ++reentries_;
    ++depth_;
    framework_step(script_.byte() % kFrameworkSteps);
    --depth_;
  }

  Action action(std::string name) {
    return make_action([this, name = std::move(name)] {
      VORLANTA_FUZZ_CHECK(name != "retry-termination", "the retry-termination action is never called");
      maybe_reenter();
    });
  }

  ChoiceReply choice() {
    const std::size_t index = choices_.size();
    choices_.push_back({});
    return make_choice_reply([this, index](std::int64_t value) {
      VORLANTA_FUZZ_CHECK(++choices_[index].answers == 1, "a choice is answered at most once");
      VORLANTA_FUZZ_CHECK(value == 0 || value == 1 || value == 2, "a choice is answered with 0, 1 or 2");
      choices_[index].value = value;
      ++choice_answers_total_;
      last_choice_value_ = value;
      maybe_reenter();
    });
  }

  template <class Callback>
  void with_acknowledgement(Callback callback) {
    std::size_t acknowledged = 0;
    const Action ack = make_action([this, &acknowledged] {
      ++acknowledged;
      maybe_reenter();
    });
    callback(ack);
    VORLANTA_FUZZ_CHECK(exited_ || acknowledged == 1, "an acknowledgement is called once, inside its callback");
  }

  void check_state() {
    for (; checked_lines_ < lines_.size(); ++checked_lines_) {
      const std::string& line = lines_[checked_lines_];
      VORLANTA_FUZZ_CHECK(line.find('\n') == std::string::npos, "an event is one line");
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      VORLANTA_FUZZ_CHECK(event.is_object() && event.contains("phase") && event.at("phase").is_string(),
                          "an event is an object with a phase");
      VORLANTA_FUZZ_CHECK(event_has_phase_fields(event), "an event has exactly the fields of its phase");
    }
    VORLANTA_FUZZ_CHECK(!was_installing_ || driver_.installing, "installing is never cleared");
    VORLANTA_FUZZ_CHECK(!was_cancelled_ || driver_.cancelled, "cancelled is never cleared");
    was_installing_ = driver_.installing;
    was_cancelled_ = driver_.cancelled;
    static const std::set<std::string> kStages = {"available", "downloading", "verifying", "ready"};
    VORLANTA_FUZZ_CHECK(!driver_.stage || kStages.count(*driver_.stage) != 0, "stage is one of the four");
  }

  Script& script_;
  FakeUptime uptime_;
  FakeQueue queue_;
  std::vector<std::string> lines_;
  bool exited_ = false;
  int exit_status_ = -1;
  std::size_t choice_answers_total_ = 0;
  std::int64_t last_choice_value_ = -1;
  std::size_t reentries_ = 0;
  struct ChoiceAnswers {
    std::size_t answers = 0;
    std::int64_t value = -1;
  };
  std::vector<ChoiceAnswers> choices_;
  std::size_t answers_ = 0;
  std::size_t checked_lines_ = 0;
  bool was_installing_ = false;
  bool was_cancelled_ = false;
  int depth_ = 0;

  std::string model_buffer_;
  std::vector<std::string> issued_;
  bool source_stopped_ = false;
  std::pair<ReadOutcome::Kind, std::string_view> next_read_{ReadOutcome::Kind::end, {}};

  // Declared last: destroyed first, dropping the callables that point back into the session.
  Driver driver_{DriverEnvironment{
      .write_line = [this](std::string_view line) { lines_.emplace_back(line); },
      .uptime = &uptime_,
      .queue = &queue_,
      .exit_process =
          [this](int status) {
            exited_ = true;
            exit_status_ = status;
          },
  }};
  InputHandler handler_{InputHandler::Hooks{
      .read =
          [this](std::span<char> buffer) {
            const auto [kind, chunk] = next_read_;
            VORLANTA_FUZZ_CHECK(buffer.size() <= InputHandler::chunk_size, "a read asks for at most 1024 bytes");
            const std::size_t length = std::min(chunk.size(), buffer.size());
            if (length > 0) std::memcpy(buffer.data(), chunk.data(), length);
            return ReadOutcome{kind, length};
          },
      .command =
          [this](std::string_view name) {
            issued_.emplace_back(name);
            if (!exited_) run_command(name);
          },
      .installing = [this] { return driver_.installing; },
  }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  Session session(script);
  session.run();
  return 0;
}
