/*
 * Tests geometries through two outlets: the rectangle that get_bounds answers, and pixels read
 * back after drawing into small bitmaps. Shapes come from the fixture's factory, and paths are
 * written through a sink, mostly by the helper that expects a clean close. Sample pixels are
 * chosen inside, outside or on an edge of a shape, so that each check separates one rule from its
 * alternative. Tables of cases carry a name or mode into the failure message.
 */
#include "os/draw/geometry.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A closed path geometry written through its sink.
template <class F>
Ref<PathGeometry> path(Factory& factory, F&& write) {
  // Results are dereferenced without a check, so this helper is for paths expected to succeed.
  // Tests of misplaced calls open and close the sink themselves.
  auto g = *factory.create_path_geometry();
  auto sink = *g->open();
  write(*sink);
  EXPECT_TRUE(sink->close());
  return g;
}

class GeometryTest : public DrawTest {};

TEST_F(GeometryTest, BoundsAreTightUnderTheTransform) {
  auto& f = *factory_;
  auto rect = *f.create_rectangle_geometry({10, 20, 30, 60});
  auto ellipse = *f.create_ellipse_geometry({{50, 50}, 20, 10});
  // The height along this curve is 300t(1 - t), which peaks at 75 when t is one half. Bounds taken
  // from the control points would say 100.
  auto cubic = path(f, [](GeometrySink& s) {
    s.begin_figure({0, 0}, FigureBegin::filled);
    s.add_bezier({{0, 100}, {100, 100}, {100, 0}});
    s.end_figure(FigureEnd::open);
  });
  // Here the height is 200t(1 - t), so the peak is 50, half the control point's height.
  auto quadratic = path(f, [](GeometrySink& s) {
    s.begin_figure({0, 0}, FigureBegin::filled);
    s.add_quadratic_bezier({{50, 100}, {100, 0}});
    s.end_figure(FigureEnd::closed);
  });
  // The chord of 100 equals the diameter, so the centre is (50, 0) and both arcs are exact halves.
  // The sweep alone decides the side: clockwise reaches y = -50 in y-down space, counter-clockwise
  // y = 50.
  const auto half_circle = [&](SweepDirection sweep) {
    return path(f, [&](GeometrySink& s) {
      s.begin_figure({0, 0}, FigureBegin::filled);
      s.add_arc({{100, 0}, {50, 50}, 0, sweep, ArcSize::small});
      s.end_figure(FigureEnd::closed);
    });
  };
  auto over = half_circle(SweepDirection::clockwise);
  auto under = half_circle(SweepDirection::counter_clockwise);
  // Radii too small for the chord grow to reach it: still a half circle.
  auto grown = path(f, [](GeometrySink& s) {
    s.begin_figure({0, 0}, FigureBegin::filled);
    // A radius of 10 must grow five times, to 50, before the ellipse spans the chord of 100.
    s.add_arc({{100, 0}, {10, 10}, 0, SweepDirection::clockwise, ArcSize::small});
    s.end_figure(FigureEnd::closed);
  });
  // Closing without any figure is a success, and the path then has the empty bounds {1, 1, 0, 0}.
  auto empty = path(f, [](GeometrySink&) {});
  // The geometry's own transform applies before the world. The scale turns {10, 20, 30, 60} into
  // {20, 60, 60, 180}, and the later translation by (1, 1) gives {21, 61, 61, 181}.
  auto scaled = *f.create_transformed_geometry(*rect, Matrix3x2::scale(2, 3));
  Geometry* parts[] = {rect.get(), ellipse.get()};
  auto group = *f.create_geometry_group(FillMode::alternate, parts);
  auto a = *f.create_rectangle_geometry({0, 0, 10, 10});
  auto b = *f.create_rectangle_geometry({5, 5, 15, 15});
  auto far = *f.create_rectangle_geometry({20, 0, 30, 10});
  auto top = *f.create_rectangle_geometry({0, 0, 10, 5});
  auto unite = *a->combine(*far, CombineMode::union_, nullptr);
  auto meet = *a->combine(*b, CombineMode::intersect, nullptr);
  // One square ends at x = 10 and the other starts at 20, so no area is shared and the bounds must
  // come out empty.
  auto apart = *a->combine(*far, CombineMode::intersect, nullptr);
  // Taking away the upper half leaves {0, 5, 10, 10}. Simply reusing the first input's box would
  // give a top of 0, so this case shows that the result itself is measured.
  auto rest = *a->combine(*top, CombineMode::exclude, nullptr);
  const Matrix3x2 move = Matrix3x2::translation(20, 0);
  // Only the second operand moves. The same square is used twice, at 0 to 10 and at 20 to 30,
  // which joins to a width of 30.
  auto moved_union = *a->combine(*a, CombineMode::union_, &move);
  auto line = path(f, [](GeometrySink& s) {
    s.begin_figure({0, 0}, FigureBegin::hollow);
    s.add_line({10, 0});
    s.end_figure(FigureEnd::open);
  });
  // A width of 2 puts 1 on each side of the line, giving y from -1 to 1, and flat caps add nothing
  // to its length. The square caps below add half the width at each end, so x runs from -1 to 11.
  auto flat = *line->widen(2, nullptr, nullptr);
  auto square_caps = *f.create_stroke_style({.start_cap = CapStyle::square, .end_cap = CapStyle::square}, {});
  auto capped = *line->widen(2, square_caps.get(), nullptr);
  auto nan_rect = *f.create_rectangle_geometry({0, 0, kNaN, 10});

  // A quarter turn sends (x, y) to (-y, x). The rectangle {10, 20, 30, 60} therefore lands on
  // {-60, 10, -20, 30}.
  const Matrix3x2 quarter = Matrix3x2::rotation(90);
  struct Case {
    std::string name;
    Geometry* geometry;
    std::optional<Matrix3x2> world;
    RectF want;
    // The default suits bounds taken from an outline. Cases measured on coverage pass 0.05, since
    // 1/1024 of a 30 unit shape is already about 0.03.
    float tolerance = 1e-3f;
  };
  // For the ellipse turned 45 degrees about its centre, the half extent is the square root of (20²
  // + 10²) / 2, or 15.811, on both axes.
  const std::vector<Case> cases{
      {"rectangle", rect.get(), std::nullopt, {10, 20, 30, 60}},
      {"rectangle turned a quarter", rect.get(), quarter, {-60, 10, -20, 30}},
      {"ellipse", ellipse.get(), std::nullopt, {30, 40, 70, 60}},
      {"ellipse turned a quarter", ellipse.get(), quarter, {-60, 30, -40, 70}},
      {"ellipse turned 45 degrees", ellipse.get(), Matrix3x2::rotation(45, {50, 50}),
       {50 - 15.811f, 50 - 15.811f, 50 + 15.811f, 50 + 15.811f}, 0.01f},
      {"cubic Bezier: its extreme, not its controls", cubic.get(), std::nullopt, {0, 0, 100, 75}},
      {"quadratic Bezier", quadratic.get(), std::nullopt, {0, 0, 100, 50}},
      {"clockwise arc goes over the top", over.get(), std::nullopt, {0, -50, 100, 0}},
      {"counter-clockwise arc goes under", under.get(), std::nullopt, {0, 0, 100, 50}},
      {"radii grow to reach the end point", grown.get(), std::nullopt, {0, -50, 100, 0}},
      {"empty path", empty.get(), std::nullopt, {1, 1, 0, 0}},
      {"transformed", scaled.get(), Matrix3x2::translation(1, 1), {21, 61, 61, 181}},
      {"group", group.get(), std::nullopt, {10, 20, 70, 60}},
      {"union", unite.get(), std::nullopt, {0, 0, 30, 10}, 0.05f},
      {"union with a transformed input", moved_union.get(), std::nullopt, {0, 0, 30, 10}, 0.05f},
      {"intersection", meet.get(), std::nullopt, {5, 5, 10, 10}, 0.05f},
      {"intersection of apart shapes", apart.get(), std::nullopt, {1, 1, 0, 0}},
      {"exclusion measured on its coverage", rest.get(), std::nullopt, {0, 5, 10, 10}, 0.05f},
      {"exclusion under a scale", rest.get(), Matrix3x2::scale(2, 2), {0, 10, 20, 20}, 0.05f},
      {"widened line, flat caps", flat.get(), std::nullopt, {0, -1, 10, 1}, 0.05f},
      {"widened line, square caps", capped.get(), std::nullopt, {-1, -1, 11, 1}, 0.05f},
      {"a coordinate that is not a number", nan_rect.get(), std::nullopt, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    auto b = c.geometry->get_bounds(c.world ? &*c.world : nullptr);
    ASSERT_TRUE(b.has_value()) << c.name;
    EXPECT_NEAR(b->left, c.want.left, c.tolerance) << c.name;
    EXPECT_NEAR(b->top, c.want.top, c.tolerance) << c.name;
    EXPECT_NEAR(b->right, c.want.right, c.tolerance) << c.name;
    EXPECT_NEAR(b->bottom, c.want.bottom, c.tolerance) << c.name;
  }
}

TEST_F(GeometryTest, TheSinkRefusesMisplacedCallsAtClose) {
  struct Case {
    std::string name;
    std::function<void(GeometrySink&)> write;
  };
  // Three of these raise the failure flag in the misplaced call. The figure left open raises none,
  // and close refuses it because the figure has not ended.
  const std::vector<Case> cases{
      {"a line outside a figure", [](GeometrySink& s) { s.add_line({1, 1}); }},
      {"a figure begun inside another",
       [](GeometrySink& s) {
         s.begin_figure({0, 0}, FigureBegin::filled);
         s.begin_figure({0, 0}, FigureBegin::filled);
       }},
      {"a figure left open", [](GeometrySink& s) { s.begin_figure({0, 0}, FigureBegin::filled); }},
      {"an end without a figure", [](GeometrySink& s) { s.end_figure(FigureEnd::closed); }},
  };
  for (const Case& c : cases) {
    auto g = *factory_->create_path_geometry();
    // An unopened path is refused, which differs from the empty bounds it answers once its sink
    // has closed.
    EXPECT_EQ(g->get_bounds(nullptr).error().hr, D2DERR_WRONG_STATE) << c.name << ": not yet written";
    auto sink = *g->open();
    // The second open must fail while the first sink is still in use, and it must not disturb that
    // sink.
    EXPECT_EQ(g->open().error().hr, D2DERR_WRONG_STATE) << c.name << ": opened twice";
    c.write(*sink);
    EXPECT_EQ(sink->close().error().hr, D2DERR_WRONG_STATE) << c.name;
    // A failed close still ends the writing stage, so bounds are a success here, with the empty
    // rectangle.
    EXPECT_EQ(*g->get_bounds(nullptr), (RectF{1, 1, 0, 0})) << c.name << ": the path stays empty";
  }
}

TEST_F(GeometryTest, PathsFillByTheirModeAndFiguresByTheirKind) {
  // Two squares, one inside the other, both clockwise.
  const auto nested = [&](FillMode mode) {
    return path(*factory_, [&](GeometrySink& s) {
      s.set_fill_mode(mode);
      // The insets give squares from 0 to 40 and from 10 to 30. Both run the same way round, so
      // the inner area has winding number 2: non-zero and filled under winding, but even and a
      // hole under alternate.
      for (float inset : {0.0f, 10.0f}) {
        s.begin_figure({inset, inset}, FigureBegin::filled);
        // Three corners are enough: the start point is the fourth, and the closed end supplies the
        // last side.
        const PointF corners[] = {{40 - inset, inset}, {40 - inset, 40 - inset}, {inset, 40 - inset}};
        s.add_lines(corners);
        s.end_figure(FigureEnd::closed);
      }
    });
  };
  for (FillMode mode : {FillMode::alternate, FillMode::winding}) {
    auto target = bitmap(40, 40);
    auto g = nested(mode);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*g, *red_); }));
    EXPECT_TRUE(near(*target, 5, 5, kRed));
    EXPECT_TRUE(near(*target, 20, 20, mode == FillMode::winding ? kRed : kClearPixel))
        << "the inner square is a hole only when alternating";
  }

  // A hollow figure is stroked but never filled; an open one is filled as
  // if closed, and stroked without its closing side.
  auto hollow = path(*factory_, [](GeometrySink& s) {
    s.begin_figure({10, 10}, FigureBegin::hollow);
    const PointF corners[] = {{30, 10}, {30, 30}, {10, 30}};
    s.add_lines(corners);
    s.end_figure(FigureEnd::closed);
  });
  auto open = path(*factory_, [](GeometrySink& s) {
    s.begin_figure({10, 10}, FigureBegin::filled);
    const PointF corners[] = {{30, 10}, {30, 30}, {10, 30}};
    s.add_lines(corners);
    s.end_figure(FigureEnd::open);
  });
  // The hollow figure is filled first, so its clear pixel is read before anything has painted the
  // square red.
  auto target = bitmap(40, 40);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*hollow, *red_); }));
  EXPECT_TRUE(near(*target, 20, 20, kClearPixel)) << "hollow figures are not filled";
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*open, *red_); }));
  EXPECT_TRUE(near(*target, 20, 20, kRed)) << "open figures fill as closed ones";
  auto strokes = bitmap(40, 40);
  // A width of 2 along x = 30 covers 29 to 31, so pixel 30 lies fully inside the stroke. Pixel 10
  // is the same on the left side, which this open figure lacks; the open one must be checked
  // before the hollow one paints that side.
  ASSERT_TRUE(draw(*strokes, [&](DeviceContext& c) { c.draw_geometry(*open, *red_, 2); }));
  EXPECT_TRUE(near(*strokes, 30, 20, kRed)) << "the right side";
  EXPECT_TRUE(near(*strokes, 10, 20, kClearPixel)) << "the closing side of an open figure";
  ASSERT_TRUE(draw(*strokes, [&](DeviceContext& c) { c.draw_geometry(*hollow, *red_, 2); }));
  EXPECT_TRUE(near(*strokes, 10, 20, kRed)) << "a closed hollow figure strokes all four sides";
}

