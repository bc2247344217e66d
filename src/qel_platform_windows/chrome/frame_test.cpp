/*
 * Checks the frame rules as tables of plain values, then on real windows whose DWM calls are
 * recorded. The window tests pretend a Windows build, apply a frame or change the window's size,
 * and compare the recorded attributes, in order, with what the rules give. Records and counters
 * pile up, so each step that needs a clean start resets them first.
 */
#include "qel_platform_windows/chrome/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/env/env.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::chrome {
namespace {

namespace w = os::window;
namespace dwm = os::window::dwm;
using shell::ResolvedAttributes;
using shell::WindowBackdrop;

// Leaves the title bar and backdrop at their defaults, so only the three flags decide the outcome.
ResolvedAttributes attributes(bool frameless, bool transparent, bool shadow) {
  ResolvedAttributes a;
  a.frameless = frameless;
  a.transparent = transparent;
  a.shadow = shadow;
  return a;
}

// The window's DWM attributes as recorded, in the order they were set.
std::vector<std::pair<uint32_t, uint32_t>> recorded_for(w::Hwnd hwnd) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const dwm::AttributeRecord& r : dwm::recorded_attributes_for_testing()) {
    // Skips other windows and values that are not four bytes, which the copy below could not take.
    if (r.hwnd != hwnd || r.value.size() != 4) continue;
    uint32_t v = 0;
    std::memcpy(&v, r.value.data(), sizeof v);
    out.emplace_back(r.attribute, v);
  }
  return out;
}

// The margin is 1 in one row only: frameless, with a shadow, neither transparent nor zoomed.
// Taking away any of these conditions gives 0.
TEST(FrameValuesTest, FramelessTransparentShadowAndZoomGivePolicyCornersAndMargins) {
  struct Case {
    bool frameless, transparent, shadow, zoomed;
    uint32_t policy, corners;
    int32_t margin;
  };
  const Case cases[] = {
      {true, false, true, false, DWMNCRP_USEWINDOWSTYLE, DWMWCP_DEFAULT, 1},  // the system shadow
      {true, false, true, true, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},      // maximised
      {true, false, false, false, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},    // no shadow
      {false, true, true, false, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},     // transparent
      {false, true, false, false, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},
      {true, true, true, false, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},
      {false, false, true, false, DWMNCRP_USEWINDOWSTYLE, DWMWCP_DEFAULT, 0},  // framed
      {false, false, true, true, DWMNCRP_DISABLED, DWMWCP_DONOTROUND, 0},      // framed, zoom-following
  };
  for (const Case& c : cases) {
    // The build only affects the backdrop type, which this test does not look at.
    const FrameValues v = frame_values(attributes(c.frameless, c.transparent, c.shadow), c.zoomed, 22631);
    SCOPED_TRACE(::testing::Message() << c.frameless << c.transparent << c.shadow << c.zoomed);
    EXPECT_EQ(v.rendering_policy, c.policy);
    EXPECT_EQ(v.corner_preference, c.corners);
    EXPECT_EQ(v.margins, (dwm::Margins{c.margin, c.margin, c.margin, c.margin}));
  }
}

