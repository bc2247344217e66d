/*
 * Checks the gradient arithmetic first, then the parts that need a replay state. The early tests
 * pass literal values to gradient_stops, gradient_colour_at, conic_positions and
 * radial_brush_params and need no device. The later ones share a fixture that wires a DrawingState
 * to a small draw target and a fresh cache; they change state.style and look at what
 * draws_nothing, stroke_style and layer_context return or leave in the cache. Colours are written
 * 0xRRGGBBAA, so a last byte of 00 means transparent.
 */
#include "qel_platform_windows/canvas/paints.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;

TEST(CanvasGradientStops, EqualOffsetsMakeAHardEdge) {
  // Input order decides the sides of the edge: red holds up to 0.5 and blue starts just after it.
  // The last stop at 1 is already above its neighbour, so it needs no lift.
  const GradientStops stops{{0, 0xFF0000FF}, {0.5f, 0xFF0000FF}, {0.5f, 0x0000FFFF}, {1, 0x0000FFFF}};
  const std::vector<os::draw::GradientStop> out = gradient_stops(stops, false, 0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].position, 0.5f);
  EXPECT_EQ(out[2].position, 0.5f + 0.00001f) << "the second stop moves just past the first";
  EXPECT_EQ(out[2].color, (os::draw::ColorF{0, 0, 1, 1}));
}

TEST(CanvasGradientStops, ReversedStopsMapOntoTheInnerRatio) {
  // Reversing turns 0.25 into 0.75, then 0.5 + 0.75 * 0.5 = 0.875; offset 0 becomes 1 and stays 1.
  // The last input stop comes out first, so white leads and the positions still ascend.
  const GradientStops stops{{0, 0x000000FF}, {0.25f, 0xFFFFFFFF}};
  const std::vector<os::draw::GradientStop> out = gradient_stops(stops, true, 0.5f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].position, 0.875f) << "1 - 0.25 on [0.5, 1]";
  EXPECT_FLOAT_EQ(out[1].position, 1.0f);
  EXPECT_EQ(out[0].color, (os::draw::ColorF{1, 1, 1, 1}));
}

TEST(CanvasGradientStops, TheColourAtASharedOffsetDependsOnTheSide) {
  const GradientStops stops{{0, 0x000000FF}, {0.5f, 0xFF0000FF}, {0.5f, 0x00FF00FF}, {1, 0x0000FFFF}};
  EXPECT_EQ(gradient_colour_at(stops, 0.5f, StopSide::before), 0xFF0000FFu);
  EXPECT_EQ(gradient_colour_at(stops, 0.5f, StopSide::after), 0x00FF00FFu);
  // 0.25 is midway between the stops at 0 and 0.5, so red is 127.5, which becomes 128 or 0x80. The
  // two checks after this one leave [0, 1] and get the nearest end stop's colour.
  EXPECT_EQ(gradient_colour_at(stops, 0.25f, StopSide::after), 0x800000FFu) << "halfway, rounded half up";
  EXPECT_EQ(gradient_colour_at(stops, -1, StopSide::after), 0x000000FFu);
  EXPECT_EQ(gradient_colour_at(stops, 2, StopSide::before), 0x0000FFFFu);
}

TEST(CanvasConic, StopsAlreadyOnTheGridAddNoWedges) {
  // 0.25 is 16/64 and 0.75 is 48/64, so both merge with the grid's 65 edges; 0.3 falls between two
  // edges and adds a 66th.
  EXPECT_EQ(conic_positions({{0.25f, 0xFF0000FF}, {0.75f, 0x0000FFFF}}).size(), 65u) << "64 wedges";
  const std::vector<float> off_grid = conic_positions({{0.3f, 0xFF0000FF}});
  EXPECT_EQ(off_grid.size(), 66u);
  EXPECT_TRUE(std::ranges::is_sorted(off_grid));
  // The grid already holds +0, so only -0 is new. Removing duplicates with a plain == would merge
  // the two and give 65.
  EXPECT_EQ(conic_positions({{-0.0f, 0}, {0.0f, 0}}).size(), 66u) << "-0 and +0 are two positions";
}

