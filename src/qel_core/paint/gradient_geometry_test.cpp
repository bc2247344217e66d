/*
 * Checks the gradient geometry against values worked out by hand: line lengths by kind, stop
 * positions, colour lookup and the cut to 0..1. The builders leave the stops empty, since lengths
 * do not depend on them, and the stop tests add their own. The final test covers
 * layout::bounded_offset, which is independent of gradients.
 */
#include "qel_core/paint/gradient_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/layout/bounded_offset.h"

namespace qel_core::paint {
namespace {

using css::Gradient;
using css::GradientKind;
using css::GradientStop;
using css::StopPosition;

// Colours are packed as RGBA with red in the highest byte and alpha in the lowest.
constexpr css::PackedColor kRed = 0xFF0000FF;
constexpr css::PackedColor kBlue = 0x0000FFFF;
constexpr css::PackedColor kGreen = 0x00FF00FF;
constexpr float kPi = 3.1415927f;

Gradient linear(float angle) {
  Gradient g;
  g.kind = GradientKind::Linear;
  g.geometry[0] = angle;
  return g;
}

Gradient radial(css::RadialExtent extent, bool circle) {
  Gradient g;
  g.kind = GradientKind::Radial;
  g.extent = uint8_t(extent);
  g.circle = circle ? 1 : 0;
  g.geometry[0] = g.geometry[1] = 0.5f;
  return g;
}

TEST(GradientLength, ByKind) {
  EXPECT_NEAR(gradient_length(linear(kPi / 2), 100, 50), 100, 1e-4);
  EXPECT_NEAR(gradient_length(linear(0), 100, 50), 50, 1e-4);
  // At 45 degrees both sides count: (100 + 50) * 0.7071 = 106.066.
  EXPECT_NEAR(gradient_length(linear(kPi / 4), 100, 50), 106.066f, 1e-3);
  Gradient corner;
  corner.kind = GradientKind::LinearCorner;
  corner.extent = 1;  // right
  corner.circle = 1;  // bottom
  // In a square the bottom right corner lies at exactly 135 degrees, so both forms must agree.
  EXPECT_NEAR(gradient_length(corner, 80, 80), gradient_length(linear(135 * kPi / 180), 80, 80), 1e-3);
  EXPECT_NEAR(gradient_length(corner, 80, 80), 80 * std::sqrt(2.0f), 1e-3);
  // Bottom left of a 2:1 box: the line is perpendicular to the other
  // diagonal, so both neighbouring corners lie on its 50% line and its
  // length is 2wh / hypot(w, h); its angle is 180 + atan(h / w) degrees.
  corner.extent = 0;
  EXPECT_NEAR(gradient_length(corner, 100, 50), 2 * 100 * 50 / std::hypot(100.0f, 50.0f), 1e-3);
  EXPECT_NEAR(corner_angle(false, true, 100, 50), kPi + std::atan(0.5f), 1e-5);
  EXPECT_NEAR(corner_angle(true, false, 100, 50), std::atan(0.5f), 1e-5);
  EXPECT_NEAR(corner_angle(true, true, 100, 50), kPi - std::atan(0.5f), 1e-5);
  EXPECT_NEAR(corner_angle(false, false, 100, 50), 2 * kPi - std::atan(0.5f), 1e-5);
  using E = css::RadialExtent;
  // The centre is 50 from the left and right sides and 25 from the top and bottom, so the circle
  // takes 25. The ellipse below reports its horizontal radius, 50.
  EXPECT_EQ(gradient_length(radial(E::ClosestSide, true), 100, 50), 25);
  EXPECT_FLOAT_EQ(gradient_length(radial(E::FarthestCorner, true), 100, 50), std::hypot(50.0f, 25.0f));
  EXPECT_EQ(gradient_length(radial(E::ClosestSide, false), 100, 50), 50);
  EXPECT_FLOAT_EQ(gradient_length(radial(E::FarthestCorner, false), 100, 50), 50 * 1.4142135f);
  Gradient conic;
  conic.kind = GradientKind::Conic;
  EXPECT_EQ(gradient_length(conic, 100, 50), 0);
}

std::vector<float> positions(const Gradient& g, float w, float h) {
  // The list starts with a stop in it to show that old content does not survive.
  std::vector<ResolvedStop> out = {{1, 1}};  // cleared first
  resolve_stop_positions(g, w, h, out);
  std::vector<float> p;
  for (const ResolvedStop& s : out) p.push_back(s.position);
  return p;
}

GradientStop stop(StopPosition kind, float position, css::PackedColor color = kRed) { return {kind, position, color}; }

TEST(StopPositions, Resolve) {
  Gradient g = linear(kPi / 2);  // a 16 px line in a 16 × 4 box
  g.stops = {stop(StopPosition::None, 0), stop(StopPosition::Pixels, 8), stop(StopPosition::None, 0)};
  // 8 px of a 16 px line is 0.5; the missing first and last positions become 0 and 1.
  EXPECT_EQ(positions(g, 16, 4), (std::vector<float>{0, 0.5f, 1}));
  g.stops = {stop(StopPosition::Fraction, 0.6f), stop(StopPosition::Fraction, 0.3f)};
  // The second stop lies before the first, so it is raised to 0.6.
  EXPECT_EQ(positions(g, 16, 4), (std::vector<float>{0.6f, 0.6f}));
  g.stops = {stop(StopPosition::Fraction, -0.2f), stop(StopPosition::Fraction, 1.5f)};
  // Only the lower end is held: -0.2 becomes 0 while 1.5 stays beyond the line.
  EXPECT_EQ(positions(g, 16, 4), (std::vector<float>{0, 1.5f}));
  g.stops = {stop(StopPosition::Pixels, 4), stop(StopPosition::Rem, 1), stop(StopPosition::Pixels, 0)};
  EXPECT_EQ(positions(g, 0, 0), (std::vector<float>{1, 1, 1}));  // zero line: positive lengths at 1, then raised
  g.stops = {stop(StopPosition::Pixels, 0), stop(StopPosition::None, 0), stop(StopPosition::None, 0),
             stop(StopPosition::Rem, 0.75f)};
  // 0.75 rem is 12 px, half of the 24 px line. The two missing stops split the span from 0 to 0.5
  // into three steps of 1/6.
  EXPECT_EQ(positions(g, 24, 4), (std::vector<float>{0, 1.0f / 6, 2.0f / 6, 0.5f}));
  g.stops.clear();
  EXPECT_TRUE(positions(g, 10, 10).empty());
}

TEST(ColorAt, PremultipliedInterpolation) {
  std::vector<ResolvedStop> stops = {{kRed, 0}, {0x0000FF00, 1}};
  EXPECT_EQ(color_at(stops, 0.5f), 0xFF000080u);  // not purple: the transparent end adds no colour
  EXPECT_EQ(color_at(stops, -1), kRed);
  // NaN compares false with every stop, which gives the first colour, as for a position before the
  // list.
  EXPECT_EQ(color_at(stops, NAN), kRed);
  EXPECT_EQ(color_at(stops, 2), 0x0000FF00u);
  std::vector<ResolvedStop> hard = {{kRed, 0.5f}, {kBlue, 0.5f}, {kGreen, 1}};
  EXPECT_EQ(color_at(hard, 0.5f), kBlue);  // the last stop at or before wins
  EXPECT_EQ(color_at({}, 0.5f), 0u);
  EXPECT_EQ(color_at({{kRed, 0}, {kBlue, 1}}, 0.5f), 0x800080FFu);
}

TEST(UnitRange, CutsToZeroAndOne) {
  std::vector<ResolvedStop> wide = {{kRed, -0.5f}, {kBlue, 1.5f}};
  std::vector<ResolvedStop> cut = stops_in_unit_range(wide);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], (ResolvedStop{color_at(wide, 0), 0}));
  EXPECT_EQ(cut[1], (ResolvedStop{color_at(wide, 1), 1}));
  // Position 0 is a quarter of the way from -0.5 to 1.5, so red keeps 0.75 * 255, or 0xBF, and
  // blue gets 0.25 * 255, or 0x40.
  EXPECT_EQ(cut[0].color, 0xBF0040FFu);
  std::vector<ResolvedStop> inside = {{kRed, 0}, {kGreen, 0.4f}, {kBlue, 1}};
  // The stops at 0 and 1 are replaced by the cut's own ends, not doubled.
  EXPECT_EQ(stops_in_unit_range(inside).size(), 3u);
}

TEST(BoundedOffset, ClampsWithinEightExtents) {
  EXPECT_EQ(layout::bounded_offset(900, 0, 100, 100, 1), (std::pair{0.0f, 0.0f}));
  // 300 times 3 is 900, which is held at eight times the extent of 100; the 900 above, before any
  // scaling, is expected to give 0 instead.
  EXPECT_EQ(layout::bounded_offset(300, -20, 100, 100, 3), (std::pair{800.0f, -60.0f}));
  EXPECT_EQ(layout::bounded_offset(NAN, 5, 100, -1, 1), (std::pair{0.0f, 0.0f}));
  // A NaN extent clears only its own axis, and exactly eight extents is still allowed.
  EXPECT_EQ(layout::bounded_offset(800, 10, 100, NAN, 1), (std::pair{800.0f, 0.0f}));
}

}  // namespace
}  // namespace qel_core::paint
