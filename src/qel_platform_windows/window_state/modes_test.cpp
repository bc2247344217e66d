/*
 * Checks, against a window the fixture shows, that a requested mode is remembered and later
 * forgotten, and when full screen may be toggled. SetUp makes the surface and takes its window
 * handle, which both tests drive with plain window calls between the checks.
 */
#include "qel_platform_windows/window_state/modes.h"

#include <gtest/gtest.h>

#include <optional>

#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::window_state {
namespace {

namespace w = os::window;

class ModesTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = shown_surface_with_window();
    main = surface->window_cell->get();
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of the order in SetUp.
    surface.reset();
    UiFixture::TearDown();
  }
  surface::SurfaceRef surface;
  w::Hwnd main{};
};

TEST_F(ModesTest, ARequestIsRememberedUntilAskedForTheModeTheWindowHas) {
  struct Step {
    const char* name;
    WindowMode ask;
    bool maximise_first;  // the window is maximised before the request
    bool noted;
    std::optional<WindowMode> remembered;
  };
  // The rows share one window and run in order. Row two leaves Maximized remembered, so row three
  // has nothing new to note; row four maximises the window first, so the same request now clears
  // the memory.
  const Step steps[] = {
      {"the mode it has, none remembered", WindowMode::Normal, false, false, std::nullopt},
      {"another mode", WindowMode::Maximized, false, true, WindowMode::Maximized},
      {"the remembered mode again, not yet taken", WindowMode::Maximized, false, false, WindowMode::Maximized},
      {"the mode it has now, one remembered", WindowMode::Maximized, true, true, std::nullopt},
      {"the same once more", WindowMode::Maximized, false, false, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.maximise_first) (void)w::show_window(main, w::SW_MAXIMIZE);
    EXPECT_EQ(note_requested_mode(main, step.ask), step.noted);
    EXPECT_EQ(requested_mode(main), step.remembered);
  }
}

TEST_F(ModesTest, FullScreenMayBeToggledOnlyOnAnEnabledVisibleResizableOwnWindow) {
  EXPECT_TRUE(can_toggle_full_screen(main));
  EXPECT_FALSE(can_toggle_full_screen(w::Hwnd{}));
  (void)w::enable_window(main, false);
  EXPECT_FALSE(can_toggle_full_screen(main));
  (void)w::enable_window(main, true);
  const auto style = static_cast<uint32_t>(w::get_window_long(main, w::GWL_STYLE));
  (void)w::set_window_long(main, w::GWL_STYLE, style & ~w::WS_MAXIMIZEBOX);
  EXPECT_FALSE(can_toggle_full_screen(main));
  // Called while WS_MAXIMIZEBOX is still missing, so the next check can pass only if
  // toggle_full_screen enters full screen without asking can_toggle_full_screen.
  toggle_full_screen(main);
  EXPECT_TRUE(can_toggle_full_screen(main)) << "a full-screen window may always leave";
  // Leaves full screen before the style is put back, so that the minimised case below starts from
  // an ordinary window.
  toggle_full_screen(main);
  (void)w::set_window_long(main, w::GWL_STYLE, style);
  (void)w::show_window(main, w::SW_MINIMIZE);
  EXPECT_FALSE(can_toggle_full_screen(main));
}

}  // namespace
}  // namespace qel_platform_windows::window_state