TEST(CanvasRadial, TheFocalBrushKeepsItsOriginInsideAndSwapsLargerStarts) {
  struct Case {
    const char* name;
    double r0, c0x, r1, c1x;
    bool degenerate, reversed;
    double offset_x, inner;
  };
  // In the swap row the radius is 10 and the inner ratio 5 / 10 = 0.5. In the outside row the
  // centre lies 50 away from a radius of 10, so the offset is held at 0.999 * 10 = 9.99.
  const Case cases[] = {
      {"concentric", 0, 0, 10, 0, false, false, 0, 0},
      {"the larger circle first swaps", 10, 0, 5, 0, false, true, 0, 0.5},
      {"an inner centre outside stays 0.999 R in", 0, 50, 10, 0, false, false, 9.99, 0},
      {"a larger radius of 0", 0, 0, 0, 0, true, false, 0, 0},
      {"a negative smaller radius", -1, 0, 10, 0, true, false, 0, 0},
      {"an infinite radius", 0, 0, INFINITY, 0, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RadialParams> p = radial_brush_params(c.r0, c.c0x, 0, c.r1, c.c1x, 0);
    ASSERT_EQ(!p.has_value(), c.degenerate);
    // Degenerate rows end here, so their last three columns are placeholders that nothing
    // compares.
    if (!p) continue;
    EXPECT_EQ(p->reversed, c.reversed);
    EXPECT_NEAR(p->ox, c.offset_x, 1e-9);
    EXPECT_NEAR(p->inner, c.inner, 1e-9);
  }
}

// The state holds plain pointers to device and cache. Both are declared before it and so are
// destroyed after it; keep that order when adding members.
class CanvasPaintState : public ::testing::Test {
 protected:
  CanvasPaintState() {
    device = {target.device, target.factory, target.context};
    state.device = &device;
    state.cache = &cache;
  }
  testing::DrawTarget target{8, 8};
  gfx::GraphicsDevice device;
  ReplayCache cache;
  DrawingState state;
};

TEST_F(CanvasPaintState, InvisibleDrawsAreSkippedUnlessAShadowOrACompositeShows) {
  cp::CanvasGradient linear_flat{cp::LinearShape{1, 1, 1, 1}, {{0, 0xFF0000FF}}};
  cp::CanvasGradient no_stops{cp::ConicShape{0, 0, 0}, {}};
  cp::CanvasGradient conic{cp::ConicShape{0, 0, 0}, {{0, 0xFF0000FF}}};
  // Slot 0 is red with alpha 0 and slot 1 is not a colour; index 9 in the table below lies past
  // both.
  const std::vector<cp::CanvasSlot> slots{testing::color_slot(0xFF000000), testing::number_slot(1)};
  state.slots = slots;
  struct Case {
    const char* name;
    cp::Paint paint;
    bool nothing;
  };
  const Case cases[] = {
      {"an opaque colour", {cp::PaintKind::Color, 0xFF0000FF, nullptr}, false},
      {"a transparent colour", {cp::PaintKind::Color, 0xFF000000, nullptr}, true},
      {"a transparent slot colour", {cp::PaintKind::Slot, 0, nullptr}, true},
      {"a number slot", {cp::PaintKind::Slot, 1, nullptr}, true},
      {"a missing slot", {cp::PaintKind::Slot, 9, nullptr}, true},
      {"a linear gradient whose ends meet",
       {cp::PaintKind::Gradient, 0, std::make_shared<const cp::CanvasGradient>(linear_flat)},
       true},
      {"a gradient without stops",
       {cp::PaintKind::Gradient, 0, std::make_shared<const cp::CanvasGradient>(no_stops)},
       true},
      {"a conic gradient", {cp::PaintKind::Gradient, 0, std::make_shared<const cp::CanvasGradient>(conic)}, false},
  };
  // Each row is tried plain, with a shadow and with another composite operation. The style is
  // reset before the third check, because a leftover shadow would already make the result false
  // and hide the composite's effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.style = {};
    EXPECT_EQ(draws_nothing(state, c.paint), c.nothing);
    state.style.shadow_color = 0x000000FF;
    state.style.shadow_blur = 2;
    EXPECT_FALSE(draws_nothing(state, c.paint)) << "a shadow shows";
    state.style = {};
    state.style.composite = 1;
    EXPECT_FALSE(draws_nothing(state, c.paint)) << "source-in changes what lies outside";
  }
  // The checks from here on pick rows by index: cases[0] must stay a paint that shows and cases[1]
  // a transparent one, or the style would no longer be what decides the result.
  state.style = {};
  state.style.global_alpha = 0;
  EXPECT_TRUE(draws_nothing(state, cases[0].paint));
  state.style.shadow_color = 0x000000FF;
  state.style.shadow_blur = 2;
  EXPECT_TRUE(draws_nothing(state, cases[0].paint)) << "global alpha 0 skips the shadow too";
  state.style = {};
  state.style.shadow_color = 0x000000FF;
  EXPECT_TRUE(draws_nothing(state, cases[1].paint)) << "a shadow without offset or blur shows nothing";
}

TEST_F(CanvasPaintState, DashesAreInStrokeWidthsAndStylesAreShared) {
  state.style.line_width = 2;
  state.style.dash = std::make_shared<const std::vector<float>>(std::vector<float>{5, 5});
  auto first = stroke_style(state);
  ASSERT_TRUE(first.has_value());
  // A dash of 5 canvas units at line width 2 is 5 / 2 = 2.5 stroke widths.
  EXPECT_EQ((*first)->dashes(), (std::vector<float>{2.5f, 2.5f}));
  EXPECT_EQ((*first)->properties().dash_style, os::draw::DashStyle::custom);
  auto second = stroke_style(state);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get()) << "the same settings give the same style";
  state.style.dash = std::make_shared<const std::vector<float>>(std::vector<float>{0, 0});
  auto solid = stroke_style(state);
  ASSERT_TRUE(solid.has_value());
  EXPECT_EQ((*solid)->properties().dash_style, os::draw::DashStyle::solid) << "no dash above 0 is solid";
}

TEST_F(CanvasPaintState, TheSixtySixthStrokeStyleEmptiesTheCache) {
  // Miter limits 1 to 65 are all different, so each call misses and adds an entry.
  for (int i = 0; i < 65; ++i) {
    state.style.miter_limit = 1 + i;
    ASSERT_TRUE(stroke_style(state).has_value());
  }
  EXPECT_EQ(cache.stroke_styles.size(), 65u);
  // 100 is not among the kept limits, so this is another miss; it finds 65 entries, drops them all
  // and keeps only its own. A repeated limit would be a hit and leave 65.
  state.style.miter_limit = 100;
  ASSERT_TRUE(stroke_style(state).has_value());
  EXPECT_EQ(cache.stroke_styles.size(), 1u);
}

TEST_F(CanvasPaintState, LayerContextsAreMadeOnDemandAndKept) {
  auto second = layer_context(state, 2);
  ASSERT_TRUE(second.has_value());
  // Asking for index 2 grows the list to 2 + 1 entries, even though layers 0 and 1 were never
  // asked for.
  EXPECT_EQ(cache.layers.size(), 3u);
  auto again = layer_context(state, 2);
  EXPECT_EQ(again->get(), second->get());
}

}  // namespace
}  // namespace qel_platform_windows::canvas