TEST_F(GeometryTest, CurvesFillTheirArea) {
  // A circle of radius 20 from two end-point arcs, and a cubic lens.
  auto circle = path(*factory_, [](GeometrySink& s) {
    // Each arc is half of the circle around (20, 20): the first goes over the top to (40, 20), the
    // second returns underneath.
    s.begin_figure({0, 20}, FigureBegin::filled);
    s.add_arc({{40, 20}, {20, 20}, 0, SweepDirection::clockwise, ArcSize::small});
    s.add_arc({{0, 20}, {20, 20}, 0, SweepDirection::clockwise, ArcSize::small});
    s.end_figure(FigureEnd::closed);
  });
  auto target = bitmap(40, 40);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*circle, *red_); }));
  EXPECT_TRUE(near(*target, 20, 20, kRed));
  // This pixel's centre is about 18.5 from the circle's centre, inside the radius of 20. The
  // centre of pixel (2, 2) is about 24.7 away, so it stays clear.
  EXPECT_TRUE(near(*target, 20, 1, kRed));
  EXPECT_TRUE(near(*target, 2, 2, kClearPixel)) << "outside the circle";
  // The same circle as an ellipse geometry covers the same pixels.
  auto ellipse = *factory_->create_ellipse_geometry({{20, 20}, 20, 20});
  auto again = bitmap(40, 40);
  ASSERT_TRUE(draw(*again, [&](DeviceContext& c) { c.fill_geometry(*ellipse, *red_); }));
  // Samples every third pixel in both directions, edges included. The allowance of 3 covers small
  // differences in antialiasing between arcs and an ellipse.
  for (uint32_t y = 0; y < 40; y += 3) {
    for (uint32_t x = 0; x < 40; x += 3) ASSERT_TRUE(near(*again, x, y, at(*target, x, y), 3)) << x << "," << y;
  }
}

