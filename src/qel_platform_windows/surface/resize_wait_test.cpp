#include "qel_platform_windows/surface/resize_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::surface {
namespace {

namespace se = qel_engine::surface_event;
using qel_core::messages::EngineEvent;

class ResizeWaitTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    sink.emplace(connect_surface_events(*surface));
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
    surface->error_hook = [this](std::string_view text) { applied.emplace_back(text); };
  }
  void TearDown() override {
    sink.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  void send(se::SurfaceEvent event) { sink->send(std::move(event)); }
  static se::SurfaceEvent done(qel_core::records::NodeId window, float w, float h) {
    return se::SurfaceEvent{se::ResizeDone{.window = window, .width = w, .height = h}};
  }
  static se::SurfaceEvent text(std::string t) { return se::SurfaceEvent{se::ErrorText{.text = std::move(t)}}; }
  // How long one wait for window 1 at 300 x 200 took.
  std::chrono::milliseconds wait(std::chrono::milliseconds longest = kResizeFrameWait) {
    const auto start = std::chrono::steady_clock::now();
    drain_until_frame(*surface, 1, 300, 200, longest);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  SurfaceRef surface;
  os::window::Hwnd hwnd;
  std::optional<PlatformSink> sink;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
  std::vector<std::string> applied;
};

TEST_F(ResizeWaitTest, EventsBeforeTheAwaitedFrameApplyInOrderThenTheWaitEnds) {
  send(text("other window"));
  send(done(2, 300, 200));
  send(text("other size"));
  send(done(1, 300, 201));
  send(done(1, 300, 200));
  send(text("after"));
  (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
  drain_until_frame(*surface, 1, 300, 200);
  EXPECT_EQ(applied, (std::vector<std::string>{"other window", "other size"}));
  EXPECT_FALSE(surface->waiting_for_resized_frame);
  // The event after the awaited one waits for the regular drain.
  ASSERT_TRUE(surface->event_receiver.borrow()->has_value());
  EXPECT_TRUE((*surface->event_receiver.borrow_mut())->try_recv().has_value());
}

TEST_F(ResizeWaitTest, AWaitWithoutTheFrameMarksTheEngineBehindUntilItsNextFrame) {
  EXPECT_GE(wait(), std::chrono::milliseconds(15));
  EXPECT_TRUE(surface->waiting_for_resized_frame);
  // Behind: the next resize does not wait at all, however long its wait
  // may be (a long one, so that the bound tells "no wait" from "a wait"
  // with room for a loaded machine).
  EXPECT_LT(wait(std::chrono::milliseconds(5000)), std::chrono::milliseconds(4000));
  // A frame-done report brings the waits back; a frame that comes within
  // the wait ends it early (a long wait here, so that a loaded machine's
  // late thread start cannot outrun it).
  send(done(1, 10, 10));
  drain_surface_events(*surface);
  EXPECT_FALSE(surface->waiting_for_resized_frame);
  std::thread engine_side([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    send(done(1, 300, 200));
  });
  const auto took = wait(std::chrono::milliseconds(5000));
  engine_side.join();
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  EXPECT_FALSE(surface->waiting_for_resized_frame);
}

TEST_F(ResizeWaitTest, NothingIsDrainedWithoutASizeAnEngineOrWhileDraining) {
  send(text("kept"));
  const auto nothing = [this](const char* name) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(surface->waiting_for_resized_frame);
  };
  drain_until_frame(*surface, 1, 0, 200);
  drain_until_frame(*surface, 1, 300, -1);
  nothing("no size");
  surface->draining = true;
  drain_until_frame(*surface, 1, 300, 200);
  surface->draining = false;
  nothing("a drain runs");
  auto handle = surface->engine_handle.take();
  drain_until_frame(*surface, 1, 300, 200);
  nothing("no engine");
  surface->engine_handle.replace(std::move(handle));
}

TEST_F(ResizeWaitTest, AMessageDuringTheWaitIsAnsweredByOneRepost) {
  struct Case {
    const char* name;
    bool posted_already;
    int reposts;
  };
  const Case cases[] = {{"the sender's flag is clear", false, 1}, {"the sender posted already", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
    // The message arrives while the wait applies an event.
    surface->error_hook = [this, &c](std::string_view) {
      os::window::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
      (*surface->pending_post.borrow())->store(c.posted_already);
    };
    send(text("first"));
    send(done(1, 300, 200));
    (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
    drain_until_frame(*surface, 1, 300, 200);
    EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), c.reposts);
    EXPECT_FALSE(surface->draining);
  }
}

// The page's first frame held for the main window's new size: a frame-done
// report of another window or another size keeps the hold, the size's own
// ends it with its timer; when the engine does not answer, the timer ends
// it (the page is drawn as it is); a reset drops it with its timer.
TEST_F(ResizeWaitTest, TheFirstFrameHoldEndsAtItsSizesFrameOrWhenItsTimerFires) {
  constexpr std::uint32_t kTimerMessage = 0x113;
  const std::size_t timers_before = timer::pending_for_testing();
  hold_first_frame_for_size(*surface, 300, 180);
  EXPECT_TRUE(first_frame_held(*surface));
  send(done(2, 300, 180));
  send(done(1, 300, 200));
  drain_surface_events(*surface);
  EXPECT_TRUE(first_frame_held(*surface)) << "another window's frame, or another size's";
  send(done(1, 300, 180));
  drain_surface_events(*surface);
  EXPECT_FALSE(first_frame_held(*surface)) << "the size's own frame";
  EXPECT_EQ(timer::pending_for_testing(), timers_before) << "its timer went with it";

  // No answer: the timer ends the hold. A second hold before it fired
  // takes the place of the first, with one timer.
  hold_first_frame_for_size(*surface, 300, 180);
  hold_first_frame_for_size(*surface, 300, 170);
  EXPECT_EQ(timer::pending_for_testing(), timers_before + 1);
  ASSERT_NE(surface->first_frame_timer, 0u);
  timer::thread_timer_proc({}, kTimerMessage, surface->first_frame_timer, 0);
  EXPECT_FALSE(first_frame_held(*surface)) << "the engine did not answer in time";
  EXPECT_EQ(surface->first_frame_timer, 0u);
  send(done(1, 300, 170));
  drain_surface_events(*surface);
  EXPECT_FALSE(first_frame_held(*surface)) << "the late frame finds no hold";

  hold_first_frame_for_size(*surface, 300, 180);
  drop_first_frame_hold(*surface);
  EXPECT_FALSE(first_frame_held(*surface));
  EXPECT_EQ(timer::pending_for_testing(), timers_before) << "the reset took its timer";
}

}  // namespace
}  // namespace qel_platform_windows::surface
