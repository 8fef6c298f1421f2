// The framework interface on the updater's side: callable ownership, the C tables that lead
// to the Driver and the main queue, and loading a framework library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "framework/driver_bridge.h"
#include "framework/framework_loader.h"
#include "framework/framework_updater.h"
#include "framework/main_queue_bridge.h"
#include "platform/executable_path.h"
#include "helpers/bundle_fixture.h"

namespace vorlanta::updater::testing {
namespace {

namespace fs = std::filesystem;

// A hand-made C callable that counts its calls and references.
struct Counted {
  int calls = 0;
  int references = 1;
  std::function<void()> on_call;
  static void call(void* context) {
    auto* self = static_cast<Counted*>(context);
    ++self->calls;
    if (self->on_call) self->on_call();
  }
  static void retain(void* context) { ++static_cast<Counted*>(context)->references; }
  static void release(void* context) { --static_cast<Counted*>(context)->references; }
  VUFAction raw() { return VUFAction{&call, this, &retain, &release}; }
  // Without `retain`: never counted, so its `release` must never be called.
  VUFAction uncounted() { return VUFAction{&call, this, nullptr, &release}; }
};

TEST(UpdaterCallable, RetainAdoptCopyMoveAndRelease) {
  Counted counted;
  {
    Action retained = Action::retain(counted.raw());
    EXPECT_EQ(counted.references, 2);
    Action copy = retained;
    EXPECT_EQ(counted.references, 3);
    Action moved = std::move(copy);
    EXPECT_EQ(counted.references, 3) << "a move hands the reference over";
    moved();
    retained();
    EXPECT_EQ(counted.calls, 2);
    moved.reset();
    EXPECT_EQ(counted.references, 2);
    EXPECT_FALSE(moved);
    moved();  // an empty owner does nothing
    EXPECT_EQ(counted.calls, 2);
  }
  EXPECT_EQ(counted.references, 1) << "only the maker's reference is left";
  { const Action adopted = Action::adopt(counted.raw()); }
  EXPECT_EQ(counted.references, 0);
}

TEST(UpdaterCallable, BorrowedOwnersHoldNoReferenceButTheirCopiesDo) {
  Counted counted;
  {
    const Action borrowed = Action::borrow(counted.raw());
    EXPECT_EQ(counted.references, 1);
    borrowed();
    EXPECT_EQ(counted.calls, 1);
    const Action kept = borrowed;
    EXPECT_EQ(counted.references, 2) << "keeping a borrowed callable retains it";
  }
  EXPECT_EQ(counted.references, 1);
}

TEST(UpdaterCallable, WithoutRetainNothingIsEverReleased) {
  Counted counted;
  {
    const Action retained = Action::retain(counted.uncounted());
    const Action copy = retained;
    const Action borrowed = Action::borrow(counted.uncounted());
    const Action copy_of_borrowed = borrowed;
    copy();
    copy_of_borrowed();
    EXPECT_EQ(counted.calls, 2) << "it can still be called";
  }
  EXPECT_EQ(counted.references, 1) << "no release without a retain";
}

TEST(UpdaterCallable, MadeCallablesLiveUntilTheLastReference) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  ChoiceReply reply = make_choice_reply([sentinel](std::int64_t value) { *sentinel = static_cast<int>(value); });
  sentinel.reset();
  ChoiceReply copy = reply;
  reply.reset();
  ASSERT_FALSE(watch.expired());
  copy(2);
  EXPECT_EQ(*watch.lock(), 2);
  copy.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(UpdaterMainQueueTable, PostedTasksRunOnceAndAreReleased) {
  FakeQueue queue;
  MainQueueBridge bridge(queue);
  const VUFMainQueue table = bridge.table();
  Counted now;
  Counted later;
  table.post(table.context, now.raw());
  table.post_after(table.context, 250'000'000, later.raw());
  ASSERT_EQ(queue.posted.size(), 1u);
  ASSERT_EQ(queue.delayed.size(), 1u);
  EXPECT_EQ(queue.delayed[0].delay, std::chrono::milliseconds(250));
  queue.posted[0]();
  queue.run_delayed();
  EXPECT_EQ(now.calls, 1);
  EXPECT_EQ(later.calls, 1);
  EXPECT_EQ(now.references, 0) << "the reference passed with the task is dropped after it ran";
  EXPECT_EQ(later.references, 0);

  Counted dropped;
  table.post(table.context, dropped.raw());
  queue.posted.clear();
  EXPECT_EQ(dropped.calls, 0);
  EXPECT_EQ(dropped.references, 0) << "a task destroyed unrun is released";
}

TEST(UpdaterMainQueueTable, TheRunningTaskIsReleasedWhenTheProcessLeavesInsideIt) {
  FakeQueue queue;
  MainQueueBridge bridge(queue);
  const VUFMainQueue table = bridge.table();
  Counted ending;
  int references_after_leaving = -1;
  ending.on_call = [&] {
    bridge.release_running_task();
    references_after_leaving = ending.references;
  };
  table.post(table.context, ending.raw());
  queue.posted[0]();
  EXPECT_EQ(references_after_leaving, 0);
  EXPECT_EQ(ending.references, 0) << "and not released twice";
  bridge.release_running_task();  // nothing runs now
  EXPECT_EQ(ending.references, 0);
}

TEST(UpdaterDriverTables, ConvertCArgumentsForTheDriver) {
  Harness h;
  const VUFUserDriver driver = user_driver_table(h.driver);
  const VUFDelegate delegate = delegate_table(h.driver);

  Counted cancel;
  driver.check_started(driver.context, cancel.raw());
  EXPECT_EQ(cancel.references, 2) << "the driver keeps a reference to the stored action";

  const VUFOfferedUpdate update{.information_only = false,
                                .major_upgrade = false,
                                .display_version = nullptr,
                                .version = "5.0",
                                .content_length = 12,
                                .installation_type = "application"};
  EXPECT_TRUE(delegate.accepts_update(delegate.context, nullptr, &update, 1, nullptr));
  VUFErrorOut untouched{};
  EXPECT_TRUE(delegate.accepts_update(delegate.context, nullptr, &update, 1, &untouched));
  EXPECT_FALSE(untouched.present);

  const VUFUpdateState state{2};
  ChoiceReply reply = h.framework.choice("offer");
  driver.update_offered(driver.context, &update, &state, reply.raw());
  EXPECT_EQ(cancel.references, 1) << "the offer clears the stored cancel action";
  EXPECT_EQ(h.events().back(),
            (nlohmann::json{{"phase", "available"}, {"version", "5.0"}, {"totalBytes", 12}}));
  EXPECT_TRUE(h.driver.prepared);

  h.driver.command("cancel");
  EXPECT_EQ(h.framework.answers, std::vector<std::string>{"offer:2"});

  const VUFError error{1001, "org.example"};
  delegate.cycle_ended(delegate.context, nullptr, 1, &error);
  delegate.cycle_ended(delegate.context, nullptr, 1, nullptr);
  const VUFError failure{3, "org.example"};
  delegate.cycle_ended(delegate.context, nullptr, 1, &failure);
  EXPECT_EQ(h.exits, (std::vector<int>{0, 0, 1}));
}

// A framework whose destroy_updater reports a check, a failure and the end of a cycle, as one
// whose objects outlive their release might.
struct CallsBackWhileDestroyed {
  static inline VUFUserDriver driver{};
  static inline VUFDelegate delegate{};
  static inline Counted* late_action = nullptr;
  static inline bool saw_driver_torn_down = false;

