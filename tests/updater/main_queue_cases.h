// The main queue's table of cases, run through its interface only, so that the same cases
// check each system's implementation (the poll loop here, the main dispatch queue served by
// the main run loop on a Mac): task order, delayed tasks, where work runs, read sources on
// every kind of standard input the updater may be given, tasks posted from other threads into
// an idle loop, and closing. Each case runs in a fresh process (helpers/queue_case_process.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "helpers/queue_notes.h"
#include "platform/main_queue.h"

namespace vorlanta::updater::testing {

using QueueScenario = std::function<void(platform::MainQueue&, Notes&)>;

struct QueueCase {
  const char* name;
  // Sets up the queue before it runs; its last task calls `Notes::finish`.
  QueueScenario scenario;
  // What the case must note, in this order unless `any_order`.
  std::vector<std::string> notes;
  bool any_order = false;
};

const std::vector<QueueCase>& main_queue_cases();

}  // namespace vorlanta::updater::testing