TEST_F(GeometryTest, CombinationsFillPerPixel) {
  // Square a = [0, 20)^2 and square b = [10, 30)^2.
  auto a = *factory_->create_rectangle_geometry({0, 0, 20, 20});
  auto b = *factory_->create_rectangle_geometry({10, 10, 30, 30});
  struct Case {
    CombineMode mode;
    bool only_a, both, only_b;
  };
  // The three flags say whether the area in a alone, in both, or in b alone is filled. They are
  // read at pixels (5, 5), (15, 15) and (25, 25).
  const Case cases[] = {
      {CombineMode::union_, true, true, true},
      {CombineMode::intersect, false, true, false},
      {CombineMode::xor_, true, false, true},
      {CombineMode::exclude, true, false, false},
  };
  for (const Case& c : cases) {
    auto combined = *a->combine(*b, c.mode, nullptr);
    auto target = bitmap(32, 32);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) { ctx.fill_geometry(*combined, *red_); }));
    const auto want = [](bool in) { return in ? kRed : kClearPixel; };
    EXPECT_TRUE(near(*target, 5, 5, want(c.only_a))) << static_cast<int>(c.mode);
    EXPECT_TRUE(near(*target, 15, 15, want(c.both))) << static_cast<int>(c.mode);
    EXPECT_TRUE(near(*target, 25, 25, want(c.only_b))) << static_cast<int>(c.mode);
    // This pixel lies in neither square, so it must stay clear in each mode.
    EXPECT_TRUE(near(*target, 25, 5, kClearPixel)) << static_cast<int>(c.mode);
  }
  // A combination of combinations, under a group and a transform.
  auto ring = *(*factory_->create_ellipse_geometry({{16, 16}, 14, 14}))
                   ->combine(**factory_->create_ellipse_geometry({{16, 16}, 8, 8}), CombineMode::exclude, nullptr);
  // The ring appears twice in the group, once in place and once shifted by 32, so the holes are
  // centred at x = 16 and x = 48. Its need for coverage must carry up through both the transform
  // and the group.
  auto moved = *factory_->create_transformed_geometry(*ring, Matrix3x2::translation(32, 0));
  Geometry* parts[] = {ring.get(), moved.get()};
  auto rings = *factory_->create_geometry_group(FillMode::winding, parts);
  auto target = bitmap(64, 32);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) { ctx.fill_geometry(*rings, *red_); }));
  for (uint32_t x : {16u, 48u}) {
    EXPECT_TRUE(near(*target, x, 16, kClearPixel)) << "the hole at " << x;
    // Row 5 is about 10.5 above the centre, between the inner radius of 8 and the outer radius of
    // 14.
    EXPECT_TRUE(near(*target, x, 5, kRed)) << "the ring at " << x;
  }
}

