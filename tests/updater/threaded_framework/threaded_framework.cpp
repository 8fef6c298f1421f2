// A test framework that works as a real one does: on a thread of its own, coming back to the
// updater's main queue whenever it has something to report. It reads its settings from the
// host bundle's Contents/Resources/update-simulation.json:
//
//   "log"                 file to append what reached the framework to (one JSON object a line)
//   "outcome"             "update" (default) or "none"
//   "prepared"            the offer is already downloaded (update state stage 2)
//   "chunks"              download chunk lengths, one every 0.1 s from the framework's thread
//   "endsCycleWhenPutOff" whether an offer put off or a cancelled download ends the cycle
//                         (default true; false leaves the exit to the updater)
//   "startFails"          the start fails with code 77, domain "com.example.threaded"
//   "callsDuringDestroy"  destroy_updater reports a check, a failure and the end of a cycle,
//                         and queues a task, as a framework whose objects outlive their release
//
// Acknowledgements are handed out without `retain`; everything else is reference counted,
// and the counts are reported when the library is unloaded.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/vorlanta_update_framework.h"
#include "test_framework_entry.h"
#include "threaded_framework/reference_ledger.h"
#include "threaded_framework/settings.h"

namespace {

using namespace vorlanta::updater::threaded;
using namespace std::chrono_literals;
using nlohmann::json;

const VUFError no_update_found{VUF_ERROR_NO_UPDATE, "com.example.threaded"};
const VUFError late_failure{5, "com.example.threaded.late"};
const VUFOfferedUpdate offered{.information_only = false,
                               .major_upgrade = false,
                               .display_version = nullptr,
                               .version = "4.0",
                               .content_length = 3000,
                               .installation_type = "application"};

class Framework : public std::enable_shared_from_this<Framework> {
 public:
  Framework(VUFUpdater* handle, Settings settings, const VUFUserDriver& driver,
            const VUFDelegate& delegate, const VUFMainQueue& queue)
      : handle_(handle), settings_(std::move(settings)), driver_(driver), delegate_(delegate),
        queue_(queue) {}

  const Settings& settings() const { return settings_; }

  void log(const json& entry) {
    if (settings_.log.empty()) return;
    const std::lock_guard lock(log_mutex_);
    const std::string line = entry.dump() + "\n";
    const int fd = ::open(settings_.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }

  bool start(VUFErrorOut* error) {
    // Far off, so that it is still queued when the updater ends: its release is counted.
    constexpr std::uint64_t an_hour = 3'600'000'000'000;
    queue_.post_after(queue_.context, an_hour, counted_action([] {}));
    if (settings_.start_fails) {
      error->present = true;
      error->code = 77;
      error->domain = "com.example.threaded";
      return false;
    }
    worker_ = std::thread([self = shared_from_this()] { self->work(); });
    return true;
  }

  void check_for_updates() {
    on_worker([](Framework& f) { f.check(); });
  }

  void destroy() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (settings_.calls_during_destroy) report_during_destroy();
    log({{"event", "destroyed"}});
  }

