/*
 * Checks which pairs of gradients blend, what the blend holds, and that stops resolve against a
 * box. The layer helper builds each gradient from a kind, its stops and the first geometry value;
 * the tests set other fields by hand where they matter.
 */
#include "qel_core/paint/gradient_interpolation.h"

#include <gtest/gtest.h>

namespace qel_core::gradient {
namespace {

using css::Gradient;
using css::GradientKind;
using css::GradientStop;
using css::StopPosition;

Gradient layer(GradientKind kind, std::vector<GradientStop> stops, float g0 = 0) {
  Gradient g;
  g.kind = kind;
  g.stops = std::move(stops);
  g.geometry[0] = g0;
  return g;
}

TEST(GradientInterpolation, BlendsGeometryAndStops) {
  Gradient a = layer(GradientKind::Linear, {{StopPosition::Rem, 1, 0xFF0000FF}, {StopPosition::None, 0, 0x0000FFFF}}, 0);
  Gradient b = layer(GradientKind::Linear, {{StopPosition::Pixels, 20, 0x0000FFFF}, {StopPosition::None, 0, 0x0000FFFF}},
                     3.1415927f / 2);
  std::optional<Gradient> mid = interpolate(a, b, 0.5f);
  ASSERT_TRUE(mid);
  EXPECT_FLOAT_EQ(mid->geometry[0], 3.1415927f / 4);
  EXPECT_EQ(mid->stops[0].kind, StopPosition::Pixels);
  // 1 rem is 16 px, and halfway from there to 20 px is 18.
  EXPECT_FLOAT_EQ(mid->stops[0].position, 18);
  EXPECT_EQ(mid->stops[0].color, 0x800080FFu);
  EXPECT_EQ(mid->stops[1].kind, StopPosition::None);

  Gradient ra = layer(GradientKind::Radial, {}, 0.2f), rb = layer(GradientKind::Radial, {}, 0.6f);
  // A radial blend touches only the first two geometry values, so this one must come through from
  // the `from` side.
  ra.geometry[2] = 7;
  std::optional<Gradient> r = interpolate(ra, rb, 0.25f);
  ASSERT_TRUE(r);
  // 0.2 + (0.6 - 0.2) * 0.25 = 0.3.
  EXPECT_FLOAT_EQ(r->geometry[0], 0.3f);
  EXPECT_EQ(r->geometry[2], 7);
  EXPECT_TRUE(r->stops.empty());
}

TEST(GradientInterpolation, MismatchesDoNotBlend) {
  auto fraction = [](float p) { return GradientStop{StopPosition::Fraction, p, 0xFFFFFFFF}; };
  auto px = [](float p) { return GradientStop{StopPosition::Pixels, p, 0xFFFFFFFF}; };
  auto none = GradientStop{StopPosition::None, 0, 0};
  Gradient lin = layer(GradientKind::Linear, {fraction(0)});
  Gradient rep = lin;
  rep.repeating = 1;
  Gradient corner_a = layer(GradientKind::LinearCorner, {fraction(0)});
  Gradient corner_b = corner_a;
  corner_b.extent = 1;
  struct Case {
    Gradient from, to;
  };
  // In order, the pairs differ in kind, in fraction against pixels, in fraction against no
  // position, in stop count, in the repeating flag and in the corner.
  const Case cases[] = {
      {lin, layer(GradientKind::Radial, {fraction(0)})},
      {lin, layer(GradientKind::Linear, {px(3)})},
      {lin, layer(GradientKind::Linear, {none})},
      {layer(GradientKind::Linear, {fraction(0), fraction(0.5f), fraction(1)}),
       layer(GradientKind::Linear, {fraction(0), fraction(0.2f), fraction(0.5f), fraction(1)})},
      {lin, rep},
      {corner_a, corner_b},
  };
  for (const Case& c : cases) EXPECT_EQ(interpolate(c.from, c.to, 0.5f), std::nullopt);
  // The counterpart to the last case: with the same corner the gradients do blend, so it is the
  // corner and not the kind that stops them.
  Gradient same_corner = corner_a;
  same_corner.stops[0].position = 1;
  std::optional<Gradient> blended = interpolate(corner_a, same_corner, 0.5f);
  ASSERT_TRUE(blended);
  EXPECT_EQ(blended->stops[0].position, 0.5f);
}

TEST(GradientInterpolation, ResolvedStopsForABox) {
  Gradient g = layer(GradientKind::Linear, {{StopPosition::Pixels, 25, 0}, {StopPosition::None, 0, 0}}, 3.1415927f / 2);
  std::vector<effects::ResolvedStop> stops = resolved_stops(g, 100, 10);
  ASSERT_EQ(stops.size(), 2u);
  // The line points right and is 100 long, so 25 px is 0.25; the missing last position becomes 1.
  EXPECT_FLOAT_EQ(stops[0].position, 0.25f);
  EXPECT_EQ(stops[1].position, 1);
}

}  // namespace
}  // namespace qel_core::gradient
