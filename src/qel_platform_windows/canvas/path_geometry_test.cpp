/*
 * Checks how canvas path operations become device-space segments and how those segments fill. The
 * earlier tests build a DevicePath with arc_to, add_arc or append_segment and compare segment
 * kinds, coordinates and the current point, without drawing. The fixture at the end draws
 * geometries on a small target and reads pixels back, because the fill rule and the start of a
 * reopened figure show up in what gets covered.
 */
#include "qel_platform_windows/canvas/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::canvas {
namespace {

using Kind = DeviceSegmentKind;
namespace cp = qel_core::paint;

std::vector<Kind> path_kinds(const DevicePath& p) {
  std::vector<Kind> out;
  for (const auto& s : p.segments) out.push_back(s.kind);
  return out;
}

// Feeds the elements in order to one path under one matrix. The slot table is empty, so elements
// passed here need literal operands; a bound one would read 0.
DevicePath path_from(std::initializer_list<cp::PathElement> elements, const Matrix& ctm = {}) {
  DevicePath p;
  for (const cp::PathElement& e : elements) append_segment(p, ctm, Segment{&e}, {});
  return p;
}

TEST(CanvasArcTo, DegenerateCasesMoveOrDrawALine) {
  struct Case {
    const char* name;
    bool has_start;
    Matrix ctm;
    double x1, y1, x2, y2, radius;
    // Expected kinds of the whole path, including the move that has_start puts first.
    std::vector<Kind> kinds;
  };
  const Case cases[] = {
      {"an empty path moves to (x1, y1)", false, {}, 10, 0, 10, 10, 5, {Kind::move}},
      {"radius 0 draws a line to (x1, y1)", true, {}, 10, 0, 10, 10, 0, {Kind::move, Kind::line}},
      {"collinear points draw a line", true, {}, 10, 0, 20, 0, 5, {Kind::move, Kind::line}},
      {"(x1, y1) at the current point draws a line", true, {}, 0, 0, 10, 10, 5, {Kind::move, Kind::line}},
      {"(x1, y1) at (x2, y2) draws a line", true, {}, 10, 0, 10, 0, 5, {Kind::move, Kind::line}},
      {"NaN radius draws a line", true, {}, 10, 0, 10, 10, NAN, {Kind::move, Kind::line}},
      {"a singular transform moves", true, {0, 0, 0, 1, 0, 0}, 10, 0, 10, 10, 5, {Kind::move, Kind::move}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePath p;
    // move_to takes device points, so the start is mapped here; arc_to takes user-space points and
    // applies the matrix itself.
    if (c.has_start) p.move_to(c.ctm.apply(0, 0));
    arc_to(p, c.ctm, c.x1, c.y1, c.x2, c.y2, c.radius);
    EXPECT_EQ(path_kinds(p), c.kinds);
    // Each case ends at the mapped (x1, y1). Under the singular matrix m11 is 0, so (10, 0) lands
    // on (0, 0).
    EXPECT_NEAR(p.current_x, c.ctm.apply(c.x1, c.y1).x, 1e-9);
    EXPECT_NEAR(p.current_y, c.ctm.apply(c.x1, c.y1).y, 1e-9);
  }
}

TEST(CanvasArcTo, RoundsTheCornerBetweenItsTangentPoints) {
  // From (0, 0) along x to the corner (10, 0), then down: the tangent
  // points lie 5 from the corner on each leg, the arc's centre at (5, 5).
  DevicePath p;
  p.move_to({0, 0});
  arc_to(p, Matrix{}, 10, 0, 10, 10, 5);
  ASSERT_EQ(path_kinds(p), (std::vector<Kind>{Kind::move, Kind::line, Kind::cubic}));
  EXPECT_NEAR(p.segments[1].v[0], 5, 1e-9);
  EXPECT_NEAR(p.segments[1].v[1], 0, 1e-9);
  EXPECT_NEAR(p.current_x, 10, 1e-9);
  EXPECT_NEAR(p.current_y, 5, 1e-9);

  // Under scale(2) the same construction happens in user space.
  DevicePath scaled;
  const Matrix two{2, 0, 0, 2, 0, 0};
  scaled.move_to(two.apply(0, 0));
  arc_to(scaled, two, 10, 0, 10, 10, 5);
  // The user-space end (10, 5) doubles to (20, 10). A radius of 5 taken in device space would end
  // at (20, 5) instead.
  EXPECT_NEAR(scaled.current_x, 20, 1e-9);
  EXPECT_NEAR(scaled.current_y, 10, 1e-9);
}

TEST(CanvasArcs, QuarterTurnsEachMakeOneCubicOnTheCircle) {
  struct Case {
    const char* name;
    double sweep;
    std::size_t cubics;
  };
  // The canvas's full turn is the f32 2 pi, about 1.7e-7 above the f64 one. Dividing by a quarter
  // turn and simply rounding up would give five cubics, so the second case guards the tolerance.
  const Case cases[] = {
      {"a full turn is four cubics", 2 * std::numbers::pi, 4},
      {"so is the canvas's full turn, a little over 2 pi", arc_sweep(0, 2 * std::numbers::pi, false), 4},
      {"0.1 radians is one", 0.1, 1},
      {"a quarter and a bit is two", std::numbers::pi / 2 + 0.01, 2},
      {"a backwards half turn is two", -std::numbers::pi, 2},
      {"no sweep adds only the start", 0, 0},
      {"a NaN sweep adds only the start", NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePath p;
    // The matrix scales the unit circle by 10 and centres it at (50, 50), so angle 0 starts at
    // (60, 50).
    add_arc(p, {10, 0, 0, 10, 50, 50}, 0, c.sweep);
    std::size_t cubics = 0;
    for (const auto& s : p.segments) {
      if (s.kind != Kind::cubic) continue;
      ++cubics;
      // v[4] and v[5] are the end point; the control points before them lie off the circle and are
      // not checked.
      EXPECT_NEAR(std::hypot(s.v[4] - 50, s.v[5] - 50), 10, 1e-9) << "every end point is on the circle";
    }
    EXPECT_EQ(cubics, c.cubics);
    EXPECT_EQ(p.segments.front().kind, Kind::move);
  }
}

TEST(CanvasArcs, SweepsFollowTheDirectionAndWholeTurns) {
  // Widened from f32 because EXPECT_DOUBLE_EQ allows a few units in the last place, far less than
  // the gap to the f64 2 pi.
  constexpr double kTwoPi = static_cast<double>(6.2831855f);
  // The difference 7 exceeds 6.283, so it becomes a full turn and does not wrap to about 0.717.
  EXPECT_DOUBLE_EQ(arc_sweep(0, 7, false), kTwoPi) << "more than a turn clockwise is one turn";
  EXPECT_DOUBLE_EQ(arc_sweep(7, 0, true), -kTwoPi);
  EXPECT_NEAR(arc_sweep(0, -1, false), kTwoPi - 1, 1e-6) << "clockwise the long way round";
  EXPECT_NEAR(arc_sweep(0, 1, true), -(kTwoPi - 1), 1e-6);
}

TEST(CanvasPathSegments, EmptyPathsAndRadiiFollowTheCanvasRules) {
  using V = cp::PathVerb;
  // A line on an empty path starts its subpath there.
  EXPECT_EQ(path_kinds(path_from({testing::path_element(V::LineTo, {5, 5})})), (std::vector<Kind>{Kind::move}));
  // A negative radius adds nothing.
  EXPECT_TRUE(path_from({testing::path_element(V::Arc, {5, 5, -1, 0, 1})}).segments.empty());
  EXPECT_TRUE(path_from({testing::path_element(V::Ellipse, {5, 5, 2, -1, 0, 0, 1})}).segments.empty());
  // A rectangle closes and leaves the current point at its corner.
  const DevicePath rect = path_from({testing::path_element(V::Rect, {1, 2, 3, 4})});
  EXPECT_EQ(path_kinds(rect), (std::vector<Kind>{Kind::move, Kind::line, Kind::line, Kind::line, Kind::close}));
  EXPECT_EQ(rect.current_x, 1);
  EXPECT_EQ(rect.current_y, 2);
  // A path built under one transform keeps its device-space place.
  const DevicePath moved = path_from({testing::path_element(V::MoveTo, {1, 1})}, {1, 0, 0, 1, 10, 20});
  EXPECT_EQ(moved.current_x, 11);
  EXPECT_EQ(moved.current_y, 21);
}

TEST(CanvasPathSegments, RoundRectRadiiShrinkToFitTheirSides) {
  using V = cp::PathVerb;
  // Radii 10 and 30 on a 20-wide side are scaled by 20 / 40.
  const DevicePath p = path_from({testing::path_element(V::RoundRect, {0, 0, 20, 100, 10, 30, 0, 0})});
  ASSERT_FALSE(p.segments.empty());
  // The outline starts past the top-left corner, at x + radius = 0 + 10 * 20 / 40 = 5.
  EXPECT_NEAR(p.segments[0].v[0], 5, 1e-9) << "the top-left radius 10 becomes 5";
  EXPECT_EQ(p.segments.back().kind, Kind::move) << "a new subpath starts at (x, y)";
}

TEST(CanvasPathSegments, AnOperandBoundToAMissingSlotReadsZero) {
  using V = cp::PathVerb;
  // The first operand is bound to slot 40 and the second stays literal, so only x depends on the
  // table.
  const cp::CanvasOp op = testing::path_op(V::MoveTo, {7, 8}, false, 40);
  DevicePath p;
  append_segment(p, {}, *op_segment(op), {});
  EXPECT_EQ(p.current_x, 0) << "slot 40 is missing";
  EXPECT_EQ(p.current_y, 8);
  // Slot 0 now exists and holds 3, which replaces the literal 7.
  const std::vector<cp::CanvasSlot> slots{testing::number_slot(3)};
  const cp::CanvasOp bound = testing::path_op(V::MoveTo, {7, 8}, false, 0);
  append_segment(p, {}, *op_segment(bound), slots);
  EXPECT_EQ(p.current_x, 3);
}

class CanvasPathGeometry : public ::testing::Test {
 protected:
  // Fills the geometry opaque red on a cleared 40 x 40 target.
  void fill(os::draw::Geometry& g) {
    auto& c = *target.context;
    c.begin_draw();
    // Clearing first lets one test fill twice: the even-odd check would otherwise see the red left
    // by the winding fill.
    c.clear(os::draw::ColorF{0, 0, 0, 0});
    auto brush = *c.create_solid_color_brush({1, 0, 0, 1});
    c.fill_geometry(g, *brush);
    // A failed ASSERT here returns from fill, not from the test that called it.
    ASSERT_TRUE(c.end_draw().has_value());
  }
  testing::DrawTarget target{40, 40};
};

TEST_F(CanvasPathGeometry, EvenOddLeavesAStarsHole) {
  // A five-pointed star in one figure around (20, 20).
  DevicePath star;
  for (int k = 0; k < 5; ++k) {
    // Each step turns 144 degrees, skipping a corner, so the edges cross and wind twice round the
    // centre. The first corner is the top one, (20, 2).
    const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    const Matrix::Point p{20 + 18 * std::cos(a), 20 + 18 * std::sin(a)};
    if (k == 0) {
      star.move_to(p);
    } else {
      star.line_to(p);
    }
  }
  star.close();
  auto winding = path_geometry(*target.factory, star.segments, {}, 0);
  ASSERT_TRUE(winding.has_value());
  fill(**winding);
  EXPECT_EQ(target.pixel(20, 20), 0xFFFF0000u) << "non-zero fills the centre";
  auto alternate = path_geometry(*target.factory, star.segments, {}, 1);
  ASSERT_TRUE(alternate.has_value());
  fill(**alternate);
  EXPECT_EQ(target.pixel(20, 20), 0u) << "even-odd leaves the hole";
  EXPECT_EQ(target.pixel(20, 5), 0xFFFF0000u) << "a point is still filled";
}

TEST_F(CanvasPathGeometry, ALineAfterACloseStartsAtTheSubpathsStart) {
  // Triangle (20, 5) (35, 5) (35, 20), closed; then lines to (35, 35) and
  // (20, 35). The second figure runs from the closed subpath's start
  // (20, 5), so it covers (22, 15); begun at the origin or at the last
  // corner (35, 20) it would not.
  DevicePath p;
  p.move_to({20, 5});
  p.line_to({35, 5});
  p.line_to({35, 20});
  p.close();
  p.line_to({35, 35});
  p.line_to({20, 35});
  auto g = path_geometry(*target.factory, p.segments, {}, 0);
  ASSERT_TRUE(g.has_value());
  fill(**g);
  EXPECT_EQ(target.pixel(30, 8), 0xFFFF0000u) << "the closed triangle";
  // Over x = 22 the second figure's edge from (20, 5) to (35, 35) is at y = 9, so (22, 15) is
  // inside it. The first triangle ends at y = 7 there and cannot have painted this pixel.
  EXPECT_EQ(target.pixel(22, 15), 0xFFFF0000u) << "the second figure starts at (20, 5)";
  EXPECT_EQ(target.pixel(10, 30), 0u) << "nothing left of the figures";
}

}  // namespace
}  // namespace qel_platform_windows::canvas
