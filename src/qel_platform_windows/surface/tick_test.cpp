/*
 * Checks the frame pacing without a display's timing: blanks are stepped by hand, queued MSG_TICK
 * messages are counted, and the surface's engine handle is a channel whose frame-tick events the
 * tests count. Some tests go the whole way from an engine request through the message loop to the
 * handler, others call the tick and wake-timer functions directly. Deadlines are times on the
 * surface's own clock, so they are built from `surface_now`. Surface, timers and clock mode are
 * set up afresh for each test.
 */
#include "os/window/timers.h"
#include "qel_platform_windows/surface/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/clock/compositor.h"
#include "os/testing/fault.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/testing/view_batch.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

using namespace std::chrono_literals;
using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;

class TickTest : public testing::UiFixture {
 protected:
  // The timers are cleared and the clock made manual before the surface exists, so nothing it
  // starts can run on real blanks or meet a timer from an earlier test.
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    os::clock::Compositor::get().set_manual_for_testing(true);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  void TearDown() override {
    os::clock::Compositor::get().set_manual_for_testing(false);
    surface.reset();
    timer::reset_for_testing();
    UiFixture::TearDown();
  }

  static void blanks(int n) { step_blanks(n); }

  // Empties the channel, so each call counts the ticks sent since the call before; events with
  // other tags are dropped.
  int frame_ticks_sent() {
    int n = 0;
    while (auto event = engine->try_recv()) n += event->tag() == EngineEventTag::FrameTick ? 1 : 0;
    return n;
  }

  // A frame callback that asks for a frame at `at`.
  void ask_for_frame_at(double at) {
    // The entry starts with flag 1 and its deadline, the state that an answer of keep 2 leaves
    // behind, so `schedule_wake_timer` finds the deadline before the callback has run once.
    surface->frame_callbacks.borrow_mut()->push_back(
        FrameCallback{.call = [at](double) { return FrameAnswer{.keep = 2, .value = at}; }, .flag = 1, .value = at});
  }

  SurfaceRef surface;
  os::window::Hwnd hwnd;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
};

TEST_F(TickTest, TheFirstFrameThroughTheLoopTicksOnceAndThenTheTickerParks) {
  os::window::show_window(hwnd, os::window::SW_SHOWNOACTIVATE);
  PlatformSink sink(connect_surface_events(*surface));
  std::thread engine_thread([&] {
    sink.submit_view_ops(testing::box_with_text());
    sink.request_frame();
  });
  // Joining before the pump works because neither sink call waits for the UI thread, which is
  // blocked here.
  engine_thread.join();
  ASSERT_TRUE(run_loop::pump_until([&] { return surface->ticker.alive(); }, 1s));
  {
    auto state = surface->mount_table.borrow();
    ASSERT_TRUE(state->views.contains(3));
    EXPECT_EQ(state->views.at(2)->frame, (qel_core::records::RectF{10, 20, 200, 100}));
  }
  // Three blanks still leave one message: while a tick is pending, the ticker posts no other. The
  // handler is then run by a direct send.
  blanks(3);
  EXPECT_EQ(take_queued(hwnd, window::MSG_TICK), 1);
  os::window::send_message(hwnd, window::MSG_TICK, 0, 0);
  EXPECT_EQ(frame_ticks_sent(), 1);
  // Nothing is pending any more: the ticker parks and posts no more ticks.
  const auto& shared = surface->ticker.shared();
  EXPECT_EQ(shared->active.load(), 0);
  EXPECT_EQ(shared->pending.load(), 0);
  blanks(3);
  EXPECT_EQ(take_queued(hwnd, window::MSG_TICK), 0);
  EXPECT_EQ(frame_ticks_sent(), 0);
}

TEST_F(TickTest, WhileSomethingIsPendingATickLetsTheNextOneThrough) {
  os::window::show_window(hwnd, os::window::SW_SHOWNOACTIVATE);
  // Statistics count as pending work for as long as they are on, so the handler leaves the ticker
  // active instead of parking it.
  surface->frame_stats.replace(std::make_shared<qel_engine::perf::PerfStats>());
  ensure_ticker(*surface);
  ASSERT_TRUE(surface->ticker.alive());
  blanks(3);
  EXPECT_EQ(take_queued(hwnd, window::MSG_TICK), 1);
  os::window::send_message(hwnd, window::MSG_TICK, 0, 0);
  EXPECT_EQ(surface->ticker.shared()->active.load(), 1);
  blanks(2);
  EXPECT_EQ(take_queued(hwnd, window::MSG_TICK), 1);
}

TEST_F(TickTest, AHiddenOrMinimisedWindowStartsNoTicker) {
  struct Case {
    const char* name;
    int show;
  };
  // The frame request is real pending work in both cases, so it is the window's state alone that
  // keeps the ticker from starting.
  for (const Case c : {Case{"hidden", os::window::SW_HIDE}, Case{"minimised", os::window::SW_MINIMIZE}}) {
    SCOPED_TRACE(c.name);
    os::window::show_window(hwnd, c.show);
    surface->frame_requested = true;
    EXPECT_FALSE(can_tick(*surface));
    ensure_ticker(*surface);
    EXPECT_FALSE(surface->ticker.alive());
  }
}

