// Frames of composed windows and the system backdrop: which windows clear
// transparent and collect the regions of views with a backdrop material,
// and the regions their backdrop shows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/clock/compositor.h"
#include "os/env/env.h"
#include "os/gfx/backdrop.h"
#include "os/gfx/presentation.h"
#include "os/window/dwm.h"
#include "os/window/monitors.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/composition.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/compose/backdrop.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/testing/frame_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::render {
namespace {

namespace vu = qel_core::records;
namespace w = os::window;
namespace bd = os::gfx::backdrop;

class BackdropFrameTest : public testing::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    bd::testing::reset();
    compose::thread_compositor() = {};
  }
  void TearDown() override {
    compose::thread_compositor() = {};
    bd::testing::reset();
    w::dwm::testing::reset();
    os::env::set_os_version_for_testing(std::nullopt);
    FrameFixture::TearDown();
  }

  app_window::WindowData& data() { return *app_window::window_data_of(hwnd); }

  // The main window made as the shell makes it for these attributes on
  // this build: composed or not.
  void compose_window(bool transparent, shell::WindowBackdrop backdrop, std::uint32_t build) {
    os::env::set_os_version_for_testing(os::env::pack_os_version(build, 10));
    data().attributes.transparent = transparent;
    data().attributes.backdrop = backdrop;
    data().render->target.reset();
    data().render->hosts.composition.reset();
    app_window::attach_composition(hwnd, data().attributes, *data().render);
  }

  // Nodes 2 and 4 show the backdrop (2 with round corners), node 3 is a
  // plain box.
  std::vector<vu::ViewUpdate> views() {
    auto material = std::make_shared<vu::NodePaint>();
    material->backdrop_material = 1;
    material->radii = {8, 8, 8, 8};
    auto square = std::make_shared<vu::NodePaint>();
    square->backdrop_material = 1;
    auto plain = std::make_shared<vu::NodePaint>();
    plain->background_color = 0x336699FFu;
    std::vector<vu::ViewUpdate> updates;
    for (const vu::NodeId node : {2u, 3u, 4u}) {
      updates.emplace_back(vu::CreateView{.node = node, .kind = vu::ViewKind::Plain});
      updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = node});
    }
    updates.emplace_back(vu::SetFrame{.frame = {10, 20, 200, 100}, .node = 2});
    updates.emplace_back(vu::SetFrame{.frame = {250, 20, 50, 50}, .node = 3});
    updates.emplace_back(vu::SetFrame{.frame = {0, 150, 100, 40}, .node = 4});
    updates.emplace_back(vu::SetPaint{.node = 2, .paint = material});
    updates.emplace_back(vu::SetPaint{.node = 3, .paint = plain});
    updates.emplace_back(vu::SetPaint{.node = 4, .paint = square});
    return updates;
  }

};

// A transparent window collects backdrop regions from build 22000 on; a
// system backdrop makes a window clear transparent from build 22621 on; an
// opaque window collects none.
TEST_F(BackdropFrameTest, WindowsThatClearTransparentShowTheirBackdropRegions) {
  struct Case {
    const char* what;
    bool transparent;
    shell::WindowBackdrop backdrop;
    std::uint32_t build;
    bool composed;
    bool clear;  // the frame clears transparent
    std::size_t regions;
  };
  using B = shell::WindowBackdrop;
  const Case cases[] = {
      {"transparent on Windows 10", true, B::None, 19045, true, true, 0},
      {"transparent on build 22000", true, B::None, 22000, true, true, 2},
      {"a sidebar backdrop on build 22000", false, B::Sidebar, 22000, false, false, 0},
      {"a sidebar backdrop on build 22621", false, B::Sidebar, 22621, true, true, 2},
      {"transparent with a backdrop on build 22621", true, B::Sidebar, 22621, true, true, 2},
      {"opaque and without a backdrop", false, B::None, 22621, false, false, 0},
  };
  sink->submit_view_ops(views());
  deliver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    compose_window(c.transparent, c.backdrop, c.build);
    EXPECT_EQ(data().render->hosts.composition != nullptr, c.composed);
    surface::mark_full_redraw(data().render->pending);
    w::send_message(hwnd, w::WM_PAINT, 0, 0);
    ASSERT_TRUE(data().render->target && data().render->target->drawn);
    EXPECT_EQ(app_window::main_frame_background(*surface) == 0, c.clear);
    EXPECT_EQ(bd::shown_regions(hwnd).size(), c.regions);
  }
}

TEST_F(BackdropFrameTest, ARegionIsTheViewsPixelsWithItsCorners) {
  compose_window(true, shell::WindowBackdrop::Sidebar, 22621);
  w::testing::set_monitor_dpi(144);
  sink->submit_view_ops(views());
  deliver();
  // The DPI change drew a frame: the next waits for a blank.
  os::clock::Compositor::get().step_for_testing();
  ASSERT_TRUE(paint_if_asked());
  const std::vector<bd::ShownRegion> shown = bd::shown_regions(hwnd);
  w::testing::set_monitor_dpi(0);
  ASSERT_EQ(shown.size(), 2u);
  // Nothing clips node 2: its container reaches as far as a target can,
  // and its sprite is the view at 1.5 pixels per DIP, (15, 30) to
  // (315, 180), with corners of 12.
  EXPECT_EQ(shown[0].container_size, (bd::Vector2{1e7f, 1e7f}));
  EXPECT_EQ(shown[0].left_inset, 0);
  EXPECT_EQ(shown[0].top_inset, 0);
  EXPECT_EQ(shown[0].sprite_size, (bd::Vector2{300, 150}));
  EXPECT_EQ(shown[0].clip_size, (bd::Vector2{300, 150}));
  EXPECT_EQ(shown[0].corner_radius, (bd::Vector2{12, 12}));
  EXPECT_EQ(shown[0].transform[12], 15);
  EXPECT_EQ(shown[0].transform[13], 30);
  EXPECT_EQ(shown[1].corner_radius, (bd::Vector2{0, 0}));
}

// While the backdrop shows, a change of one box draws the whole frame, so
// that the regions of the views it does not touch are noted again and
// stay.
TEST_F(BackdropFrameTest, APartialChangeKeepsEveryRegion) {
  compose_window(true, shell::WindowBackdrop::None, 22621);
  sink->submit_view_ops(views());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  ASSERT_EQ(bd::shown_regions(hwnd).size(), 2u);
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  auto paint = std::make_shared<vu::NodePaint>();
  paint->background_color = 0x00AA00FFu;
  std::vector<vu::ViewUpdate> change;
  change.emplace_back(vu::SetPaint{.node = 3, .paint = paint});
  sink->submit_view_ops(std::move(change));
  deliver();
  os::clock::Compositor::get().step_for_testing();
  ASSERT_TRUE(paint_if_asked());
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(presents[0].dirty.empty()) << "a whole frame";
  EXPECT_EQ(bd::shown_regions(hwnd).size(), 2u);

  // The material taken away: the backdrop goes with its last region.
  std::vector<vu::ViewUpdate> plain;
  for (const vu::NodeId node : {2u, 4u}) plain.emplace_back(vu::SetPaint{.node = node, .paint = paint});
  sink->submit_view_ops(std::move(plain));
  deliver();
  os::clock::Compositor::get().step_for_testing();
  ASSERT_TRUE(paint_if_asked());
  EXPECT_TRUE(bd::shown_regions(hwnd).empty());
  EXPECT_FALSE(data().render->hosts.composition->backdrop_state);
  EXPECT_FALSE(data().render->hosts.composition->topmost);
}

}  // namespace
}  // namespace qel_platform_windows::render
