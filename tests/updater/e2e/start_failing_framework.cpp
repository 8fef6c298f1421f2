// A framework that queues a task on the updater's main queue while it starts and then fails
// to start. The task's release, code of this library, creates the file "released" in the
// bundle: an updater that unloads the framework before it lets go of its queue crashes there
// instead (which a sanitizer's abort would report with status 1 too), and leaves no file.
#include <fstream>
#include <string>

#include "framework/vorlanta_update_framework.h"
#include "test_framework_entry.h"

struct VUFUpdater {
  VUFMainQueue queue;
  std::string marker_path;
};

namespace {

void do_nothing(void*) {}

void mark_released(void* context) {
  const auto* path = static_cast<std::string*>(context);
  std::ofstream(*path) << "released\n";
  delete path;
}

VUFUpdater* create_updater(const VUFBundle* host_bundle, const VUFBundle*, const VUFUserDriver*,
                           const VUFDelegate*, const VUFMainQueue* main_queue) {
  if (host_bundle == nullptr || host_bundle->path == nullptr || main_queue == nullptr) {
    return nullptr;
  }
  return new VUFUpdater{*main_queue, std::string(host_bundle->path) + "/released"};
}

void set_user_agent(VUFUpdater*, const char*) {}

bool start(VUFUpdater* updater, VUFErrorOut* error) {
  // Far off: the task is still queued when the updater gives up.
  constexpr uint64_t an_hour = 3'600'000'000'000;
  updater->queue.post_after(
      updater->queue.context, an_hour,
      VUFAction{&do_nothing, new std::string(updater->marker_path), &do_nothing, &mark_released});
  error->present = true;
  error->code = 77;
  error->domain = "com.example.start";
  return false;
}

void check_for_updates(VUFUpdater*) {}

void destroy_updater(VUFUpdater* updater) { delete updater; }

}  // namespace

VORLANTA_TEST_FRAMEWORK_ENTRY(&create_updater, &set_user_agent, &start, &check_for_updates,
                              &destroy_updater)
