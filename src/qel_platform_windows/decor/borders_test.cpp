/*
 * Draws the border and outline of one 100 by 50 view into a test target and checks the drawing
 * operations that come out, with a few pixel reads to confirm the fill. Most tests set paint
 * properties on the box, call draw_box and take the recorded operations apart by type. Properties
 * persist between draws within a test, so later steps build on what earlier ones left. Two tests
 * also call border_side_quads directly and compare its corner points.
 */
#include "qel_platform_windows/decor/borders.h"

#include <gtest/gtest.h>

#include <variant>

#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::decor {
namespace {

namespace draw = os::draw;

// Colours are written 0xRRGGBBAA, while pixel() reads back 0xAARRGGBB, so kRed comes back as
// 0xFFFF0000. Masking with 0xFFFFFF00 clears the alpha and keeps the rest.
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0x00FF00FFu;
constexpr std::uint32_t kBlue = 0x0000FFFFu;
constexpr std::uint32_t kGrey = 0x808080FFu;

class BordersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box = view::new_view(2, view::ViewKind::Plain);
    box->frame = {0, 0, 100, 50};
  }

  // Draws the box's border and outline at (30, 25) and answers what reached
  // the context.
  std::vector<draw::DrawOp> draw_box(float primitive_opacity = 1) {
    return target.record([&](render::RenderPass& pass) {
      pass.primitive_opacity = primitive_opacity;
      // Operations are recorded in the box's own coordinates, so expected rectangles ignore this
      // shift, but pixel reads must add it: the box's point (50, 25) is pixel (80, 50).
      pass.set_matrix(transform::Mat4::translation(30, 25));
      draw_borders(pass, *box);
    });
  }
  uint32_t pixel(int x, int y) { return target.pixel(x, y); }
  // Widths and colours run top, right, bottom, left. Radius and style are overwritten on every
  // call, also by their defaults, while outline properties stay as they were.
  void border(std::array<float, 4> widths, std::array<uint32_t, 4> colours, float radius = 0,
              std::uint8_t style = kSolid) {
    box->paint_props.edit().border_widths = widths;
    box->paint_props.edit().border_colors = colours;
    box->paint_props.edit().radii = {radius, radius, radius, radius};
    box->paint_props.edit().border_style = style;
  }
  template <typename T>
  static int count(const std::vector<draw::DrawOp>& ops) {
    int n = 0;
    for (const auto& op : ops) n += std::holds_alternative<T>(op) ? 1 : 0;
    return n;
  }
  // The figures of a filled ring.
  static const draw::GeometryGroup& ring_of(const draw::DrawOp& op) {
    // Either get throws when the operation or shape is of another kind, so a border drawn by
    // another route fails here. parts[0] is the outer outline, parts[1] the inner one if there is
    // a hole.
    return std::get<draw::GeometryGroup>(std::get<draw::op::FillGeometry>(op).geometry->shape());
  }

  testing::DrawTarget target{160, 100};
  view::ViewRef box;
};

TEST_F(BordersTest, UniformSolidBordersWithEqualCornersAreOneStroke) {
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed});
  auto ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& rect = std::get<draw::op::DrawRectangle>(ops[0]);
  // A stroke is centred on its path, so the path lies half the width, 1, inside the box: 100 - 1 =
  // 99 and 50 - 1 = 49.
  EXPECT_EQ(rect.rect, (draw::RectF{1, 1, 99, 49}));
  EXPECT_EQ(rect.width, 2);

  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed}, 10);
  // Assigning ops destroys the old operations, so rect must not be read past this point.
  ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& rounded = std::get<draw::op::DrawRoundedRectangle>(ops[0]);
  // The radius belongs to the stroke's centre line: 10 - 1 = 9.
  EXPECT_EQ(rounded.rect.radius_x, 9);
  EXPECT_EQ(rounded.rect.radius_y, 9);

  // A radius below the width takes the ring: outer radii 1, inner 0.
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed}, 1);
  ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& ring = ring_of(ops[0]);
  ASSERT_EQ(ring.parts.size(), 2u);
  const auto& outer = std::get<draw::PathFigure>(ring.parts[0]->shape());
  const auto& inner = std::get<draw::PathFigure>(ring.parts[1]->shape());
  int outer_arcs = 0;
  for (const auto& seg : outer.segments) outer_arcs += seg.kind == draw::PathSegment::Kind::elliptic_arc ? 1 : 0;
  EXPECT_EQ(outer_arcs, 4);
  // 1 - 2 would be negative, so the inner radius stops at 0 and the hole is made of straight lines
  // alone.
  for (const auto& seg : inner.segments) EXPECT_EQ(seg.kind, draw::PathSegment::Kind::line);
  EXPECT_EQ(*ring.parts[1]->get_bounds(nullptr), (draw::RectF{2, 2, 98, 48}));
}