 private:
  using Job = std::function<void(Framework&)>;

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(*this);
    }
  }

  void on_worker(Job job) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // Waits on the framework's thread; false when the framework is being destroyed.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [&] { return stopping_; });
  }

  // Runs `step` on the main queue: posted from whatever thread calls this.
  void on_main(Job step) {
    queue_.post(queue_.context, counted_action([self = shared_from_this(), step] { step(*self); }));
  }

  void check() {
    auto cancel = counted_action([self = shared_from_this()] {
      self->log({{"answer", "cancel"}, {"of", "check"}});
    });
    on_main([cancel](Framework& f) {
      f.driver_.check_started(f.driver_.context, cancel);
      drop(cancel);
    });
    if (!pause(50ms)) return;
    if (!settings_.offers_update) {
      on_main([](Framework& f) {
        f.driver_.no_update(f.driver_.context, &no_update_found,
                            f.acknowledgement("noUpdate", &no_update_found));
      });
      return;
    }
    on_main([](Framework& f) {
      const bool accepted =
          f.delegate_.accepts_update(f.delegate_.context, f.handle_, &offered, 1, nullptr);
      f.log({{"answer", "acceptsUpdate"}, {"value", accepted}});
      const VUFUpdateState state{f.settings_.prepared ? VUF_STAGE_PREPARED : 0};
      const VUFChoiceReply reply = f.choice_reply("offer");
      f.driver_.update_offered(f.driver_.context, &offered, &state, reply);
      drop(reply);
    });
  }

  VUFChoiceReply choice_reply(const char* question) {
    return counted_choice_reply([self = shared_from_this(), question](std::int64_t value) {
      self->log({{"answer", "choice"}, {"question", question}, {"value", value}});
      self->on_worker([question = std::string(question), value](Framework& f) {
        f.answered(question, value);
      });
    });
  }

  // An acknowledgement ends the cycle with `error` (which lives as long as the library).
  VUFAction acknowledgement(const char* of, const VUFError* error) {
    return uncounted_action([self = shared_from_this(), of, error] {
      self->log({{"answer", "acknowledgement"}, {"of", of}});
      self->on_worker([error](Framework& f) { f.end_cycle(error); });
    });
  }

  void answered(const std::string& question, std::int64_t value) {
    if (value != VUF_CHOICE_INSTALL) {
      if (settings_.ends_cycle_when_put_off) end_cycle(nullptr);
      return;
    }
    if (question == "install" || settings_.prepared) {
      install();
    } else {
      download();
    }
  }

  void download() {
    auto cancel = counted_action([self = shared_from_this()] {
      self->log({{"answer", "cancel"}, {"of", "download"}});
      const std::lock_guard lock(self->mutex_);
      self->download_cancelled_ = true;
    });
    on_main([cancel](Framework& f) {
      f.driver_.download_begun(f.driver_.context, cancel);
      drop(cancel);
    });
    std::uint64_t size = 0;
    for (const auto chunk : settings_.chunks) size += chunk;
    on_main([size](Framework& f) { f.driver_.download_size(f.driver_.context, size); });
    for (const auto chunk : settings_.chunks) {
      if (!pause(100ms)) return;
      if (download_was_cancelled()) {
        if (settings_.ends_cycle_when_put_off) end_cycle(nullptr);
        return;
      }
      on_main([chunk](Framework& f) { f.driver_.download_bytes(f.driver_.context, chunk); });
    }
    on_main([](Framework& f) { f.driver_.unpack_begun(f.driver_.context); });
    if (!pause(50ms)) return;
    on_main([](Framework& f) {
      const VUFChoiceReply reply = f.choice_reply("install");
      f.driver_.install_ready(f.driver_.context, reply);
      drop(reply);
    });
  }

  bool download_was_cancelled() {
    const std::lock_guard lock(mutex_);
    return download_cancelled_;
  }

  void install() {
    on_main([](Framework& f) {
      const VUFAction retry = counted_action([self = f.shared_from_this()] {
        self->log({{"answer", "retryTermination"}});
      });
      f.driver_.applying(f.driver_.context, true, retry);
      drop(retry);
    });
    // Long enough for the parent to close its end first.
    if (!pause(300ms)) return;
    on_main([](Framework& f) {
      f.driver_.installed(f.driver_.context, true, f.acknowledgement("installed", nullptr));
    });
  }

  void end_cycle(const VUFError* error) {
    on_main([error](Framework& f) {
      f.delegate_.cycle_ended(f.delegate_.context, f.handle_, 1, error);
    });
  }

  // What a framework whose objects outlive their release might still do.
  void report_during_destroy() {
    const VUFAction cancel = counted_action([self = shared_from_this()] {
      self->log({{"answer", "cancel"}, {"of", "late check"}});
    });
    driver_.check_started(driver_.context, cancel);
    drop(cancel);
    driver_.failure(driver_.context, &late_failure, acknowledgement("lateFailure", nullptr));
    delegate_.cycle_ended(delegate_.context, handle_, 1, &late_failure);
    queue_.post(queue_.context, counted_action([self = shared_from_this()] {
      self->log({{"event", "task ran after destroy"}});
    }));
  }

  VUFUpdater* handle_;
  Settings settings_;
  VUFUserDriver driver_;
  VUFDelegate delegate_;
  VUFMainQueue queue_;
  std::mutex log_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool download_cancelled_ = false;
  std::thread worker_;
};

}  // namespace

struct VUFUpdater {
  std::shared_ptr<Framework> framework;
};

namespace {

VUFUpdater* create_updater(const VUFBundle* host_bundle, const VUFBundle*,
                           const VUFUserDriver* user_driver, const VUFDelegate* delegate,
                           const VUFMainQueue* main_queue) {
  auto settings = read_settings(host_bundle->path);
  if (!settings.log.empty()) report_at_unload_to(settings.log.c_str());
  auto* updater = new VUFUpdater;
  updater->framework = std::make_shared<Framework>(updater, std::move(settings), *user_driver,
                                                   *delegate, *main_queue);
  return updater;
}

void set_user_agent(VUFUpdater*, const char*) {}

bool start(VUFUpdater* updater, VUFErrorOut* error) { return updater->framework->start(error); }

void check_for_updates(VUFUpdater* updater) { updater->framework->check_for_updates(); }

void destroy_updater(VUFUpdater* updater) {
  updater->framework->destroy();
  delete updater;
}

}  // namespace

VORLANTA_TEST_FRAMEWORK_ENTRY(&create_updater, &set_user_agent, &start, &check_for_updates,
                              &destroy_updater)
