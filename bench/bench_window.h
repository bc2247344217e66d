// A headless 1920 x 1080 main window on a fresh UI thread state, for the
// benchmarks that draw window frames.
#pragma once

#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace bench {

// Construction clears the thread's UI state and the window system's test state, then creates,
// sizes and shows a window around a new surface. A caller hangs views under `root()` and draws
// through `frame()`, with `make_ready()` before it to skip the wait. Both ends of its life reset
// shared state, so two instances must not overlap.
struct HeadlessWindow {
  qel_platform_windows::surface::SurfaceRef surface;
  os::window::Hwnd hwnd;

  HeadlessWindow() {
    namespace pw = qel_platform_windows;
    pw::window::reset_ui_thread_for_testing();
    os::window::testing::reset_for_testing();
    surface = pw::surface::make_surface();
    hwnd = *pw::app_window::create_main_window(surface, {.title = u"bench"});
    // SWP_NOMOVE makes the call ignore the 0, 0 position, so only the size changes.
    os::window::set_window_pos(hwnd, {}, 0, 0, 1920, 1080, os::window::SWP_NOMOVE);
    os::window::show_window(hwnd, os::window::SW_SHOW);
    surface->root_view->frame = {0, 0, 1920, 1080};
  }
  // A copy would destroy the same `hwnd` a second time.
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;
  ~HeadlessWindow() {
    (void)os::window::destroy_window(hwnd);
    // Released after the window is destroyed but before the UI thread state is reset.
    surface.reset();
    qel_platform_windows::window::reset_ui_thread_for_testing();
  }
  qel_platform_windows::view::View& root() { return *surface->root_view; }
  qel_platform_windows::render::WindowRender& render() {
    return *qel_platform_windows::app_window::window_data_of(hwnd)->render;
  }
  // Lets the chain take the next frame without waiting for a blank.
  void make_ready() {
    // Without a render target this does nothing.
    if (render().target) render().target->frame_wait->shared()->ready.store(true);
  }
  qel_platform_windows::render::FrameReport frame() {
    return qel_platform_windows::render::render_window_frame(render(), hwnd, root(), 0xFFFFFFFFu);
  }
};

}  // namespace bench
