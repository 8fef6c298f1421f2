// The main queue's table of cases (main_queue_cases.h), each run in a fresh process of the
// case runner, against this system's implementation of the queue.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/queue_case_process.h"
#include "main_queue_cases.h"

namespace vorlanta::updater::testing {
namespace {

TEST(UpdaterMainQueue, Cases) {
  for (const QueueCase& c : main_queue_cases()) {
    SCOPED_TRACE(c.name);
    auto noted = run_queue_case(VORLANTA_QUEUE_CASE_RUNNER, c.name);
    ASSERT_TRUE(noted.has_value()) << "the case's process did not finish";
    if (c.any_order) std::sort(noted->begin(), noted->end());
    EXPECT_EQ(*noted, c.notes);
  }
}

TEST(UpdaterMainQueue, RunnerRefusesAnUnknownCase) {
  // The table test relies on a case that does not finish being seen as such.
  EXPECT_FALSE(run_queue_case(VORLANTA_QUEUE_CASE_RUNNER, "no such case").has_value());
}

}  // namespace
}  // namespace vorlanta::updater::testing
