// A test fixture whose test thread is a UI thread with a fresh window
// system: the window tables, faults and this thread's set-up are reset
// before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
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

// The bit of an element event kind below 64 in a view's `event_flags.low`.
constexpr std::uint64_t handler_bit(qel_core::records::EventKind kind) {
  return std::uint64_t{1} << static_cast<unsigned>(kind);
}

// A view made under `parent` with a frame and the handlers of kinds below
// 64, entered in the surface's view table as mounting would.
view::ViewRef add_view(surface::Surface& surface, view::View& parent, view::NodeId id, view::RectF frame,
                       std::uint64_t handlers, view::ViewKind kind = view::ViewKind::Plain);

// Opens a further app window of `width` x `height` for the window element
// `id`: its element's view (under no parent, entered in the view table) is
// the window's root. Answers the view and the window's handle (null when
// it did not open).
std::pair<view::ViewRef, os::window::Hwnd> open_app_window(surface::Surface& surface, view::NodeId id, float width,
                                                          float height);

class UiFixture : public ::testing::Test {
 protected:
  UiFixture();
  ~UiFixture() override;

  void SetUp() override;
  void TearDown() override;

  static void reset();

  // Puts back what text fields leave behind: the thread timers, the
  // availability switches, the editable-text services and the input
  // contexts.
  static void reset_field_services();

  // A surface with its main window, not shown.
  surface::SurfaceRef surface_with_window();
  // A surface with its main window shown and its root view 800 x 600.
  surface::SurfaceRef shown_surface_with_window();
  // Leaves the main window's root view without a frame, as real runs leave
  // it (the core never lays out a window's root), and brings the surface's
  // window size up to the window's client area, as a resize does: what a
  // test reads the root's size from when its frame would hide the fault.
  static void leave_root_frameless(surface::Surface& surface);

  // Gives a ticker `n` vertical blanks of the manual compositor, each once
  // it waits in its flush, and after each lets it go round to its next flush
  // (so it has posted what the blank made it post). A parked ticker never
  // flushes: each wait then ends after 100 ms.
  static void step_blanks(int n);

  // Gives the surface an engine link whose engine end the test reads.
  static qel_util::Receiver<qel_core::messages::EngineEvent> link_engine(surface::Surface& surface);

  // Takes every queued `message` for `hwnd` off the queue; answers how many
  // there were.
  static int take_queued(os::window::Hwnd hwnd, uint32_t message);
  // Delivers the surface events queued for `hwnd` as the loop would: one
  // MSG_SURFACE_EVENTS for all of them.
  static void deliver_surface_events(os::window::Hwnd hwnd);
  // The paint `hwnd` asked for, dispatched as the loop would; false when it
  // asked for none. The window's frame wait is settled first.
  static bool paint_if_asked(os::window::Hwnd hwnd);
  // Settles the frame wait of an app window's target. A blank that frees
  // the chain while the window waits for it on the wait thread is answered
  // there: the wait takes the chain's frame-latency object, then its
  // callback marks the frame ready and posts MSG_FRAME_READY. A paint
  // between the two finds the chain neither free nor ready, and its frame
  // comes only with that message, which a test that paints once right
  // after a blank never dispatches. The wait is taken back (after its
  // callback, if that has begun), so the next paint finds the frame ready
  // when a blank freed the chain and waits again when none did.
  static void settle_frame_wait(os::window::Hwnd hwnd);

 private:
  std::vector<os::window::Hwnd> windows_;
};

}  // namespace qel_platform_windows::testing
