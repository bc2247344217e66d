/*
 * Exercises child placement directly, with hand-written rectangles instead of drawn frames. The
 * window tests pass one cached placement through every call, so each result depends on the calls
 * before it, and they check both the returned answer and the real window's state. The radius
 * arithmetic is checked apart from that, on views that need no window.
 */
#include "qel_platform_windows/native/child_window.h"

#include <gtest/gtest.h>

#include <optional>

#include "os/window/appearance.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::native {
namespace {

namespace w = os::window;

// A window at 150 % (144 DPI) with a 400 x 300 client area hosts the child
// window of a native view inside a 100 x 100 scroll view (which clips) at
// the window's top-left.
class ChildWindowTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Set before the windows are created, so that they open on a 144 DPI monitor and placement
    // works at scale 1.5.
    testing::use_monitors({{"1", {0, 0, 1920, 1080}, 144, true}});
    surface = surface_with_window();
    ASSERT_TRUE(w::register_class({u"ChildWindowTestHost", 0, w::def_window_proc}));
    host_window = w::create_window({0, u"ChildWindowTestHost", u"", w::WS_POPUP, 0, 0, 400, 300}).value();
    (void)w::show_window(host_window, w::SW_SHOWNOACTIVATE);
    child = w::create_window({0, u"ChildWindowTestHost", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
    // Joining also hides the child, which agrees with the still empty placement that the first
    // call compares against.
    ASSERT_TRUE(host_child_window(child, host_window));
    // The 100 logical pixels become 150 window pixels, so the scroll view cuts at 150 in both
    // directions.
    scroll = testing::add_view(*surface, *surface->root_view, 2, {0, 0, 100, 100}, 0, view::ViewKind::Scroll);
    // A height of 200 / 3 logical pixels is 100 window pixels at 150 %, matching the 150 x 100
    // rectangles the tests pass.
    native = testing::add_view(*surface, *scroll, 4, {0, 0, 100, 200.0f / 3}, 0, view::ViewKind::NativeComponent);
    native->paint_props.edit().radii = {8, 8, 8, 8};
  }
  // The child goes before its host, since destroying the host first would take the child with it.
  void TearDown() override {
    (void)w::destroy_window(child);
    (void)w::destroy_window(host_window);
    native.reset();
    scroll.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  PlacedChild place(std::optional<ChildRect> rect) {
    return place_child_window(placement, *surface, host_window, *native, child, rect);
  }

  surface::SurfaceRef surface;
  w::Hwnd host_window, child;
  view::ViewRef scroll, native;
  // Lives as long as the fixture, so consecutive calls in one test share it as successive frames
  // would.
  ChildPlacement placement;
};

TEST_F(ChildWindowTest, AChildHalfScrolledOutIsCutToTheScrollViewWithItsCornersScaled) {
  // The view's 100 px (logical) sit from 100 to 200 window pixels; the
  // scroll view ends at 150.
  const PlacedChild placed = place(ChildRect{0, 100, 150, 200});
  EXPECT_TRUE(placed.shown);
  // The reported size is that of the whole rectangle, although only 50 of its 100 rows are
  // visible.
  EXPECT_EQ(placed.width, 150);
  EXPECT_EQ(placed.height, 100);
  EXPECT_TRUE(w::is_window_visible(child));
  EXPECT_EQ(w::get_client_rect(child).bottom, 100);
  // Radius 8 at 150 % is 12: the round rectangle's ellipses are 24 wide,
  // cut to the upper half that the scroll view leaves.
  const w::Region expected = w::intersect_region(w::round_rect_region({0, 0, 151, 101}, 24, 24), {0, 0, 150, 50});
  EXPECT_EQ(w::get_window_region(child), expected);
  EXPECT_EQ(placement.radius, 12);
  // The cached clip is in the host's client pixels, hence 150, where the region above ends at 50
  // in the child's own.
  EXPECT_EQ(placement.clip_bottom, 150);
}

TEST_F(ChildWindowTest, AChildOutsideItsScrollViewIsHiddenAndAnUnchangedPlacementDoesNothing) {
  // Square corners, so that only a cut could call for a region.
  native->paint_props.edit().radii = {0, 0, 0, 0};
  ASSERT_TRUE(place(ChildRect{0, 0, 150, 100}).shown);
  EXPECT_EQ(w::get_window_region(child), std::nullopt) << "a child shown whole has no region";
  (void)w::show_window(child, w::SW_HIDE);
  // The window was hidden without the placement knowing. The answer still says shown because it
  // comes from the computed placement, not from the window's actual state.
  EXPECT_TRUE(place(ChildRect{0, 0, 150, 100}).shown);
  EXPECT_FALSE(w::is_window_visible(child)) << "the same placement is not applied again";

  // Starts at row 160, past the scroll view's end at 150, though still within the 300 high client
  // area.
  EXPECT_FALSE(place(ChildRect{0, 160, 150, 260}).shown) << "below the scroll view";
  EXPECT_FALSE(placement.shown);
  EXPECT_FALSE(place(std::nullopt).shown);
  // The left edge, 500, lies past the 400 wide client area, so the clip is empty before the
  // ancestors are looked at.
  EXPECT_FALSE(place(ChildRect{500, 0, 600, 100}).shown) << "beyond the client area";
}

TEST(CornerRadiusTest, RadiiThatOverfillASideShrinkTogether) {
  struct Case {
    const char* what;
    view::RectF frame;
    std::array<float, 4> radii;
    float scale;
    std::int32_t radius;
  };
  // In the second case the fullest side asks for 10 + 4 = 14 of its 100, so nothing shrinks and
  // the largest radius is returned as it is.
  const Case cases[] = {
      {"one radius at 150 %", {0, 0, 100, 100}, {8, 8, 8, 8}, 1.5f, 12},
      {"the largest corner", {0, 0, 100, 100}, {2, 10, 4, 0}, 1.0f, 10},
      {"negative radii count as 0", {0, 0, 100, 100}, {-5, -5, -5, -5}, 1.0f, 0},
      // The top side is 10 long and its corners ask for 20: all halve.
      {"a short side", {0, 0, 10, 100}, {10, 10, 10, 10}, 2.0f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A view without parent or surface is enough, because the radius depends only on the frame's
    // size, the radii and the scale.
    view::ViewRef v = view::new_view(1, view::ViewKind::NativeComponent);
    v->frame = c.frame;
    v->paint_props.edit().radii = c.radii;
    EXPECT_EQ(corner_radius(*v, c.scale), c.radius);
  }
}

}  // namespace
}  // namespace qel_platform_windows::native
