// A framework that queues a task on the updater's main queue while it starts and then fails
// to start. The queued task's reference can only be dropped while this library is loaded, so
// an updater that unloads the framework before letting go of its queue crashes on the way
// out instead of exiting with status 1.
#include <cstdint>

#include "framework/vorlanta_update_framework.h"

struct VUFUpdater {
  VUFMainQueue queue;
};

namespace {

void nothing(void*) {}

VUFUpdater* create_updater(const VUFBundle*, const VUFBundle*, const VUFUserDriver*,
                           const VUFDelegate*, const VUFMainQueue* main_queue) {
  return main_queue != nullptr ? new VUFUpdater{*main_queue} : nullptr;
}

void set_user_agent(VUFUpdater*, const char*) {}

bool start(VUFUpdater* updater, VUFErrorOut* error) {
  // Far off: the task is still queued when the updater gives up.
  constexpr std::uint64_t an_hour = 3'600'000'000'000;
  updater->queue.post_after(updater->queue.context, an_hour,
                            VUFAction{&nothing, nullptr, &nothing, &nothing});
  error->present = true;
  error->code = 77;
  error->domain = "com.example.start";
  return false;
}

void check_for_updates(VUFUpdater*) {}

void destroy_updater(VUFUpdater* updater) { delete updater; }

const VUFFramework framework_table{
    .abi_version = VUF_ABI_VERSION,
    .create_updater = &create_updater,
    .set_user_agent = &set_user_agent,
    .start = &start,
    .check_for_updates = &check_for_updates,
    .destroy_updater = &destroy_updater,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VUFFramework* vuf_framework_entry(void) {
  return &framework_table;
}