TEST_F(GeometryTest, StrokesOfCombinationsAndWideningsFollowTheResultsOutline) {
  auto a = *factory_->create_rectangle_geometry({4, 4, 20, 20});
  auto b = *factory_->create_rectangle_geometry({12, 12, 28, 28});
  auto unite = *a->combine(*b, CombineMode::union_, nullptr);
  auto target = bitmap(32, 32);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_geometry(*unite, *red_, 2); }));
  EXPECT_TRUE(near(*target, 4, 10, kRed)) << "a's outer side";
  EXPECT_TRUE(near(*target, 27, 20, kRed)) << "b's outer side";
  // The stroke along x = 20 would cover pixel 19 if each input were stroked separately. At y = 14
  // that side is already inside b, so it must not show.
  EXPECT_TRUE(near(*target, 19, 14, kClearPixel)) << "a's side inside b is not part of the union's outline";
  EXPECT_TRUE(near(*target, 16, 16, kClearPixel));

  // A widened line filled is the line's stroke; stroking the widening
  // draws its two long sides and leaves its middle.
  auto line = path(*factory_, [](GeometrySink& s) {
    s.begin_figure({4, 16}, FigureBegin::hollow);
    s.add_line({28, 16});
    s.end_figure(FigureEnd::open);
  });
  // A width of 12 around y = 16 makes a band from y = 10 to y = 22.
  auto wide = *line->widen(12, nullptr, nullptr);
  auto filled = bitmap(32, 32);
  auto stroked = bitmap(32, 32);
  ASSERT_TRUE(draw(*filled, [&](DeviceContext& c) { c.fill_geometry(*wide, *red_); }));
  ASSERT_TRUE(draw(*stroked, [&](DeviceContext& c) { c.draw_geometry(*line, *red_, 12); }));
  // Compares a column that starts above the band and ends below it, so both long edges are checked
  // as well as the inside.
  for (uint32_t y = 8; y < 24; y += 2) EXPECT_TRUE(near(*filled, 16, y, at(*stroked, 16, y))) << y;
  auto band = bitmap(32, 32);
  // Strokes the band's own outline: a width of 2 covers y from 9 to 11 and from 21 to 23, which
  // leaves row 16 clear.
  ASSERT_TRUE(draw(*band, [&](DeviceContext& c) { c.draw_geometry(*wide, *red_, 2); }));
  EXPECT_TRUE(near(*band, 16, 10, kRed)) << "the upper offset outline";
  EXPECT_TRUE(near(*band, 16, 22, kRed)) << "the lower offset outline";
  EXPECT_TRUE(near(*band, 16, 16, kClearPixel)) << "the widening's middle";
}