TEST_F(BordersTest, UnequalWidthsInOneColourFillTheRingOnce) {
  border({1, 2, 3, 4}, {kRed, kRed, kRed, kRed});
  const auto ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& ring = ring_of(ops[0]);
  ASSERT_EQ(ring.parts.size(), 2u);
  // Alternate filling leaves out points enclosed by both outlines, which is what opens the hole.
  EXPECT_EQ(ring.fill_mode, draw::FillMode::alternate);
  // Left 4, top 1, right 100 - 2 = 98, bottom 50 - 3 = 47.
  EXPECT_EQ(*ring.parts[1]->get_bounds(nullptr), (draw::RectF{4, 1, 98, 47}));
  // The ring has its hole: inside the inner box stays empty.
  EXPECT_EQ(pixel(30 + 50, 25 + 25), 0u);
  EXPECT_EQ(pixel(30 + 1, 25 + 25), 0xFFFF0000u);
}

TEST_F(BordersTest, SidesSplitAlongTheDiagonalOfTheWidthsThatMeet) {
  struct Case {
    const char* name;
    std::array<float, 4> widths;
    std::array<PointF, 4> splits;  // top-left, top-right, bottom-right, bottom-left
  };
  // Each split follows the diagonal from a box corner through the inner corner until it meets the
  // first middle line, x = 50 or y = 25. Top-left with left 4 and top 1 falls 1 for every 4
  // across, so it reaches x = 50 at y = 12.5. Bottom-right with right 2 and bottom 3 rises 25
  // while moving 50/3 inwards. With no side width the diagonal is vertical and stays on the box's
  // edge.
  const Case cases[] = {
      {"1, 2, 3, 4", {1, 2, 3, 4}, {PointF{50, 12.5f}, PointF{50, 25}, PointF{100 - 50.0f / 3, 25}, PointF{100.0f / 3, 25}}},
      {"3, 0, 2, 0 (no side widths)", {3, 0, 2, 0}, {PointF{0, 25}, PointF{100, 25}, PointF{100, 25}, PointF{0, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& w = c.widths;
    // Each point is one corner's inset, x from the side width and y from the top or bottom width,
    // starting at the top left and going clockwise.
    const auto quads = border_side_quads(100, 50, {PointF{w[3], w[0]}, PointF{w[1], w[0]}, PointF{w[1], w[2]},
                                                   PointF{w[3], w[2]}});
    // The top quad holds the top-left and top-right splits, the bottom quad
    // the bottom-right and bottom-left ones.
    EXPECT_NEAR(quads[0][3].x, c.splits[0].x, 1e-3);
    EXPECT_NEAR(quads[0][3].y, c.splits[0].y, 1e-3);
    EXPECT_NEAR(quads[0][2].x, c.splits[1].x, 1e-3);
    EXPECT_NEAR(quads[0][2].y, c.splits[1].y, 1e-3);
    // In the bottom quad index 3 is the right-hand split and index 2 the left-hand one, the
    // reverse of the top quad.
    EXPECT_NEAR(quads[2][3].x, c.splits[2].x, 1e-3);
    EXPECT_NEAR(quads[2][3].y, c.splits[2].y, 1e-3);
    EXPECT_NEAR(quads[2][2].x, c.splits[3].x, 1e-3);
    EXPECT_NEAR(quads[2][2].y, c.splits[3].y, 1e-3);
  }
}

TEST_F(BordersTest, SidesOfSeveralColoursAreFilledThroughTheirOwnMasks) {
  struct Case {
    const char* name;
    std::array<float, 4> widths;
    std::array<uint32_t, 4> colours;
    // One push, fill and pop is expected per side that has both a width and a non-zero alpha.
    int masked_fills;
  };
  const Case cases[] = {
      {"four colours", {1, 2, 3, 4}, {kRed, kGreen, kBlue, kGrey}, 4},
      {"only top and bottom have widths", {3, 0, 2, 0}, {kRed, kGreen, kBlue, kGrey}, 2},
      {"a transparent side is left empty", {4, 4, 4, 4}, {kRed, kGreen & 0xFFFFFF00u, kBlue, kGrey}, 3},
      {"widths over half the box leave no hole", {30, 30, 30, 30}, {kRed, kGreen, kBlue, kGrey}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    border(c.widths, c.colours);
    const auto ops = draw_box();
    EXPECT_EQ(count<draw::op::PushLayer>(ops), c.masked_fills);
    EXPECT_EQ(count<draw::op::FillGeometry>(ops), c.masked_fills);
    EXPECT_EQ(count<draw::op::PopLayer>(ops), c.masked_fills);
    for (const auto& op : ops) {
      if (const auto* fill = std::get_if<draw::op::FillGeometry>(&op)) {
        const auto& ring = std::get<draw::GeometryGroup>(fill->geometry->shape());
        // Widths of 30 add up to 60, more than the height of 50, so no inner box remains and the
        // group holds the outer outline alone.
        EXPECT_EQ(ring.parts.size(), c.widths[0] == 30 ? 1u : 2u);
      }
    }
  }
  // Only the right side has a width: one fill in its colour, no masks.
  border({0, 2, 0, 0}, {kRed, kGreen, kBlue, kGrey});
  const auto ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  // Green is the second colour, that of the right side; the sides without width lend neither
  // colour nor operation.
  EXPECT_EQ(std::get<draw::op::FillGeometry>(ops[0]).color, (draw::ColorF{0, 1, 0, 1}));
  // The top quad of 3, 0, 2, 0 is the upper half of the box.
  const auto quads = border_side_quads(100, 50, {PointF{0, 3}, PointF{0, 3}, PointF{0, 2}, PointF{0, 2}});
  EXPECT_EQ(quads[0], (Quad{PointF{0, 0}, PointF{100, 0}, PointF{100, 25}, PointF{0, 25}}));
}

TEST_F(BordersTest, DashedBordersStrokeWithTheDashedStyle) {
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed}, 10, kDashed);
  auto ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& stroke = std::get<draw::op::DrawGeometry>(ops[0]);
  EXPECT_EQ(stroke.width, 2);
  ASSERT_TRUE(stroke.style);
  // Direct2D measures dashes in stroke widths, so 3 at width 2 is a 6 DIP dash followed by a 6 DIP
  // gap.
  EXPECT_EQ(stroke.style->dashes(), (std::vector<float>{3, 3}));
  EXPECT_EQ(*stroke.geometry->get_bounds(nullptr), (draw::RectF{1, 1, 99, 49}));
  // Dotted: round caps on zero-length dashes.
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed}, 0, kDotted);
  ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& dots = std::get<draw::op::DrawGeometry>(ops[0]);
  EXPECT_EQ(dots.style->properties().dash_cap, draw::CapStyle::round);
  // A zero-length dash with round caps is a dot as wide as the stroke; the gap of 2 puts dot
  // centres 4 DIPs apart at width 2.
  EXPECT_EQ(dots.style->dashes(), (std::vector<float>{0, 2}));
  // One pair of styles per device generation.
  auto a = dash_stroke_style(*target.factory, kDashed);
  auto b = dash_stroke_style(*target.factory, kDashed);
  ASSERT_TRUE(a && b);
  // Equal pointers show that the second call returned the same style object instead of making
  // another.
  EXPECT_EQ(a->get(), b->get());
  // Unequal dashed sides: one masked stroke per visible side.
  border({3, 0, 2, 0}, {kRed, kGreen, kBlue, kGrey}, 0, kDashed);
  ops = draw_box();
  EXPECT_EQ(count<draw::op::DrawGeometry>(ops), 2);
  EXPECT_EQ(count<draw::op::PushLayer>(ops), 2);
}

