#include "qel_platform_windows/compose/backdrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "os/env/env.h"
#include "os/testing/fault.h"
#include "os/window/dwm.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::compose {
namespace {

namespace bd = os::gfx::backdrop;
namespace w = os::window;
using render::PixelPlacement;

constexpr std::uint32_t kFailure = 0x80004005u;
constexpr char kNoBackdropLine[] = "WARN qel_platform_windows::compose: compose: no backdrop in this window: ";

PixelPlacement region(float left, float top, float right, float bottom, float opacity = 1) {
  PixelPlacement p;
  p.clip = {left, top, right, bottom};
  p.width = static_cast<std::int32_t>(right - left);
  p.height = static_cast<std::int32_t>(bottom - top);
  p.translation = {left, top};
  p.opacity = opacity;
  return p;
}

class BackdropTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    bd::testing::reset();
    thread_compositor() = {};
    w::dwm::testing::reset();
    os::env::set_os_version_for_testing(os::env::pack_os_version(22621, 10));
    ASSERT_TRUE(w::register_class({kClass, 0, w::def_window_proc}).has_value());
    hwnd = *w::create_window({.class_name = kClass, .style = w::WS_POPUP, .width = 400, .height = 300});
    auto made = create_window_composition(hwnd);
    ASSERT_TRUE(made);
    composition = std::move(*made);
  }
  void TearDown() override {
    composition.reset();
    thread_compositor() = {};
    bd::testing::reset();
    w::dwm::testing::reset();
    os::env::set_os_version_for_testing(std::nullopt);
    (void)w::destroy_window(hwnd);
    UiFixture::TearDown();
  }

  // The host backdrop brush attribute's values set on the window, in order.
  std::vector<std::uint8_t> brush_attribute() const {
    std::vector<std::uint8_t> values;
    for (const auto& r : w::dwm::recorded_attributes_for_testing()) {
      if (r.hwnd == hwnd && r.attribute == w::dwm::DWMWA_USE_HOSTBACKDROPBRUSH) values.push_back(r.value.at(0));
    }
    return values;
  }
  std::size_t removals() const {
    std::size_t n = 0;
    for (const bd::TreeRecord& r : bd::tree_recorder().snapshot()) n += r.kind == bd::TreeRecord::Kind::removed;
    return n;
  }

  static constexpr char16_t kClass[] = u"BackdropWindow";
  w::Hwnd hwnd;
  WindowCompositionRef composition;
};

TEST_F(BackdropTest, RegionsMakeTheBackdropAboveTheChildWindowsAndNoRegionsDropIt) {
  const std::vector<PixelPlacement> frame{region(10, 20, 110, 70), region(0, 0, 50, 300)};
  update_backdrop(*composition, frame);
  ASSERT_TRUE(composition->backdrop_state);
  EXPECT_TRUE(composition->topmost);
  EXPECT_TRUE(composition->target->topmost());
  EXPECT_EQ(brush_attribute(), (std::vector<std::uint8_t>{1}));
  const std::vector<bd::ShownRegion> shown = bd::shown_regions(hwnd);
  ASSERT_EQ(shown.size(), 2u);
  // The container reaches the clip's right and bottom, its inset clip cuts
  // its left and top; the sprite takes the placement's size and place.
  EXPECT_EQ(shown[0].container_size, (bd::Vector2{110, 70}));
  EXPECT_EQ(shown[0].left_inset, 10);
  EXPECT_EQ(shown[0].top_inset, 20);
  EXPECT_EQ(shown[0].sprite_size, (bd::Vector2{100, 50}));
  EXPECT_EQ(shown[0].clip_size, (bd::Vector2{100, 50}));
  EXPECT_EQ(shown[0].transform, (bd::Matrix4x4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}));
  EXPECT_TRUE(shown[0].host_backdrop);
  EXPECT_EQ(shown[1].container_size, (bd::Vector2{50, 300}));

  update_backdrop(*composition, {});
  EXPECT_FALSE(composition->backdrop_state);
  EXPECT_FALSE(bd::has_open_target(hwnd));
  EXPECT_FALSE(composition->topmost) << "moved back below the child windows";
  EXPECT_EQ(brush_attribute(), (std::vector<std::uint8_t>{1, 0}));
  // And made again by the next frame with regions.
  update_backdrop(*composition, frame);
  EXPECT_EQ(bd::shown_regions(hwnd).size(), 2u);
}

