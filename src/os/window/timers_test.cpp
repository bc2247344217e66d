/*
 * Drives timers with a manual clock, so each test states exactly at which millisecond a timer
 * falls due. The fixture's due_now drains the queue through peek_message and dispatch_message and
 * reports the WM_TIMER messages it met. The tests cover the choice of ids, late timers, clamping,
 * restarts, the timer procedure, window destruction and a thread blocked in get_message.
 */
#include "os/window/timers.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "os/testing/sleepers.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

class Timers : public WindowFixture {
 protected:
  // The WM_TIMER messages deliverable now, as (hwnd, id), dispatching them.
  std::vector<std::pair<Hwnd, uintptr_t>> due_now() {
    std::vector<std::pair<Hwnd, uintptr_t>> out;
    Msg msg;
    // The loop ends because each retrieval moves its timer a full period past the present, while
    // the manual clock stands still.
    while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER) out.emplace_back(msg.hwnd, static_cast<uintptr_t>(msg.wparam));
      dispatch_message(msg);
    }
    return out;
  }
};

TEST_F(Timers, ThreadTimerIdsAreTheLowestFreeAndReusedAfterKill) {
  EXPECT_EQ(set_timer(Hwnd{}, 0, 100, nullptr).value(), 1u);
  EXPECT_EQ(set_timer(Hwnd{}, 0, 100, nullptr).value(), 2u);
  EXPECT_EQ(set_timer(Hwnd{}, 0, 100, nullptr).value(), 3u);
  EXPECT_TRUE(kill_timer(Hwnd{}, 2));
  EXPECT_FALSE(kill_timer(Hwnd{}, 2));
  EXPECT_EQ(set_timer(Hwnd{}, 0, 100, nullptr).value(), 2u);  // reused
  EXPECT_EQ(set_timer(Hwnd{}, 3, 50, nullptr).value(), 3u);   // a live id: restarted, not a new timer
  // Ids 1 to 3 are live, so the lowest free one is 4 and the requested 77 is dropped.
  EXPECT_EQ(set_timer(Hwnd{}, 77, 50, nullptr).value(), 4u);  // not a live id: a new timer
  testing::set_monotonic_timer_ids(true);
  // Id 1 is free after this, but the monotonic counter already stands at 5, one past the highest
  // id given out.
  EXPECT_TRUE(kill_timer(Hwnd{}, 1));
  EXPECT_EQ(set_timer(Hwnd{}, 0, 100, nullptr).value(), 5u);  // the switch: never reused
}

TEST_F(Timers, ALateTimerYieldsOneMessageAndCountsItsPeriodFromRetrieval) {
  const Hwnd h = create();
  ASSERT_EQ(set_timer(h, 9, 100, nullptr).value(), 9u);
  manual_->advance(99ms);
  EXPECT_TRUE(due_now().empty());
  // Retrieval happens at 5099 ms, so the next due time is 5199: nothing at 5198, one message at
  // 5199.
  manual_->advance(5s);  // fifty periods late
  EXPECT_EQ(due_now(), (std::vector<std::pair<Hwnd, uintptr_t>>{{h, 9}}));
  EXPECT_TRUE(due_now().empty());
  manual_->advance(99ms);
  EXPECT_TRUE(due_now().empty());
  manual_->advance(1ms);
  EXPECT_EQ(due_now().size(), 1u);
}

TEST_F(Timers, ElapseIsClampedToTheMinimum) {
  struct Case {
    uint32_t elapse;
    std::chrono::milliseconds silent, due;
  };
  const Case cases[] = {{0, 9ms, 10ms}, {3, 9ms, 10ms}, {10, 9ms, 10ms}, {11, 10ms, 11ms}};
  for (const Case& c : cases) {
    // Each case expects exactly one message, so a timer left over from the case before would spoil
    // the count.
    testing::reset_for_testing();
    ASSERT_TRUE(set_timer(Hwnd{}, 0, c.elapse, nullptr).has_value());
    manual_->advance(c.silent);
    EXPECT_TRUE(due_now().empty()) << c.elapse;
    manual_->advance(c.due - c.silent);
    EXPECT_EQ(due_now().size(), 1u) << c.elapse;
  }
}

TEST_F(Timers, SettingAWindowTimerAgainRestartsItAndKillRemovesAPendingMessage) {
  const Hwnd h = create();
  ASSERT_TRUE(set_timer(h, 1, 100, nullptr).has_value());
  manual_->advance(60ms);
  ASSERT_TRUE(set_timer(h, 1, 100, nullptr).has_value());  // restarted: due at 160 ms
  // The time is now 120 ms, past the first deadline of 100, so silence shows that the restart
  // replaced it.
  manual_->advance(60ms);
  EXPECT_TRUE(due_now().empty());
  manual_->advance(40ms);
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, WM_TIMER, WM_TIMER, PM_NOREMOVE));  // pending
  // PM_NOREMOVE left the timer due, so only the kill can account for the next peek finding
  // nothing.
  EXPECT_TRUE(kill_timer(h, 1));
  EXPECT_FALSE(peek_message(msg, Hwnd{}, WM_TIMER, WM_TIMER, PM_NOREMOVE));
}

// TimerProc is a plain function pointer and can capture nothing, so the record is global.
std::vector<uintptr_t> g_fired;
void record_timer(Hwnd, uint32_t message, uintptr_t id, uint32_t) {
  if (message == WM_TIMER) g_fired.push_back(id);
}

TEST_F(Timers, DispatchCallsTheTimerProcedureOfAThreadTimer) {
  g_fired.clear();
  const uintptr_t id = set_timer(Hwnd{}, 0, 10, record_timer).value();
  manual_->advance(10ms);
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(msg.hwnd);
  EXPECT_EQ(msg.lparam, static_cast<LParam>(reinterpret_cast<uintptr_t>(&record_timer)));
  dispatch_message(msg);
  EXPECT_EQ(g_fired, (std::vector<uintptr_t>{id}));
}

TEST_F(Timers, DestroyingTheWindowKillsItsTimersAndTheFaultPointFailsSetTimer) {
  const Hwnd h = create();
  ASSERT_TRUE(set_timer(h, 1, 10, nullptr).has_value());
  ASSERT_TRUE(destroy_window(h).has_value());
  manual_->advance(1s);
  EXPECT_TRUE(due_now().empty());
  os::testing::fail_next(kFaultSetTimer, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(set_timer(Hwnd{}, 0, 10, nullptr).error().code, ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(Timers, ABlockedGetMessageWakesWhenTheManualClockReachesATimer) {
  std::promise<uint32_t> got;
  std::thread ui([this, &got] {
    (void)set_timer(Hwnd{}, 0, 50, nullptr);
    Msg msg;
    get_message(msg, Hwnd{}, 0, 0);
    got.set_value(msg.message);
    testing::reset_for_testing();
  });
  auto answer = got.get_future();
  // The clock may move only once the thread sleeps: had it advanced before set_timer ran, the
  // timer would fall due later than 50 ms.
  EXPECT_TRUE(os::testing::await_sleepers(*manual_, 1));
  manual_->advance(49ms);
  EXPECT_EQ(answer.wait_for(20ms), std::future_status::timeout);
  manual_->advance(1ms);
  EXPECT_EQ(answer.get(), WM_TIMER);
  ui.join();
}

}  // namespace
}  // namespace os::window