TEST_F(BordersTest, OutlinesRingTheBoxAtTheirOffset) {
  box->paint_props.edit().radii = {10, 10, 10, 10};
  box->paint_props.edit().outline_width = 3;
  box->paint_props.edit().outline_offset = 2;
  box->paint_props.edit().outline_color = kBlue;
  auto ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& ring = ring_of(ops[0]);
  ASSERT_EQ(ring.parts.size(), 2u);
  // The outer edge lies offset plus width, 2 + 3 = 5, outside the box, and the inner edge lies at
  // the offset, 2.
  EXPECT_EQ(*ring.parts[0]->get_bounds(nullptr), (draw::RectF{-5, -5, 105, 55}));
  EXPECT_EQ(*ring.parts[1]->get_bounds(nullptr), (draw::RectF{-2, -2, 102, 52}));
  // Gives the radius of the first arc found, or 0 for a figure made of lines only.
  const auto radius_of = [](const draw::Geometry& g) {
    for (const auto& seg : std::get<draw::PathFigure>(g.shape()).segments) {
      if (seg.kind == draw::PathSegment::Kind::elliptic_arc) return seg.radius;
    }
    return 0.0f;
  };
  // Corner radii grow with the distance from the box: 10 + 5 = 15 outside, 10 + 2 = 12 inside.
  EXPECT_EQ(radius_of(*ring.parts[0]), 15);
  EXPECT_EQ(radius_of(*ring.parts[1]), 12);

  box->paint_props.edit().outline_style = kDashed;
  ops = draw_box();
  ASSERT_EQ(ops.size(), 1u);
  const auto& stroke = std::get<draw::op::DrawGeometry>(ops[0]);
  EXPECT_EQ(stroke.width, 3);
  const auto& shape = std::get<draw::RoundedRect>(stroke.geometry->shape());
  // The dashed outline is stroked along its centre line, 2 + 3 / 2 = 3.5 outside the box, hence
  // the radius 10 + 3.5.
  EXPECT_EQ(shape.rect, (draw::RectF{-3.5f, -3.5f, 103.5f, 53.5f}));
  EXPECT_EQ(shape.radius_x, 13.5f);

  // An offset that turns the outline inside out draws nothing.
  box->paint_props.edit().outline_style = kSolid;
  box->paint_props.edit().outline_width = 2;
  // Even the outer edge is now 30 - 2 = 28 inside the box on every side, which leaves a height of
  // 50 - 56 = -6.
  box->paint_props.edit().outline_offset = -30;
  EXPECT_TRUE(draw_box().empty());
}

TEST_F(BordersTest, ThePassOpacityScalesEveryAlpha) {
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed});
  box->paint_props.edit().outline_width = 1;
  box->paint_props.edit().outline_color = kBlue;
  const auto ops = draw_box(0.5f);
  // The border comes first and the outline second; the indexes below rely on that order.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<draw::op::DrawRectangle>(ops[0]).color.a, 0.5f);
  EXPECT_FLOAT_EQ(std::get<draw::op::FillGeometry>(ops[1]).color.a, 0.5f);
}

TEST_F(BordersTest, NothingIsDrawnWithoutAreaOrVisibleSides) {
  border({2, 2, 2, 2}, {kRed & 0xFFFFFF00u, kRed & 0xFFFFFF00u, kRed & 0xFFFFFF00u, kRed & 0xFFFFFF00u});
  EXPECT_TRUE(draw_box().empty());
  border({2, 2, 2, 2}, {kRed, kRed, kRed, kRed});
  // The border is visible again by now, so only the zero width of the frame can explain an empty
  // result.
  box->frame = {0, 0, 0, 50};
  EXPECT_TRUE(draw_box().empty());
}

}  // namespace
}  // namespace qel_platform_windows::decor
