// A UI-thread fixture with a surface whose main window is shown, its root
// view 800 x 600, and the window's client origin on the screen.
#pragma once

#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::testing {

class ShownWindowFixture : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = shown_surface_with_window();
    main = surface->window_cell->get();
    origin = os::window::client_to_screen(main, {0, 0});
  }
  void TearDown() override {
    surface.reset();
    UiFixture::TearDown();
  }

  // A client point of the main window on the screen.
  os::window::Point at(float x, float y) const {
    return {origin.x + static_cast<std::int32_t>(x), origin.y + static_cast<std::int32_t>(y)};
  }

  surface::SurfaceRef surface;
  os::window::Hwnd main{};
  os::window::Point origin{};
};

}  // namespace qel_platform_windows::testing
