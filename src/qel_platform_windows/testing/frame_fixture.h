// A fixture for frames of a headless main window: the test thread is a UI
// thread (UiFixture) with the compositor's blanks stepped by hand, and a
// shown main window whose root view is mounted by the surface's own drain
// (view updates go in through `sink`) and drawn by the window procedure.
#pragma once

#include <memory>

#include "os/clock/compositor.h"
#include "os/gfx/presentation.h"
#include "os/window/window.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::testing {

class FrameFixture : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::clock::Compositor::get().reset_for_testing();
    os::clock::Compositor::get().set_manual_for_testing(true);
    os::gfx::testing::reset_presentation();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    os::window::show_window(hwnd, os::window::SW_SHOW);
    sink = std::make_unique<surface::PlatformSink>(surface::connect_surface_events(*surface));
  }
  void TearDown() override {
    sink.reset();
    surface.reset();
    UiFixture::TearDown();
    os::clock::Compositor::get().reset_for_testing();
    os::gfx::testing::reset_presentation();
  }

  // Delivers the queued surface events as the loop would.
  void deliver() { deliver_surface_events(hwnd); }
  // The paint the window asked for, as the loop would dispatch it.
  bool paint_if_asked() { return UiFixture::paint_if_asked(hwnd); }

  surface::SurfaceRef surface;
  os::window::Hwnd hwnd;
  std::unique_ptr<surface::PlatformSink> sink;
};

}  // namespace qel_platform_windows::testing