TEST_F(BackdropTest, CornersAndOpacitiesAreAppliedAsTheCompositorTakesThem) {
  struct Case {
    const char* what;
    render::Radii radii;
    float opacity;
    float radius;
    float applied_opacity;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"the largest radius", {4, 12, 0, 8}, 1, 12, 1},
      {"square", {0, 0, 0, 0}, 0.5f, 0, 0.5f},
      {"negative radii count as 0", {-3, -1, -2, -4}, 1, 0, 1},
      {"a NaN radius is passed over", {nan, 6, 0, 0}, 1, 6, 1},
      {"an opacity above 1", {0, 0, 0, 0}, 1.5f, 0, 1},
      {"an opacity below 0", {0, 0, 0, 0}, -0.2f, 0, 0},
  };
  for (const Case& c : cases) {
    PixelPlacement p = region(0, 0, 40, 40, c.opacity);
    p.radii = c.radii;
    update_backdrop(*composition, std::vector<PixelPlacement>{p});
    const std::vector<bd::ShownRegion> shown = bd::shown_regions(hwnd);
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].corner_radius, (bd::Vector2{c.radius, c.radius})) << c.what;
    EXPECT_EQ(shown[0].opacity, c.applied_opacity) << c.what;
  }
}

// Regions leave from the top and only changed ones are set again: a region
// whose sprite was changed behind the state's back keeps that change while
// its placement stays, unless the placement holds a NaN, which never
// equals and so is applied every frame.
TEST_F(BackdropTest, FewerRegionsRemoveTheLastAndOnlyChangedPlacementsAreAppliedAgain) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PixelPlacement odd = region(0, 0, 30, 30);
  odd.linear[1] = nan;
  std::vector<PixelPlacement> frame{region(0, 0, 10, 10), odd, region(60, 0, 90, 30)};
  update_backdrop(*composition, frame);
  ASSERT_EQ(bd::shown_regions(hwnd).size(), 3u);
  const std::vector<BackdropVisual>& visuals = composition->backdrop_state->regions;
  const std::uint64_t third = visuals[2].container->id();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(visuals[static_cast<std::size_t>(i)].sprite->set_opacity(0.25f));

  frame.pop_back();
  update_backdrop(*composition, frame);
  const std::vector<bd::ShownRegion> shown = bd::shown_regions(hwnd);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(removals(), 1u);
  EXPECT_EQ(bd::tree_recorder().snapshot().back(),
            (bd::TreeRecord{bd::TreeRecord::Kind::removed, composition->backdrop_state->root->id(), third, {}}));
  EXPECT_EQ(shown[0].opacity, 0.25f) << "unchanged: not set again";
  EXPECT_EQ(shown[1].opacity, 1) << "a NaN placement is set again";

  // A moved region is set again.
  frame[0] = region(5, 0, 15, 10);
  update_backdrop(*composition, frame);
  EXPECT_EQ(bd::shown_regions(hwnd)[0].opacity, 1);
  EXPECT_EQ(bd::shown_regions(hwnd)[0].left_inset, 5);
}

// A window whose backdrop could not be made never tries again: that is
// the policy, whichever step failed.
TEST_F(BackdropTest, AFailureEndsTheBackdropForTheWindowsLife) {
  struct Case {
    const char* what;
    os::testing::FaultPoint point;
    const char* subject;
    std::vector<std::uint8_t> attribute;  // the brush attribute's values
  };
  const Case cases[] = {
      {"the compositor", bd::kFaultActivate, "", {}},
      {"the brush", bd::kFaultCreate, "brush", {}},
      {"the desktop target", bd::kFaultCreate, "target", {}},
      {"the root", bd::kFaultSetRoot, "", {1, 0}},
      {"a region's sprite", bd::kFaultCreate, "sprite", {1, 0}},
      {"a region's size", bd::kFaultProperty, "size", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    qel_testing::CapturingLogger logger;
    os::testing::fail_next(c.point, 1, kFailure, {c.subject});
    update_backdrop(*composition, std::vector<PixelPlacement>{region(0, 0, 20, 20)});
    EXPECT_FALSE(composition->backdrop_state);
    EXPECT_TRUE(composition->backdrop_failed);
    EXPECT_FALSE(bd::has_open_target(hwnd));
    EXPECT_FALSE(composition->topmost);
    EXPECT_EQ(brush_attribute(), c.attribute);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].rfind(kNoBackdropLine, 0), 0u) << logger.lines[0];
    // No fault now, and still nothing.
    os::testing::clear_faults();
    update_backdrop(*composition, std::vector<PixelPlacement>{region(0, 0, 20, 20)});
    EXPECT_FALSE(composition->backdrop_state);
    EXPECT_FALSE(bd::has_open_target(hwnd));
    EXPECT_EQ(logger.lines.size(), 1u);
  }
}

// Without a dispatcher queue of its own the thread still tries the
// compositor, which then refuses: the window has no backdrop.
TEST_F(BackdropTest, ADispatcherQueueThatCannotBeMadeLeavesTheCompositorRefused) {
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(bd::kFaultDispatcherQueue, 1, kFailure);
  update_backdrop(*composition, std::vector<PixelPlacement>{region(0, 0, 20, 20)});
  EXPECT_FALSE(thread_compositor().controller);
  EXPECT_TRUE(composition->backdrop_failed);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].rfind(kNoBackdropLine, 0), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::compose