// 22621 is the first build with backdrops, so it tests the edge itself; 22000 stands for the
// builds below it.
TEST(FrameValuesTest, BackdropsNeedBuild22621) {
  struct Case {
    WindowBackdrop backdrop;
    uint32_t on_22621, on_22000;
  };
  const Case cases[] = {{WindowBackdrop::None, DWMSBT_NONE, DWMSBT_NONE},
                        {WindowBackdrop::Window, DWMSBT_MAINWINDOW, DWMSBT_NONE},
                        {WindowBackdrop::Sidebar, DWMSBT_TABBEDWINDOW, DWMSBT_NONE},
                        {WindowBackdrop::Popover, DWMSBT_TRANSIENTWINDOW, DWMSBT_NONE},
                        {WindowBackdrop::Hud, DWMSBT_TRANSIENTWINDOW, DWMSBT_NONE}};
  for (const Case& c : cases) {
    EXPECT_EQ(backdrop_type(c.backdrop, 22621), c.on_22621);
    EXPECT_EQ(backdrop_type(c.backdrop, 22000), c.on_22000);
  }
  // A framed window with a hidden title bar and a backdrop follows the
  // zoom only where backdrops exist.
  ResolvedAttributes sidebar;
  sidebar.title_bar.style = qel_core::style::kTitleBarHidden;
  sidebar.backdrop = WindowBackdrop::Sidebar;
  EXPECT_TRUE(follows_zoom(sidebar, 22621));
  EXPECT_FALSE(follows_zoom(sidebar, 22000));
  // With the default title bar the same backdrop no longer makes the frame follow the zoom, so
  // both conditions are needed.
  sidebar.title_bar.style = qel_core::style::kTitleBarDefault;
  EXPECT_FALSE(follows_zoom(sidebar, 22621));
  // A frameless window follows the zoom on older builds too, as its rule does not ask for the
  // build.
  EXPECT_TRUE(follows_zoom(attributes(true, false, true), 22000));
}

class FrameTest : public testing::UiFixture {
 protected:
  void TearDown() override {
    // Takes back the pretended version, which would otherwise still hold for the tests that run
    // later.
    os::env::set_os_version_for_testing(std::nullopt);
    UiFixture::TearDown();
  }
};

// The window is maximised throughout. What differs between the two halves is the build, and with
// it whether the frame follows the zoom at all.
TEST_F(FrameTest, ApplyFrameSetsTheFourValuesInOrderAndKeepsTheZoomState) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  ResolvedAttributes a;
  a.title_bar.style = qel_core::style::kTitleBarHidden;
  a.backdrop = WindowBackdrop::Sidebar;
  (void)w::show_window(hwnd, w::SW_SHOWMAXIMIZED);
  os::env::set_os_version_for_testing(os::env::pack_os_version(22621, 10));
  // The attributes are handed in directly and need not match those kept in the window's data.
  apply_frame(hwnd, a);
  EXPECT_EQ(recorded_for(hwnd),
            (std::vector<std::pair<uint32_t, uint32_t>>{{dwm::DWMWA_SYSTEMBACKDROP_TYPE, DWMSBT_TABBEDWINDOW},
                                                       {dwm::DWMWA_NCRENDERING_POLICY, DWMNCRP_DISABLED},
                                                       {dwm::DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_DONOTROUND}}));
  // The margins are all 0, because a framed window gets no extension even when its backdrop is
  // drawn.
  EXPECT_EQ(dwm::recorded_frame_extensions_for_testing().back(), (dwm::FrameRecord{hwnd, {}}));
  EXPECT_TRUE(app_window::window_data_of(hwnd)->frame_zoomed);

  // On build 22000 the backdrop attribute does not exist and the frame
  // does not follow the zoom.
  dwm::testing::reset();
  // The records were emptied just before, so the lists below hold only what this second call sets.
  os::env::set_os_version_for_testing(os::env::pack_os_version(22000, 10));
  apply_frame(hwnd, a);
  // The backdrop is missing from the list because setting it fails on this build; the policy and
  // the corners are set all the same.
  EXPECT_EQ(recorded_for(hwnd), (std::vector<std::pair<uint32_t, uint32_t>>{
                                    {dwm::DWMWA_NCRENDERING_POLICY, DWMNCRP_USEWINDOWSTYLE},
                                    {dwm::DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_DEFAULT}}));
  // The window is still maximised, but false is kept, as its frame does not follow the zoom here.
  EXPECT_FALSE(app_window::window_data_of(hwnd)->frame_zoomed);
}

