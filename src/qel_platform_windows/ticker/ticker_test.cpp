/*
 * Drives a real ticker thread with blanks stepped by hand and counts the MSG_TICK messages that
 * reach the window's queue. The test body plays the UI thread: it takes the messages and clears
 * `pending` itself. The cases cover a busy UI thread, an inactive ticker, waking a parked one and
 * the loss of the window.
 */
#include "qel_platform_windows/ticker/ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/clock/compositor.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::ticker {
namespace {

using namespace std::chrono_literals;
using window::MSG_TICK;

class TickerTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::clock::Compositor::get().set_manual_for_testing(true);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
  }
  void TearDown() override {
    // Blanks keep coming while the ticker is stopped, so a ticker waiting in
    // its flush gets out.
    os::clock::Compositor::get().set_manual_for_testing(false);
    // Assigning an empty handle stops and joins the thread while its window's surface still
    // exists.
    handle = TickerHandle();
    surface.reset();
    UiFixture::TearDown();
  }

  static void blanks(int n) { step_blanks(n); }

  surface::SurfaceRef surface;
  os::window::Hwnd hwnd;
  TickerHandle handle;
};

TEST_F(TickerTest, BlanksWhileTheUiThreadIsBusyLeaveOneTick) {
  handle = TickerHandle::spawn(hwnd);
  blanks(4);
  EXPECT_EQ(take_queued(hwnd, MSG_TICK), 1);
  EXPECT_EQ(handle.shared()->pending.load(), 1);
  // The UI thread took the tick: the next blank posts the next one.
  handle.shared()->pending.store(0);
  // Nothing clears `pending` between these two blanks, so the ticker's exchange lets a single post
  // through.
  blanks(2);
  EXPECT_EQ(take_queued(hwnd, MSG_TICK), 1);
}

TEST_F(TickerTest, AnInactiveTickerPostsNothingAndStopsAtOnce) {
  handle = TickerHandle::spawn(hwnd, false);
  blanks(3);
  EXPECT_EQ(take_queued(hwnd, MSG_TICK), 0);
  const auto begun = std::chrono::steady_clock::now();
  stop_ticker(handle);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 50ms);
  EXPECT_FALSE(handle.alive());
}

TEST_F(TickerTest, ActivatingAParkedTickerPostsAtTheNextBlank) {
  handle = TickerHandle::spawn(hwnd, false);
  // `active` has to be set before the unpark: in the other order the ticker could use up the
  // token, still read 0 and park again with nothing left to wake it.
  handle.shared()->active.store(1);
  handle.shared()->unpark();
  blanks(2);
  EXPECT_EQ(take_queued(hwnd, MSG_TICK), 1);
}

TEST_F(TickerTest, TheTickerEndsWhenItsWindowIsGone) {
  handle = TickerHandle::spawn(hwnd);
  ASSERT_TRUE(os::window::destroy_window(hwnd).has_value());
  // The count bounds the wait, so a ticker that never ends fails the test instead of hanging it.
  for (int i = 0; i < 100 && handle.alive(); ++i) blanks(1);
  EXPECT_FALSE(handle.alive());
}

}  // namespace
}  // namespace qel_platform_windows::ticker