TEST_F(GeometryTest, LayerMasksTakeAnyGeometryWithEitherEdge) {
  auto a = *factory_->create_rectangle_geometry({0, 0, 20.5f, 20.5f});
  auto b = *factory_->create_rectangle_geometry({10, 10, 30, 30});
  auto cross = *a->combine(*b, CombineMode::xor_, nullptr);
  for (AntialiasMode edge : {AntialiasMode::aliased, AntialiasMode::per_primitive}) {
    auto target = bitmap(32, 32);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
      LayerParameters layer;
      layer.geometric_mask = cross.get();
      layer.mask_antialias = edge;
      c.push_layer(layer);
      // The fill covers the whole bitmap, so the shape that appears comes from the mask alone.
      c.fill_rectangle({0, 0, 32, 32}, *red_);
      c.pop_layer();
    }));
    EXPECT_TRUE(near(*target, 5, 5, kRed));
    EXPECT_TRUE(near(*target, 15, 15, kClearPixel)) << "the overlap is out under xor";
    EXPECT_TRUE(near(*target, 25, 25, kRed));
    // The edge at x = 20.5 halves pixel 20 unless the mask is aliased.
    const int alpha = at(*target, 20, 5).a;
    if (edge == AntialiasMode::aliased) {
      // Either full value is accepted, because the edge passes exactly through the pixel's centre.
      EXPECT_TRUE(alpha == 0 || alpha == 255) << alpha;
    } else {
      EXPECT_NEAR(alpha, 128, 3);
    }
  }
}

