#include "qel_platform_windows/shell/pass_through.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/window/input.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::shell {
namespace {

namespace w = os::window;

// The window beneath: it records the presses that reach it.
std::vector<w::Hwnd> g_pressed;
w::LResult beneath_proc(w::Hwnd hwnd, std::uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_LBUTTONDOWN) g_pressed.push_back(hwnd);
  // It stays behind the window under test.
  if (message == w::WM_MOUSEACTIVATE) return w::MA_NOACTIVATE;
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

class PassThroughTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    g_pressed.clear();
    ASSERT_TRUE(w::register_class(w::WindowClass{u"Beneath", 0, beneath_proc}).has_value());
    auto made = w::create_window({.class_name = u"Beneath", .style = w::WS_POPUP | w::WS_VISIBLE, .x = 0, .y = 0,
                                  .width = 1000, .height = 800});
    ASSERT_TRUE(made);
    beneath = *made;
    surface = surface_with_window();
    main = surface->window_cell->get();
    // A box-none window is layered, so that its transparent style lets
    // the mouse through.
    w::set_window_long(main, w::GWL_EXSTYLE, w::get_window_long(main, w::GWL_EXSTYLE) | w::WS_EX_LAYERED);
    w::show_window(main, w::SW_SHOW);
    surface->root_view->frame = {0, 0, 800, 600};
    testing::add_view(*surface, *surface->root_view, 5, {100, 100, 100, 100}, 0);
    origin = w::client_to_screen(main, {0, 0});
  }
  void TearDown() override {
    surface.reset();
    (void)w::destroy_window(beneath);
    UiFixture::TearDown();
  }
  bool transparent() const {
    return (static_cast<std::uint32_t>(w::get_window_long(main, w::GWL_EXSTYLE)) & w::WS_EX_TRANSPARENT) != 0;
  }
  w::Point at(std::int32_t x, std::int32_t y) const { return {origin.x + x, origin.y + y}; }

  surface::SurfaceRef surface;
  w::Hwnd main{};
  w::Hwnd beneath{};
  w::Point origin{};
  w::testing::Injector in;
};

TEST_F(PassThroughTest, AClickOverTheEmptyRootReachesTheWindowBeneathAndOneOverAViewStays) {
  in.move(at(20, 20));
  w::testing::pump_until_idle();
  register_pass_through(surface, main, 1);
  EXPECT_EQ(pass_through_count(), 1u);
  EXPECT_TRUE(transparent());
  in.click(at(20, 20));
  w::testing::pump_until_idle();
  EXPECT_EQ(g_pressed, std::vector<w::Hwnd>{beneath});

  g_pressed.clear();
  in.move(at(150, 150));
  update_pass_through();
  EXPECT_FALSE(transparent());
  in.click(at(150, 150));
  w::testing::pump_until_idle();
  EXPECT_TRUE(g_pressed.empty()) << "the window took the click over its view";
}

TEST_F(PassThroughTest, AHeldButtonKeepsTheWindowUntilItIsReleased) {
  in.move(at(150, 150));
  register_pass_through(surface, main, 1);
  ASSERT_FALSE(transparent());
  in.button_down();
  in.move(at(20, 20));
  update_pass_through();
  EXPECT_FALSE(transparent()) << "a drag keeps its window";
  in.button_up();
  w::testing::pump_until_idle();
  update_pass_through();
  EXPECT_TRUE(transparent());
}

TEST_F(PassThroughTest, AViewMovingUnderAStillCursorChangesTheStyleOnceTheGenerationIsRaised) {
  in.move(at(150, 150));
  register_pass_through(surface, main, 1);
  ASSERT_FALSE(transparent());
  surface->mount_table.borrow()->views.at(5)->frame = {300, 300, 100, 100};
  update_pass_through();
  EXPECT_FALSE(transparent()) << "the same cursor and generation are not tested again";
  raise_pass_through_generation();
  update_pass_through();
  EXPECT_TRUE(transparent());
}

TEST_F(PassThroughTest, TheTimerRunsOnlyWhileARegisteredWindowIsOnScreen) {
  register_pass_through(surface, main, 1);
  EXPECT_TRUE(pass_through_timer_running());
  w::show_window(main, w::SW_HIDE);
  refresh_pass_through_timer();
  EXPECT_FALSE(pass_through_timer_running());
  w::show_window(main, w::SW_SHOW);
  refresh_pass_through_timer();
  EXPECT_TRUE(pass_through_timer_running());
  unregister_pass_through(main);
  EXPECT_EQ(pass_through_count(), 0u);
  EXPECT_FALSE(pass_through_timer_running());
}

}  // namespace
}  // namespace qel_platform_windows::shell
