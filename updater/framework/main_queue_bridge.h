// The C view of the updater's main queue that a framework receives.
#pragma once

#include "framework/vorlanta_update_framework.h"
#include "platform/task_queue.h"

namespace vorlanta::updater {

// A table whose context is `queue`; it must outlive every use of the table. Each posted task
// is called once on the main thread and then released.
VUFMainQueue main_queue_table(platform::TaskQueue& queue);

}  // namespace vorlanta::updater