TEST_F(GeometryTest, CoordinatesThatAreNotNumbersDrawNothing) {
  auto target = bitmap(16, 16);
  auto bad = *factory_->create_rectangle_geometry({0, 0, kNaN, 16});
  auto bad_path = path(*factory_, [](GeometrySink& s) {
    s.begin_figure({0, 0}, FigureBegin::filled);
    // Only a control point is NaN; the start and the end are finite. One such field must be enough
    // to empty the whole path.
    s.add_bezier({{kNaN, 0}, {16, 16}, {0, 16}});
    s.end_figure(FigureEnd::closed);
  });
  auto good = *factory_->create_rectangle_geometry({0, 0, 16, 16});
  // The good square alone would fill the bitmap, so a red pixel would show that the union had kept
  // its finite input.
  auto combined = *good->combine(*bad, CombineMode::union_, nullptr);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.fill_geometry(*bad, *red_);
    c.fill_geometry(*bad_path, *red_);
    c.fill_geometry(*combined, *red_);
    c.draw_geometry(*bad_path, *red_, 2);
    // From here on the context's own primitives and its transform receive the bad values, without
    // a geometry object in between.
    c.fill_rectangle({kNaN, 0, 16, 16}, *red_);
    c.draw_line({0, 0}, {kNaN, 4}, *red_, 2);
    c.fill_ellipse({{8, 8}, kNaN, 4}, *red_);
    c.set_transform({kNaN, 0, 0, 1, 0, 0});
    c.fill_rectangle({0, 0, 16, 16}, *red_);
    // A transform that collapses everything draws nothing either.
    c.set_transform(Matrix3x2::scale(0, 0));
    c.fill_rectangle({0, 0, 16, 16}, *red_);
  }));
  for (uint32_t p = 0; p < 16; p += 5) EXPECT_TRUE(near(*target, p, p, kClearPixel)) << p;
  // The context still draws afterwards.
  context_->set_transform({});
  // Depends on the transform reset just above, since the last one set collapsed everything. A red
  // pixel then shows that the bad values left no lasting effect on the context.
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*good, *red_); }));
  EXPECT_TRUE(near(*target, 8, 8, kRed));
}

}  // namespace
}  // namespace os::draw
