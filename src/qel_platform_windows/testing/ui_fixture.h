// A test fixture whose test thread is a UI thread with a fresh window
// system: the window tables, faults and this thread's set-up are reset
// before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "os/clock/compositor.h"
#include "os/testing/fault.h"
#include "os/window/testing.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::testing {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    // Destroyed with their messages, so that their records are freed.
    for (os::window::Hwnd hwnd : windows_) {
      if (os::window::is_window(hwnd)) (void)os::window::destroy_window(hwnd);
    }
    windows_.clear();
    reset();
  }

  static void reset() {
    os::testing::clear_faults();
    window::reset_ui_thread_for_testing();
    os::window::testing::reset_for_testing();
  }

  // A surface with its main window, not shown.
  surface::SurfaceRef surface_with_window() {
    auto surface = surface::make_surface();
    auto window = app_window::create_main_window(surface, {.title = u"test"});
    EXPECT_TRUE(window.has_value());
    if (window) windows_.push_back(*window);
    return surface;
  }

  // Gives a ticker `n` vertical blanks of the manual compositor, each once
  // it waits in its flush, and after each lets it go round to its next flush
  // (so it has posted what the blank made it post). A parked ticker never
  // flushes: each wait then ends after 100 ms.
  static void step_blanks(int n) {
    using namespace std::chrono_literals;
    auto& compositor = os::clock::Compositor::get();
    const auto wait_for = [&](bool flushing) {
      const auto deadline = std::chrono::steady_clock::now() + 100ms;
      while ((compositor.flush_waiters_for_testing() != 0) != flushing &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    };
    for (int i = 0; i < n; ++i) {
      wait_for(true);
      compositor.step_for_testing();
      wait_for(false);
      wait_for(true);
    }
  }

  // Takes every queued `message` for `hwnd` off the queue; answers how many
  // there were.
  static int take_queued(os::window::Hwnd hwnd, uint32_t message) {
    int count = 0;
    os::window::Msg msg{};
    while (os::window::peek_message(msg, hwnd, message, message, 1)) ++count;
    return count;
  }

 private:
  std::vector<os::window::Hwnd> windows_;
};

}  // namespace qel_platform_windows::testing