// A plain window that counts the position changes it is sent.
int frame_test_position_changes = 0;
// Windows sends this message for a set_window_pos call, also one that only asks for a frame
// change, so the counter shows whether the frame was redrawn.
w::LResult frame_test_proc(w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_WINDOWPOSCHANGING) ++frame_test_position_changes;
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(FrameTest, TheDarkTitleBarRedrawsTheFrameOfAVisibleWindowOnlyWhenItChanged) {
  ASSERT_TRUE(w::register_class({u"FrameTestWindow", 0, frame_test_proc}));
  const w::Hwnd hwnd =
      w::create_window({0, u"FrameTestWindow", u"", w::WS_OVERLAPPEDWINDOW, 10, 10, 300, 200}).value();
  // Creating the window may already have counted, so the count starts again here.
  frame_test_position_changes = 0;
  set_dark_frame(true, hwnd);
  // The value is written for a hidden window as well; only the redraw is held back.
  EXPECT_EQ(recorded_for(hwnd).back(), (std::pair{dwm::DWMWA_USE_IMMERSIVE_DARK_MODE, 1u}));
  EXPECT_EQ(frame_test_position_changes, 0) << "a hidden window's frame is not redrawn";

  (void)w::show_window(hwnd, w::SW_SHOWNORMAL);
  (void)w::validate_rect(hwnd, nullptr);
  // Showing the window moved the counter too. The update region was emptied just before for the
  // same reason: what is found below has to come from set_dark_frame.
  frame_test_position_changes = 0;
  set_dark_frame(false, hwnd);
  EXPECT_EQ(frame_test_position_changes, 1);
  EXPECT_TRUE(w::get_update_rect(hwnd, nullptr)) << "and it repaints";
  // The value read back equals the one written this time, so the count has to stay at 1.
  set_dark_frame(false, hwnd);
  EXPECT_EQ(frame_test_position_changes, 1) << "unchanged: no frame change";
  (void)w::destroy_window(hwnd);
}

// The window's WM_SIZE sets the frame again when the zoom state it follows
// changed: a frameless window maximised and restored has its rendering
// switched off and back on; a framed one's frame does not follow.
TEST_F(FrameTest, AResizeSetsTheFrameAgainWhenTheZoomItFollowsChanged) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  (void)w::show_window(hwnd, w::SW_SHOWNORMAL);
  // A reference into the live window data, so the changes below are what the window's WM_SIZE
  // handling sees.
  app_window::WindowData& data = *app_window::window_data_of(hwnd);
  // Keeps just the rendering policy out of the recorded attributes: one entry for each time the
  // frame was set.
  const auto policies = [&] {
    std::vector<uint32_t> out;
    for (const auto& [attribute, value] : recorded_for(hwnd)) {
      if (attribute == dwm::DWMWA_NCRENDERING_POLICY) out.push_back(value);
    }
    return out;
  };
  struct Case {
    const char* what;
    bool frameless;
    std::vector<uint32_t> policies;  // set by maximising, then by restoring
  };
  // Maximising the frameless window sets the policy to 1 and restoring it to 0. The second value
  // needs the shadow attribute to be on, since without a shadow the rendering would stay off. For
  // the framed window the list is empty, as its frame is never set again.
  const Case cases[] = {
      {"frameless", true, {DWMNCRP_DISABLED, DWMNCRP_USEWINDOWSTYLE}},
      {"framed", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data.attributes.frameless = c.frameless;
    // Starts each case from the restored state, so that nothing is left over from the case before.
    data.frame_zoomed = false;
    dwm::testing::reset();
    (void)w::show_window(hwnd, w::SW_SHOWMAXIMIZED);
    // Becomes true only where the frame follows the zoom; the framed window is maximised as well
    // but keeps false.
    EXPECT_EQ(data.frame_zoomed, c.frameless);
    (void)w::show_window(hwnd, w::SW_RESTORE);
    EXPECT_FALSE(data.frame_zoomed);
    // Read after restoring, so that adding 20 to the width is a real size change.
    const w::Rect rect = w::get_window_rect(hwnd);
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, rect.width() + 20, rect.height(),
                            w::SWP_NOMOVE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    // Had the widening set the frame again, the frameless list would have a third entry.
    EXPECT_EQ(policies(), c.policies) << "a size change without a zoom change sets nothing";
  }
  EXPECT_FALSE(is_fullscreen(hwnd));
  // Only the presence of the full screen record counts, so an empty one is enough.
  data.full_screen.emplace();
  EXPECT_TRUE(is_fullscreen(hwnd));
}

}  // namespace
}  // namespace qel_platform_windows::chrome