TEST_F(TickTest, WakeDelaysCarryTheMarginAndStayInRange) {
  struct Case {
    double deadline, now;
    uint32_t ms;
  };
  const double sixty_days = 60.0 * 24 * 3600;
  // The cases in turn: 1.0 + 0.05 - 1.0 gives 50 ms; 0.5 + 0.05 - 1.0 is negative and becomes 0;
  // 1.0 + 0.05 - 0.9995 gives 50.5 ms, rounded up to 51; sixty days are about 5.18 billion ms,
  // more than 32 bits hold, so the longest delay is taken.
  const Case cases[] = {
      {1.0, 1.0, 50},
      {0.5, 1.0, 0},
      {1.0, 0.9995, 51},
      {sixty_days, 0.0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(wake_delay_ms(c.deadline, c.now), c.ms) << c.deadline << " at " << c.now;
}

TEST_F(TickTest, AnEarlierDeadlineReschedulesAndTheStaleTimerOnlySchedulesAgain) {
  const double now = surface_now(*surface);
  ask_for_frame_at(now + 2.0);
  schedule_wake_timer(*surface);
  EXPECT_EQ(surface->wake_deadline, now + 2.0);
  ask_for_frame_at(now + 1.0);
  schedule_wake_timer(*surface);
  EXPECT_EQ(surface->wake_deadline, now + 1.0);
  // The timer for the later deadline is not cancelled when the earlier one is scheduled, so both
  // are outstanding until the stale one fires and finds itself outdated.
  EXPECT_EQ(timer::pending_for_testing(), 2u);
  // A later deadline keeps the outstanding timer.
  ask_for_frame_at(now + 3.0);
  schedule_wake_timer(*surface);
  EXPECT_EQ(timer::pending_for_testing(), 2u);

  // The stale one fires: no frame, the live timer stays.
  const double last_tick = surface->last_tick_time;
  // Fired by hand with the first deadline, now + 2.0, while the scheduled one is now + 1.0: the
  // mismatch is what marks it as stale.
  wake_timer_fired(hwnd, now + 2.0);
  EXPECT_EQ(surface->last_tick_time, last_tick);
  EXPECT_TRUE(surface->wake_scheduled);
  EXPECT_EQ(surface->wake_deadline, now + 1.0);
}

TEST_F(TickTest, TheLiveWakeTimerRunsAFrameTick) {
  surface->frame_requested = true;
  // A deadline of now comes due about 50 ms later because of the margin, well inside the two
  // seconds the pump allows.
  ask_for_frame_at(surface_now(*surface));
  schedule_wake_timer(*surface);
  ASSERT_TRUE(surface->wake_scheduled);
  ASSERT_TRUE(run_loop::pump_until([&] { return surface->last_tick_time > 0; }, 2s));
  EXPECT_EQ(frame_ticks_sent(), 1);
}

TEST_F(TickTest, AfterAFailedSetTimerTheNextRequestSchedules) {
  qel_testing::CapturingLogger logger;
  ask_for_frame_at(surface_now(*surface) + 1.0);
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  schedule_wake_timer(*surface);
  EXPECT_EQ(logger.lines, std::vector<std::string>{"WARN qel::input: SetTimer failed"});
  // Had the flag been set in spite of the failure, the next call would take a timer to be
  // outstanding and no wake would ever come.
  EXPECT_FALSE(surface->wake_scheduled);
  schedule_wake_timer(*surface);
  EXPECT_TRUE(surface->wake_scheduled);
  EXPECT_EQ(timer::pending_for_testing(), 1u);
}

TEST_F(TickTest, FrameCallbacksAreDroppedOrKeptAsTheyAnswer) {
  std::vector<int> calls;
  {
    // The borrow must end before the tick, which needs the list itself.
    auto callbacks = surface->frame_callbacks.borrow_mut();
    callbacks->push_back({.call = [&](double) {
                            calls.push_back(0);
                            return FrameAnswer{.keep = 0};
                          }});
    callbacks->push_back({.call =
                              [&](double) {
                                calls.push_back(1);
                                return FrameAnswer{.keep = 1, .value = 4};
                              },
                          .flag = 1});
    // Borrowing the list mutably from inside a callback works only because the tick holds no
    // borrow of it while the callbacks run.
    callbacks->push_back({.call = [this, &calls](double) {
                            calls.push_back(2);
                            // Added during the run: comes after the kept ones.
                            surface->frame_callbacks.borrow_mut()->push_back(
                                {.call = [&calls](double) {
                                  calls.push_back(3);
                                  return FrameAnswer{.keep = 1};
                                }});
                            return FrameAnswer{.keep = 2, .value = 7};
                          }});
  }
  on_frame_tick(*surface, true);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
  {
    auto callbacks = surface->frame_callbacks.borrow();
    ASSERT_EQ(callbacks->size(), 3u);
    // The second callback began with flag 1; its answer of keep 1 clears the deadline, and the 4
    // it returned does not matter.
    EXPECT_EQ((*callbacks)[0].flag, 0);
    EXPECT_EQ((*callbacks)[1].flag, 1);
    EXPECT_EQ((*callbacks)[1].value, 7);
  }
  calls.clear();
  on_frame_tick(*surface, true);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST_F(TickTest, AFrameTickWhileTheViewTreeIsInUseDoesNothing) {
  surface->frame_requested = true;
  {
    auto in_use = surface->mount_table.borrow_mut();
    on_frame_tick(*surface, true);
  }
  // The request outlives the skipped tick, so the next one can still tell the engine; clearing it
  // early would leave the engine waiting for its frame.
  EXPECT_TRUE(surface->frame_requested);
  EXPECT_EQ(frame_ticks_sent(), 0);
  on_frame_tick(*surface, true);
  EXPECT_EQ(frame_ticks_sent(), 1);
}

}  // namespace
}  // namespace qel_platform_windows::surface
