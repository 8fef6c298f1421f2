// The simulated update framework's C entry point and function table.
#include <memory>
#include <new>
#include <string>

#include "framework/simulated/simulation.h"
#include "framework/vorlanta_update_framework.h"

using vorlanta::updater::simulated::Simulation;

struct VUFUpdater {
  std::shared_ptr<Simulation> simulation;
};

namespace {

// No exception may cross into the updater: a failure inside becomes "no object", "did not
// start", or a step that does not happen.
VUFUpdater* create_updater(const VUFBundle* host_bundle, const VUFBundle*,
                           const VUFUserDriver* user_driver, const VUFDelegate* delegate,
                           const VUFMainQueue* main_queue) {
  if (host_bundle == nullptr || host_bundle->path == nullptr || user_driver == nullptr ||
      delegate == nullptr || main_queue == nullptr) {
    return nullptr;
  }
  try {
    auto updater = std::make_unique<VUFUpdater>();
    updater->simulation = std::make_shared<Simulation>(updater.get(), host_bundle->path,
                                                       *user_driver, *delegate, *main_queue);
    return updater.release();
  } catch (...) {
    return nullptr;
  }
}

void set_user_agent(VUFUpdater* updater, const char* user_agent) {
  try {
    updater->simulation->set_user_agent(user_agent);
  } catch (...) {
  }
}

bool start(VUFUpdater* updater, VUFErrorOut* error) {
  try {
    return updater->simulation->start(error);
  } catch (...) {
    return false;
  }
}

void check_for_updates(VUFUpdater* updater) {
  try {
    updater->simulation->check_for_updates();
  } catch (...) {
  }
}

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
