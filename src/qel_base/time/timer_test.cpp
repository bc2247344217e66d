/*
 * Drives component timers and owner-tied tasks by hand, with no real waiting. The fixture installs
 * a manual clock and a current runtime for the thread; a test then starts a task, moves the clock
 * and calls `run_ready`, and nothing is polled between those calls. Results are seen through the
 * closures' side effects and through the executor's task count and timer map. The alive-flag tests
 * reuse the same fixture, since owners live in the runtime it installs.
 */
#include "qel_base/time/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_base/task/alive_flag.h"
#include "qel_core/executor/timer.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::time {
namespace {

namespace r = qel_core::reactive;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;

// The engine thread in miniature: a runtime holding an executor and a
// manual clock.
class ComponentTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock that was set before is kept so that TearDown can put it back.
    previous_clock_ = rec::set_thread_clock(rec::ClockSetting{true, clock_});
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
  }
  // The thread's runtime pointer is cleared while `rt_` still exists; otherwise it would point at
  // a destroyed fixture member.
  void TearDown() override {
    r::set_current_runtime(nullptr);
    rec::set_thread_clock(std::move(previous_clock_));
  }
  // Takes an absolute time, not a step, and only moves the clock: a due timer still needs a
  // `run_ready` to fire.
  void advance_to(uint64_t secs) { clock_->set(rec::to_steady(rec::Instant{secs, 0})); }

  // Time starts at 10 s, so a delay of 1 s is due at 11 and one of 2 s at 12.
  std::shared_ptr<rec::ManualClock> clock_ = std::make_shared<rec::ManualClock>(rec::to_steady(rec::Instant{10, 0}));
  rec::ClockSetting previous_clock_;
  std::shared_ptr<ex::TaskExecutor> executor_ = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime rt_;
};

TEST_F(ComponentTimerTest, RunsOnceTheDelayPassed) {
  std::vector<int> ran;
  ComponentTimer timer = start_timer(*executor_, rec::Duration{1, 0}, [&] { ran.push_back(1); });
  // The first poll finds the sleep pending and enters it in the timer map, which the size check
  // below relies on.
  executor_->run_ready();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(executor_->timers()->size(), 1u);
  advance_to(11);
  executor_->run_ready();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_TRUE(timer.fired());
  EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(ComponentTimerTest, CancellingRemovesTheTaskAndItsTimerEntry) {
  std::vector<int> ran;
  std::optional<ComponentTimer> cancelled = start_timer(*executor_, rec::Duration{1, 0}, [&] { ran.push_back(1); });
  ComponentTimer kept = start_timer(*executor_, rec::Duration{2, 0}, [&] { ran.push_back(2); });
  executor_->run_ready();
  EXPECT_EQ(executor_->timers()->size(), 2u);
  cancel_timer_handle(cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(executor_->timers()->size(), 1u);
  EXPECT_EQ(executor_->task_count(), 1u);
  // 13 is past both deadlines, 11 and 12, so a missing 1 can only come from the cancellation.
  advance_to(13);
  executor_->run_ready();
  EXPECT_EQ(ran, (std::vector<int>{2}));
  // Cancelling a fired timer, or none, only releases it.
  std::optional<ComponentTimer> fired(std::move(kept));
  cancel_timer_handle(fired);
  std::optional<ComponentTimer> none;
  cancel_timer_handle(none);
}

TEST_F(ComponentTimerTest, ATimerOutlivingItsExecutorIsOnlyReleased) {
  std::optional<ComponentTimer> timer = start_timer(*executor_, rec::Duration{1, 0}, [] {});
  executor_->run_ready();
  // The runtime and the fixture each hold a reference; both must go before the handle outlives the
  // executor.
  rt_.executor.reset();
  executor_.reset();
  cancel_timer_handle(timer);
  EXPECT_FALSE(timer);
}

// A task tied to an owner: the flag and the task end with the owner.
using AliveFlagTest = ComponentTimerTest;

ex::BoxedFuture pending_forever(int& polls) {
  return ex::make_future([&polls](const ex::Waker&) {
    ++polls;
    return ex::Poll::Pending;
  });
}

TEST_F(AliveFlagTest, DisposingTheOwnerRemovesTheTaskUnpolled) {
  int polls = 0;
  uint32_t owner = r::create_owner();
  r::OwnerGuard g = r::push_owner(owner);
  qel_util::Rc<task::AliveFlag> flag = task::spawn_owned(*executor_, pending_forever(polls));
  r::pop_owner(g);
  EXPECT_TRUE(flag->alive);
  EXPECT_EQ(executor_->task_count(), 1u);
  r::dispose_node(owner);
  EXPECT_FALSE(flag->alive);
  EXPECT_EQ(executor_->task_count(), 0u);
  // The task was removed before its first poll, so this run leaves `polls` at 0.
  executor_->run_ready();
  EXPECT_EQ(polls, 0);
}

TEST_F(AliveFlagTest, TheOwnersChoiceDecidesTheTask) {
  // No owner: the cleanup is dropped unrun, the flag is cleared and the
  // task runs on.
  int polls = 0;
  qel_util::Rc<task::AliveFlag> untied = task::spawn_owned(*executor_, pending_forever(polls));
  EXPECT_FALSE(untied->alive);
  EXPECT_EQ(executor_->task_count(), 1u);
  executor_->run_ready();
  EXPECT_EQ(polls, 1);

  // The detached marker: the cleanup runs at once and takes the task.
  int detached_polls = 0;
  r::OwnerGuard g = r::push_owner(qel_core::reactive::kDetached);
  qel_util::Rc<task::AliveFlag> gone = task::spawn_owned(*executor_, pending_forever(detached_polls));
  r::pop_owner(g);
  EXPECT_FALSE(gone->alive);
  // The one task left is the untied one from the first half.
  EXPECT_EQ(executor_->task_count(), 1u);
  executor_->run_ready();
  EXPECT_EQ(detached_polls, 0);
}

TEST_F(AliveFlagTest, ACleanupRunAfterTheExecutorIsGoneOnlyClearsTheFlag) {
  auto flag = qel_util::Rc<task::AliveFlag>::make();
  std::weak_ptr<ex::TaskExecutor> gone;
  {
    auto short_lived = std::make_shared<ex::TaskExecutor>();
    gone = short_lived;
  }
  // The block's end dropped the last strong reference, so the weak pointer is expired and the id 7
  // is never matched to a task.
  r::CleanupBox cleanup = task::drop_alive_flag(gone, 7, flag);
  ASSERT_TRUE(cleanup->run());
  EXPECT_FALSE(flag->alive);
}

}  // namespace
}  // namespace qel_base::time
