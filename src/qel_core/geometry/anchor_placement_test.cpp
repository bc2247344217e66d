/*
 * Checks how an overlay is placed beside an anchor rectangle within an area, by comparing whole
 * results with hand-worked numbers. A table drives the choice of side, alignment, mirroring and
 * clamping through one loop. Two further tests cover an overlay taller than its room, placed with
 * and without fitting, and an area whose bounds are all NaN. The tests share only constants, so
 * they can run in any order.
 */
#include "qel_core/geometry/anchor_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace qel_core::geometry {
namespace {

constexpr float kPlacementNaN = std::numeric_limits<float>::quiet_NaN();
// The area starts at the origin, so room above or left of an anchor is its near coordinate less
// the gap, and room below is 300 less the anchor's bottom and the gap.
constexpr PlacementRect kArea{0, 0, 400, 300};

TEST(AnchorPlacement, SideChoiceAlignmentAndClamping) {
  struct Case {
    std::string_view name;
    PlacementRect anchor;
    float w, h;
    // Written as gap, alignment, preferred side.
    PlacementOptions options;
    bool mirror;
    // Written as x, y, max_width, max_height, side; the two maxima are the room on the chosen
    // side, not the overlay's size.
    OverlayPlacement want;
  };
  using S = PlacementSide;
  using A = Alignment;
  // In the first case the room above is 10 − 4 = 6, too little for a height of 50, so y becomes 10
  // + 20 + 4 = 34 with 300 − 34 = 266 left. In the third, 180 above beats 100 below, and y = 180 −
  // 200 = −20 is clamped to 0.
  const Case cases[] = {
      {"no room above flips below", {50, 10, 100, 20}, 40, 50, {4, A::Start, S::Top}, false,
       {50, 34, 400, 266, S::Bottom}},
      {"below as asked", {50, 10, 100, 20}, 40, 50, {0, A::Start, S::Bottom}, false, {50, 30, 400, 270, S::Bottom}},
      {"room too small on both sides: more room wins", {0, 180, 50, 20}, 40, 200, {0, A::Start, S::Bottom}, false,
       {0, 0, 400, 180, S::Top}},
      {"equal room keeps the preferred side", {0, 140, 50, 20}, 40, 200, {0, A::Start, S::Top}, false,
       {0, 0, 400, 140, S::Top}},
      {"center under a 100-wide anchor at x 50", {50, 10, 100, 20}, 40, 20, {0, A::Center, S::Bottom}, false,
       {80, 30, 400, 270, S::Bottom}},
      {"end aligns the right edges", {50, 10, 100, 20}, 40, 20, {0, A::End, S::Bottom}, false,
       {110, 30, 400, 270, S::Bottom}},
      {"mirror: start on top lines up the right edges", {50, 200, 100, 20}, 40, 20, {0, A::Start, S::Top}, true,
       {110, 180, 400, 200, S::Top}},
      {"mirror: end on the bottom lines up the left edges", {50, 10, 100, 20}, 40, 20, {0, A::End, S::Bottom}, true,
       {50, 30, 400, 270, S::Bottom}},
      {"mirror leaves a left side's start alone", {200, 50, 20, 100}, 30, 40, {5, A::Start, S::Left}, true,
       {165, 50, 195, 300, S::Left}},
      {"right side, centred", {200, 50, 20, 100}, 30, 40, {5, A::Center, S::Right}, false,
       {225, 80, 175, 300, S::Right}},
      {"no room on the right flips left", {360, 50, 20, 100}, 60, 40, {0, A::Start, S::Right}, false,
       {300, 50, 360, 300, S::Left}},
      {"wider than the area sits at its left edge", {50, 10, 100, 20}, 500, 20, {0, A::Center, S::Bottom}, false,
       {0, 30, 400, 270, S::Bottom}},
      {"kept inside on the right", {380, 10, 20, 20}, 100, 20, {0, A::Start, S::Bottom}, false,
       {300, 30, 400, 270, S::Bottom}},
  };
  for (const Case& c : cases) {
    // All cases share the assertions below, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    const OverlayPlacement p = compute_placement(c.anchor, c.w, c.h, kArea, c.options, c.mirror);
    EXPECT_FLOAT_EQ(p.x, c.want.x);
    EXPECT_FLOAT_EQ(p.y, c.want.y);
    EXPECT_FLOAT_EQ(p.max_width, c.want.max_width);
    EXPECT_FLOAT_EQ(p.max_height, c.want.max_height);
    EXPECT_EQ(p.side, c.want.side);
  }
}

TEST(AnchorPlacement, FittedCutsTheSizeToTheRoomOfTheChosenSide) {
  // 120 units below the anchor, an overlay 300 high: the second pass places
  // it 120 high, flush below the anchor.
  const PlacementRect area{0, 0, 400, 200};
  const PlacementRect anchor{10, 60, 50, 20};
  // Only 60 units lie above the anchor, so the bottom side stays chosen although 300 does not fit
  // in its 120.
  const OverlayPlacement once = compute_placement(anchor, 40, 300, area, {0, Alignment::Start, PlacementSide::Bottom}, false);
  EXPECT_EQ(once.side, PlacementSide::Bottom);
  EXPECT_FLOAT_EQ(once.max_height, 120);
  EXPECT_FLOAT_EQ(once.y, 0) << "the unfitted overlay is pushed up to the area's top";
  const OverlayPlacement fitted =
      compute_placement_fitted(anchor, 40, 300, area, {0, Alignment::Start, PlacementSide::Bottom}, false);
  EXPECT_EQ(fitted.side, PlacementSide::Bottom);
  EXPECT_FLOAT_EQ(fitted.y, 80);
  EXPECT_FLOAT_EQ(fitted.max_height, 120);
}

TEST(AnchorPlacement, NaNBoundsAreIgnored) {
  const PlacementRect open{kPlacementNaN, kPlacementNaN, kPlacementNaN, kPlacementNaN};
  const OverlayPlacement p = compute_placement({50, 10, 100, 20}, 40, 20, open, {0, Alignment::Start, PlacementSide::Bottom}, false);
  EXPECT_FLOAT_EQ(p.x, 50);
  EXPECT_FLOAT_EQ(p.y, 30);
  EXPECT_EQ(p.side, PlacementSide::Bottom) << "NaN room keeps the preferred side";
  // An exact zero is expected; a NaN leaking through would fail, as it equals nothing.
  EXPECT_EQ(p.max_height, 0);
}

}  // namespace
}  // namespace qel_core::geometry