  static VUFUpdater* create(const VUFBundle*, const VUFBundle*, const VUFUserDriver* d,
                            const VUFDelegate* g, const VUFMainQueue*) {
    driver = *d;
    delegate = *g;
    static int object;
    return reinterpret_cast<VUFUpdater*>(&object);
  }
  static void destroy(VUFUpdater*) {
    saw_driver_torn_down = static_cast<Driver*>(driver.context)->torn_down();
    driver.check_started(driver.context, late_action->raw());
    const VUFError error{5, "late"};
    driver.failure(driver.context, &error, late_action->raw());
    // An offer that a whole Driver would accept: only the teardown can refuse it.
    static const VUFOfferedUpdate acceptable{.information_only = false,
                                             .major_upgrade = false,
                                             .display_version = nullptr,
                                             .version = "5.0",
                                             .content_length = 12,
                                             .installation_type = "application"};
    EXPECT_FALSE(delegate.accepts_update(delegate.context, nullptr, &acceptable, 1, nullptr));
    delegate.cycle_ended(delegate.context, nullptr, 1, &error);
  }
  static constexpr VUFFramework table{.abi_version = VUF_ABI_VERSION,
                                      .create_updater = &create,
                                      .set_user_agent = nullptr,
                                      .start = nullptr,
                                      .check_for_updates = nullptr,
                                      .destroy_updater = &destroy};
};

TEST(UpdaterDriverTables, TearDownDestroysTheUpdaterFirstAndIgnoresLateCallbacks) {
  Harness h;
  const VUFUserDriver driver = user_driver_table(h.driver);
  const VUFDelegate delegate = delegate_table(h.driver);
  Counted late;
  CallsBackWhileDestroyed::late_action = &late;
  const VUFBundle bundle{"/b", "id"};
  const VUFMainQueue no_queue{};
  h.driver.updater = FrameworkUpdater::create(LoadedFramework{nullptr, &CallsBackWhileDestroyed::table},
                                              bundle, bundle, driver, delegate, no_queue);
  ASSERT_TRUE(h.driver.updater);
  h.offer();
  h.driver.command("download");
  h.driver.onDownloadBegun(h.framework.action("cancel-download"));
  const std::size_t lines_before = h.lines.size();

  h.driver.tear_down();
  EXPECT_TRUE(CallsBackWhileDestroyed::saw_driver_torn_down);
  EXPECT_EQ(h.lines.size(), lines_before) << "nothing written during destroy_updater";
  EXPECT_EQ(late.calls, 0) << "nothing answered";
  EXPECT_EQ(late.references, 1) << "nothing retained";
  EXPECT_EQ(h.exits, std::vector<int>{}) << "the late end of a cycle changes nothing";
  EXPECT_FALSE(h.driver.cancellation) << "the stored cancel action is released";
  EXPECT_FALSE(h.driver.updater);

  // And after it.
  driver.check_started(driver.context, late.raw());
  delegate.cycle_ended(delegate.context, nullptr, 1, nullptr);
  EXPECT_EQ(h.lines.size(), lines_before);
  EXPECT_EQ(h.exits, std::vector<int>{});
  EXPECT_EQ(late.references, 1);
}

TEST(UpdaterFrameworkLoader, LoadsTheBuiltFramework) {
  const auto framework = load_framework(VORLANTA_BIN_DIR "/../Frameworks");
  ASSERT_TRUE(framework.has_value());
  EXPECT_EQ(framework->api->abi_version, VUF_ABI_VERSION);
}

TEST(UpdaterFrameworkLoader, RefusesWhatIsNotAFramework) {
  TempFolder empty;
  EXPECT_FALSE(load_framework(empty.path().string()).has_value());

  TempFolder garbage;
  write_file(garbage.path() / VUF_LIBRARY_FILE_NAME, "not a shared library");
  EXPECT_FALSE(load_framework(garbage.path().string()).has_value());
}

TEST(UpdaterFrameworkLoader, FrameworksFolderIsBesideTheExecutablesFolder) {
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable.has_value());
  EXPECT_EQ(fs::path(*executable).filename(), "updater_unit_tests");
  EXPECT_EQ(frameworks_directory(),
            (fs::path(*executable).parent_path().parent_path() / "Frameworks").string());
}

}  // namespace
}  // namespace vorlanta::updater::testing
