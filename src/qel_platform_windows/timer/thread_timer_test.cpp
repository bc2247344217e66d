/*
 * Checks that a one-shot timer's closure runs at most once and is destroyed when its timer is
 * cancelled, refused or replaced under a reused id. Real timers fire through a pumped message
 * loop, and some cases call the timer procedure directly. Shared pointers captured by the closures
 * show by their use count when a closure is gone.
 */
#include "os/window/timers.h"
#include "qel_platform_windows/timer/thread_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "os/testing/fault.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::timer {
namespace {

using namespace std::chrono_literals;

class ThreadTimerTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The closure table belongs to the thread, not to the fixture, so entries left by an earlier
    // test would upset the pending counts.
    reset_for_testing();
  }
  void TearDown() override {
    reset_for_testing();
    UiFixture::TearDown();
  }
};

TEST_F(ThreadTimerTest, ATimerRunsItsClosureOnce) {
  int runs = 0;
  ASSERT_TRUE(start(0, [&] { ++runs; }).has_value());
  EXPECT_EQ(pending_for_testing(), 1u);
  ASSERT_TRUE(run_loop::pump_until([&] { return runs > 0; }, 1s));
  // Pumps on for 50 ms after the first run, so that a timer still beating would show up as a
  // second one.
  run_loop::pump_until([] { return false; }, 50ms);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(pending_for_testing(), 0u);
}

TEST_F(ThreadTimerTest, AReusedIdDropsTheStaleClosureUnrun) {
  auto stale_state = std::make_shared<int>(0);
  bool stale_ran = false;
  auto first = start(0, [stale_state, &stale_ran] { stale_ran = true; });
  ASSERT_TRUE(first.has_value());
  // Killed elsewhere: its closure stays behind until the id comes back.
  ASSERT_TRUE(os::window::kill_timer({}, *first));
  int runs = 0;
  auto second = start(0, [&] { ++runs; });
  ASSERT_TRUE(second.has_value());
  // The case rests on the system handing the killed id out again; with a different id the stale
  // closure would rightly stay in the table.
  ASSERT_EQ(*second, *first);
  // Back to 1 before any message is pumped: `start` itself dropped the old closure, whose copy had
  // made the count 2.
  EXPECT_EQ(stale_state.use_count(), 1);
  ASSERT_TRUE(run_loop::pump_until([&] { return runs > 0; }, 1s));
  EXPECT_FALSE(stale_ran);
  EXPECT_EQ(pending_for_testing(), 0u);
}

TEST_F(ThreadTimerTest, ATimerThatCannotBeSetDropsItsClosure) {
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  auto state = std::make_shared<int>(0);
  EXPECT_FALSE(start(0, [state] {}).has_value());
  EXPECT_EQ(state.use_count(), 1);
  EXPECT_EQ(pending_for_testing(), 0u);
}

// A cancelled timer's closure is dropped unrun, even when its WM_TIMER was
// already queued; a closure may start a new timer from inside its run.
TEST_F(ThreadTimerTest, CancelledTimersNeverRunAndClosuresMayStartTimers) {
  auto state = std::make_shared<int>(0);
  bool ran = false;
  auto id = start(0, [state, &ran] { ran = true; });
  ASSERT_TRUE(id.has_value());
  cancel(*id);
  EXPECT_EQ(state.use_count(), 1) << "dropped at once";
  // `cancel` has already emptied the entry, so the procedure finds no closure to run.
  thread_timer_proc({}, 0x113, *id, 0);  // the raced WM_TIMER
  run_loop::pump_until([] { return false; }, 30ms);
  EXPECT_FALSE(ran);
  cancel(*id);  // twice is no matter

  int second = 0;
  // The inner `start` writes to the table while the outer closure runs. This works because the
  // procedure has moved that closure out and ended its borrow before calling it.
  ASSERT_TRUE(start(0, [&] { ASSERT_TRUE(start(0, [&] { ++second; }).has_value()); }).has_value());
  ASSERT_TRUE(run_loop::pump_until([&] { return second > 0; }, 1s));
  EXPECT_EQ(pending_for_testing(), 0u);
}

TEST_F(ThreadTimerTest, AnUnknownIdRunsNothing) {
  thread_timer_proc({}, 0x113, 12345, 0);
  EXPECT_EQ(pending_for_testing(), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::timer
