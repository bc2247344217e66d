/*
 * Checks the canvas hit geometry on two levels: the path operations called directly, with the
 * flattened points compared, and whole display lists, with the answer for one point compared.
 * Small builders make the ops and path segments by hand; `fill_hit` and `stroke_hit` replay a list
 * and ask about a point in canvas space. The order of a list matters: a segment is flattened under
 * the transform in force when it is reached, while a stroke is judged by the state left at the end
 * of the list.
 */
#include "qel_core/canvas/hit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qel_core::canvas::hit {
namespace {

using paint::CanvasOp;
using paint::OpKind;
using paint::PathElement;
using paint::PathVerb;

// Fills the operands from index 0 and leaves the rest at their defaults; the list must not be
// longer than the element's value array.
PathElement element(PathVerb verb, std::initializer_list<float> values, bool ccw = false) {
  PathElement e;
  e.verb = verb;
  e.ccw = ccw;
  std::size_t i = 0;
  for (float v : values) e.values[i++] = v;
  return e;
}

CanvasOp op(OpKind kind, std::initializer_list<float> values = {}) {
  CanvasOp o;
  o.kind = kind;
  std::size_t i = 0;
  for (float v : values) o.values[i++] = v;
  return o;
}

// Wraps one segment in a Path op of its own. Several such ops in a list add to the same current
// path, which the nested rectangles below depend on.
CanvasOp seg(PathVerb verb, std::initializer_list<float> values, bool ccw = false) {
  CanvasOp o = op(OpKind::Path);
  auto path = std::make_shared<paint::CanvasPath>();
  path->elements.push_back(element(verb, values, ccw));
  o.payload = path;
  return o;
}

// The cap travels in the op's `rule` field, not among its float values.
CanvasOp cap(std::uint8_t c) {
  CanvasOp o = op(OpKind::LineCap);
  o.rule = c;
  return o;
}

TEST(CanvasHitPath, MovesCloseAndLines) {
  HitPath p;
  move_to(p, {0, 0});
  move_to(p, {5, 5});
  line_to(p, {10, 5});
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_EQ(p.subpaths[0].points, (std::vector<Point>{{5, 5}, {10, 5}}));

  close_path(p);
  // Closing opened a second subpath at (5, 5), so this line starts there and not at (10, 5), the
  // last point drawn.
  line_to(p, {7, 7});
  ASSERT_EQ(p.subpaths.size(), 2u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_FALSE(p.subpaths[1].closed);
  EXPECT_EQ(p.subpaths[1].points, (std::vector<Point>{{5, 5}, {7, 7}})) << "goes on from the closed one's start";

  HitPath empty;
  close_path(empty);
  const std::array<Point, 2> q{Point{1, 1}, Point{2, 2}};
  curve_to(empty, q);
  EXPECT_TRUE(empty.subpaths.empty()) << "no current subpath: close and curves add nothing";
}

TEST(CanvasHitPath, FlatteningIsBoundedAndFollowsTheDeviceSize) {
  auto arc_points = [](float scale) {
    HitPath p;
    arc(p, Matrix{scale, 0, 0, scale, 0, 0}, {0, 0}, 100, 100, 0, 0, 6.2831855f);
    return p.subpaths.at(0).points.size();
  };
  // A chord of angle t strays 100·(1 − cos(t/2)) from a circle of radius 100. A quarter pixel
  // allows t ≈ 0.1415, so a full turn takes 45 chords, which is 46 points with the start.
  EXPECT_EQ(arc_points(1), 46u);
  EXPECT_EQ(arc_points(0.001f), 5u) << "a device radius of a quarter pixel or less steps by quarter turns";
  // The limit of 1,024 chords decides here, plus the start point.
  EXPECT_EQ(arc_points(1e6f), 1025u);

  auto cubic_pieces = [](float length) {
    HitPath p;
    move_to(p, {0, 0});
    // Control points at even thirds of a straight line make the control polygon exactly `length`
    // long, so the piece count depends on that one number.
    const std::array<Point, 3> q{Point{length / 3, 0}, Point{2 * length / 3, 0}, Point{length, 0}};
    curve_to(p, q);
    EXPECT_EQ(p.subpaths[0].points.back(), (Point{length, 0})) << "the last point is the end";
    return p.subpaths[0].points.size() - 1;
  };
  EXPECT_EQ(cubic_pieces(100), 10u);
  EXPECT_EQ(cubic_pieces(1'000'000), 512u);
  // A curve of no length still gives one piece, so its end point is appended.
  EXPECT_EQ(cubic_pieces(0), 1u);
}

TEST(CanvasHitPath, ArcToDegenerates) {
  const Matrix identity;
  struct Case {
    const char* name;
    bool open;
    Point p1, p2;
    float radius;
    Matrix m;
    std::vector<Point> points;  // of the last subpath
  };
  // Each case starts from (0, 0) unless `open` is false. The expected points tell apart the two
  // ways to degenerate: a line to p1, or nothing added. With no open subpath, p1 goes through the
  // matrix: (3, 4) scaled by 2 starts the path at (6, 8).
  const Case cases[] = {
      {"p1 on the current point", true, {0, 0}, {10, 10}, 5, identity, {{0, 0}, {0, 0}}},
      {"three points on a line", true, {5, 0}, {10, 0}, 5, identity, {{0, 0}, {5, 0}}},
      {"radius 0", true, {5, 0}, {5, 5}, 0, identity, {{0, 0}, {5, 0}}},
      {"negative radius", true, {5, 0}, {5, 5}, -1, identity, {{0, 0}}},
      {"no open subpath starts one at p1", false, {3, 4}, {5, 5}, 2, Matrix{2, 0, 0, 2, 0, 0}, {{6, 8}}},
      {"a transform that scales by 0", true, {5, 0}, {5, 5}, 2, Matrix{0, 0, 0, 0, 0, 0}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitPath p;
    if (c.open) move_to(p, {0, 0});
    arc_to(p, c.m, c.p1, c.p2, c.radius);
    ASSERT_FALSE(p.subpaths.empty());
    EXPECT_EQ(p.subpaths.back().points, c.points);
  }
  // A right-angle corner: from the first tangent point to the second.
  HitPath p;
  move_to(p, {0, 0});
  // With a radius of 4 the tangent points lie 4 from the corner (10, 0) along each side, at (6, 0)
  // and (10, 4). Index 0 is still the current point, so the arc begins at index 1.
  arc_to(p, identity, {10, 0}, {10, 10}, 4);
  const auto& pts = p.subpaths[0].points;
  EXPECT_NEAR(pts[1].x, 6, 1e-4);
  EXPECT_NEAR(pts[1].y, 0, 1e-4);
  EXPECT_NEAR(pts.back().x, 10, 1e-4);
  EXPECT_NEAR(pts.back().y, 4, 1e-4);
}

bool fill_hit(const std::vector<CanvasOp>& ops, Point at, bool even_odd = false) {
  Replayed r = replay(ops);
  return in_fill(r.path, at, even_odd);
}
// Passes the state left by the whole replay, so a width or cap set after the segments would count
// as well.
bool stroke_hit(const std::vector<CanvasOp>& ops, Point at) {
  Replayed r = replay(ops);
  return in_stroke(r.path, r.state, at);
}

TEST(CanvasHitTest, PointsInTheFill) {
  const std::vector<CanvasOp> square{seg(PathVerb::Rect, {0, 0, 10, 10})};
  // Both rectangles wind the same way, so (15, 15) has winding number 2: in by the nonzero rule,
  // out by even-odd.
  const std::vector<CanvasOp> nested{seg(PathVerb::Rect, {0, 0, 30, 30}), seg(PathVerb::Rect, {10, 10, 10, 10})};
  const std::vector<CanvasOp> moved{op(OpKind::Translate, {100, 0}), seg(PathVerb::Rect, {0, 0, 10, 10})};
  const std::vector<CanvasOp> cleared{seg(PathVerb::Rect, {0, 0, 10, 10}), op(OpKind::BeginPath)};
  const std::vector<CanvasOp> no_arc{seg(PathVerb::Arc, {5, 5, -1, 0, 6.2831855f})};
  // The corner arc is centred on (10, 10) with radius 10; (1, 1) is about 12.7 away and so falls
  // outside it.
  const std::vector<CanvasOp> round{seg(PathVerb::RoundRect, {0, 0, 20, 20, 10, 10, 10, 10})};
  const std::vector<CanvasOp> flipped{seg(PathVerb::RoundRect, {20, 20, -20, -20, 0, 0, 0, 0})};
  const std::vector<CanvasOp> circle{seg(PathVerb::Arc, {50, 50, 10, 0, 6.2831855f})};
  // A quarter turn maps (x, y) to (−y, x), so the 10 by 5 rectangle covers x from −5 to 0 and y
  // from 0 to 10.
  const std::vector<CanvasOp> rotated{op(OpKind::Rotate, {1.5707964f}), seg(PathVerb::Rect, {0, 0, 10, 5})};
  // The scale comes after the rectangle was flattened, so its right edge stays at 10; scaled, it
  // would reach 20 and take in (15, 5).
  const std::vector<CanvasOp> set_after{seg(PathVerb::Rect, {0, 0, 10, 10}), op(OpKind::SetTransform, {2, 0, 0, 2, 0, 0})};
  struct Case {
    const char* name;
    // A reference, so the lists above must outlive the table.
    const std::vector<CanvasOp>& ops;
    Point at;
    bool even_odd;
    bool in;
  } cases[] = {
      {"inside", square, {5, 5}, false, true},
      {"on the edge", square, {10, 5}, false, true},
      {"just past the edge", square, {10.01f, 5}, false, false},
      {"nested, nonzero", nested, {15, 15}, false, true},
      {"nested, even-odd", nested, {15, 15}, true, false},
      {"nested, even-odd ring", nested, {5, 5}, true, true},
      {"translated, in canvas space", moved, {105, 5}, false, true},
      {"translated, the user point", moved, {5, 5}, false, false},
      {"beginPath empties", cleared, {5, 5}, false, false},
      {"negative radius adds nothing", no_arc, {5, 5}, false, false},
      {"round corner cut off", round, {1, 1}, false, false},
      {"round rect middle", round, {10, 1}, false, true},
      {"negative sizes", flipped, {10, 10}, false, true},
      {"circle", circle, {56, 56}, false, true},
      {"outside the circle", circle, {58, 58}, false, false},
      {"rotated a quarter turn", rotated, {-2.5f, 5}, false, true},
      {"the path keeps its transform", set_after, {15, 5}, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_hit(c.ops, c.at, c.even_odd), c.in) << c.name;
}

TEST(CanvasHitTest, PointsInTheStroke) {
  const CanvasOp line_from = seg(PathVerb::MoveTo, {0, 0}), line_to_end = seg(PathVerb::LineTo, {10, 0});
  // Puts the given state ops before a line from (0, 0) to (10, 0) of width 2. The half width is 1,
  // so (10.8, 0.8), about 1.13 from the end, misses the round cap but lies in the square one,
  // which reaches x = 11.
  auto line = [&](std::vector<CanvasOp> before) {
    before.push_back(op(OpKind::LineWidth, {2}));
    before.push_back(line_from);
    before.push_back(line_to_end);
    return before;
  };
  const auto butt = line({}), round = line({cap(1)}), square = line({cap(2)});
  std::vector<CanvasOp> wide{op(OpKind::Scale, {2, 2}), op(OpKind::LineWidth, {4}), seg(PathVerb::MoveTo, {0, 0}),
                             seg(PathVerb::LineTo, {10, 0})};
  // Widths of 0 and −1 are ignored and Restore undoes the 10, which leaves 6 and a half width of
  // 3. The point at distance 4 would be in if the 10 had stayed.
  std::vector<CanvasOp> kept_width{op(OpKind::LineWidth, {6}), op(OpKind::LineWidth, {0}), op(OpKind::LineWidth, {-1}),
                                   op(OpKind::Save), op(OpKind::LineWidth, {10}), op(OpKind::Restore),
                                   seg(PathVerb::MoveTo, {0, 0}), seg(PathVerb::LineTo, {10, 0})};
  // No width is set, so the default of 1 applies and the stroke reaches half a pixel to either
  // side of an edge.
  std::vector<CanvasOp> closed{seg(PathVerb::Rect, {0, 0, 10, 10})};
  struct Case {
    const char* name;
    const std::vector<CanvasOp>& ops;
    Point at;
    bool in;
  } cases[] = {
      {"past the end, butt", butt, {11, 0}, false},
      {"past the end, round", round, {11, 0}, true},
      {"past the end, square", square, {11, 0}, true},
      {"beside the line, butt", butt, {5, 1}, true},
      {"round cap corner", round, {10.8f, 0.8f}, false},
      {"square cap corner", square, {10.8f, 0.8f}, true},
      {"before the start, square", square, {-0.5f, 0.5f}, true},
      {"before the start, butt", butt, {-0.5f, 0.5f}, false},
      {"scale 2, width 4: half width 4", wide, {10, 4}, true},
      {"scale 2, width 4: not 4.1", wide, {10, 4.1f}, false},
      {"0, negative and restored widths leave 6", kept_width, {5, 3}, true},
      {"not 10", kept_width, {5, 4}, false},
      {"closed: the closing edge", closed, {0, 5}, true},
      {"closed: the middle", closed, {5, 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(stroke_hit(c.ops, c.at), c.in) << c.name;
  EXPECT_FALSE(stroke_hit({}, {0, 0})) << "no path";
}

TEST(CanvasHitTest, AnimatedOperandsCountAsZero) {
  CanvasOp moved = op(OpKind::Translate, {100, 0});
  moved.slots.bind(0, 0);
  auto path = std::make_shared<paint::CanvasPath>();
  path->elements.push_back(element(PathVerb::Rect, {50, 0, 10, 10}));
  path->elements[0].slots.bind(0, 1);
  CanvasOp rect = op(OpKind::Path);
  rect.payload = path;
  // (5, 5) is in only if both the bound translation of 100 and the bound x of 50 count as 0. Were
  // just the translation zeroed, the rectangle would cover (55, 5) instead.
  EXPECT_TRUE(fill_hit({moved, rect}, {5, 5}));
  EXPECT_FALSE(fill_hit({moved, rect}, {55, 5}));
}

}  // namespace
}  // namespace qel_core::canvas::hit
