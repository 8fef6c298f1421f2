#include "threaded_framework/reference_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorlanta::updater::threaded {

namespace {

struct Box {
  std::function<void()> action;
  std::function<void(std::int64_t)> choice;
  std::atomic<long> references{1};
  bool counted = true;
};

// One per library; its destructor runs when the library is unloaded (at the latest when the
// process exits through exit()).
class Ledger {
 public:
  ~Ledger() {
    if (report_path_.empty()) return;
    const std::string line = std::string(R"({"report":"unload","outstanding":)") +
                             std::to_string(outstanding_.load()) + R"(,"overReleased":)" +
                             (over_released_.load() ? "true" : "false") + "}\n";
    const int fd = ::open(report_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }

  Box* make(bool counted) {
    auto box = std::make_unique<Box>();
    box->counted = counted;
    if (counted) ++outstanding_;
    const std::lock_guard lock(mutex_);
    boxes_.push_back(std::move(box));
    return boxes_.back().get();
  }
  void retain(Box& box) {
    ++box.references;
    ++outstanding_;
  }
  void release(Box& box) {
    if (!box.counted) {
      over_released_ = true;
      return;
    }
    --outstanding_;
    // The body stays: the updater may release a task from inside its own call when the
    // process leaves there.
    if (--box.references < 0) over_released_ = true;
  }
  void set_report_path(std::string path) { report_path_ = std::move(path); }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Box>> boxes_;
  std::atomic<long> outstanding_{0};
  std::atomic<bool> over_released_{false};
  std::string report_path_;
};

Ledger ledger;

Box& box_of(void* context) { return *static_cast<Box*>(context); }
void call_action(void* context) {
  if (auto& body = box_of(context).action) body();
}
void call_choice(void* context, std::int64_t value) {
  if (auto& body = box_of(context).choice) body(value);
}
void retain_box(void* context) { ledger.retain(box_of(context)); }
void release_box(void* context) { ledger.release(box_of(context)); }

}  // namespace

VUFAction counted_action(std::function<void()> body) {
  Box* box = ledger.make(true);
  box->action = std::move(body);
  return VUFAction{&call_action, box, &retain_box, &release_box};
}

VUFChoiceReply counted_choice_reply(std::function<void(std::int64_t)> body) {
  Box* box = ledger.make(true);
  box->choice = std::move(body);
  return VUFChoiceReply{&call_choice, box, &retain_box, &release_box};
}

void drop(const VUFAction& action) { action.release(action.context); }
void drop(const VUFChoiceReply& reply) { reply.release(reply.context); }

VUFAction uncounted_action(std::function<void()> body) {
  Box* box = ledger.make(false);
  box->action = std::move(body);
  return VUFAction{&call_action, box, nullptr, &release_box};
}

void report_at_unload_to(const char* path) { ledger.set_report_path(path); }

}  // namespace vorlanta::updater::threaded
