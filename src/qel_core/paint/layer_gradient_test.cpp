/*
 * Runs layer_gradient on small layers and compares the shape and stops it returns. Stops are given
 * as fractions, so their positions do not depend on the area and the shape can be checked apart
 * from them. The tests cover corner directions, exact axis-aligned lines, placement of circles and
 * conic layers, the refusal of ellipses, and the limits on repetition.
 */
#include "qel_core/paint/layer_gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "testing/capturing_logger.h"

namespace qel_core::paint {
namespace {

using css::Gradient;
using css::GradientKind;
using css::GradientStop;
using css::StopPosition;

constexpr std::uint32_t kLayerRed = 0xFF0000FFu;
constexpr std::uint32_t kLayerBlue = 0x0000FFFFu;

GradientStop at(float position, std::uint32_t color) { return {StopPosition::Fraction, position, color}; }

// For a corner layer `extent` holds right and `circle` holds bottom.
Gradient corner(bool right, bool bottom) {
  Gradient g;
  g.kind = GradientKind::LinearCorner;
  g.extent = right ? 1 : 0;
  g.circle = bottom ? 1 : 0;
  g.stops = {at(0, kLayerRed), at(1, kLayerBlue)};
  return g;
}

// The direction of a gradient line in degrees, clockwise from up.
double line_degrees(const LinearShape& line) {
  // With the sideways distance first and the upward one second, atan2 gives 0 for up and grows
  // clockwise; y0 - y1 is the upward distance because y grows downwards.
  double degrees = std::atan2(double(line.x1 - line.x0), double(line.y0 - line.y1)) * 180.0 / std::numbers::pi;
  // atan2 answers between -180 and 180, so a line to the top left of a square comes out as -45 and
  // becomes 315.
  return degrees < 0 ? degrees + 360.0 : degrees;
}

TEST(LayerGradientTest, CornerLinesArePerpendicularToTheOtherDiagonal) {
  struct Case {
    float w, h;
    bool right, bottom;
    double degrees;
  };
  // In a 200 x 100 area "to top right" gives 26.57 degrees from up: the
  // line is perpendicular to the diagonal from the top left to the bottom
  // right corner, so both lie on its 50% line (as a browser draws it).
  const std::vector<Case> cases = {
      {100, 100, true, true, 135},      {100, 100, true, false, 45},      {100, 100, false, true, 225},
      {100, 100, false, false, 315},    {200, 100, true, true, 153.435},  {200, 100, true, false, 26.565},
      {200, 100, false, true, 206.565}, {200, 100, false, false, 333.435},
  };
  for (const Case& c : cases) {
    std::optional<CanvasGradient> g = layer_gradient(corner(c.right, c.bottom), 0, 0, c.w, c.h);
    ASSERT_TRUE(g);
    const LinearShape& line = std::get<LinearShape>(g->shape);
    EXPECT_NEAR(line_degrees(line), c.degrees, 0.01) << c.w << "x" << c.h << " " << c.right << c.bottom;
    // The line passes through the area's centre.
    EXPECT_NEAR((line.x0 + line.x1) / 2, c.w / 2, 1e-3);
    EXPECT_NEAR((line.y0 + line.y1) / 2, c.h / 2, 1e-3);
  }
}

TEST(LayerGradientTest, AnAxisAlignedLineIsExact) {
  Gradient g;
  g.kind = GradientKind::Linear;
  // The cosine of this float is tiny but not 0; only because it is snapped to 0 can the line be
  // compared exactly below.
  g.geometry[0] = float(std::numbers::pi / 2);  // to the right
  g.stops = {at(0, kLayerRed), at(1, kLayerBlue)};
  std::optional<CanvasGradient> out = layer_gradient(g, 10, 20, 200, 100);
  ASSERT_TRUE(out);
  // The area spans x from 10 to 210, and its middle height is 20 + 50 = 70.
  EXPECT_EQ(std::get<LinearShape>(out->shape), (LinearShape{10, 70, 210, 70}));
  EXPECT_EQ(out->stops, (std::vector<std::pair<float, std::uint32_t>>{{0, kLayerRed}, {1, kLayerBlue}}));
}

TEST(LayerGradientTest, CirclesAndConicLayersArePlacedInTheArea) {
  Gradient circle;
  circle.kind = GradientKind::Radial;
  circle.circle = 1;
  circle.extent = static_cast<std::uint8_t>(css::RadialExtent::FarthestSide);
  circle.geometry[0] = 0.25f;
  circle.geometry[1] = 0.5f;
  circle.stops = {at(0, kLayerRed), at(1, kLayerBlue)};
  std::optional<CanvasGradient> r = layer_gradient(circle, 10, 20, 100, 50);
  ASSERT_TRUE(r);
  // The centre is 10 + 0.25 * 100 = 35 and 20 + 0.5 * 50 = 45. The farthest side is the right one,
  // 75 away, against 25 for the top and bottom.
  EXPECT_EQ(std::get<RadialShape>(r->shape), (RadialShape{35, 45, 0, 35, 45, 75}));

  Gradient conic;
  conic.kind = GradientKind::Conic;
  conic.geometry[0] = float(std::numbers::pi / 2);
  // For a conic layer the centre follows the angle, so it sits in the second and third geometry
  // values: 10 + 0.5 * 100 = 60 and 20 + 0 * 50 = 20.
  conic.geometry[1] = 0.5f;
  conic.geometry[2] = 0;
  conic.stops = {at(0, kLayerRed), at(1, kLayerBlue)};
  std::optional<CanvasGradient> c = layer_gradient(conic, 10, 20, 100, 50);
  ASSERT_TRUE(c);
  const ConicShape& shape = std::get<ConicShape>(c->shape);
  EXPECT_NEAR(shape.start_angle, 0, 1e-6) << "the layer's angle counts from up, the canvas's from the x axis";
  EXPECT_EQ(shape.cx, 60);
  EXPECT_EQ(shape.cy, 20);
}

TEST(LayerGradientTest, AnEllipticalRadialLayerFillsNothingAndWarns) {
  // The logger is set up before the call so that it is there to receive the warning.
  qel_testing::CapturingLogger logger;
  Gradient ellipse;
  // `circle` is left unset, which makes this radial layer an ellipse.
  ellipse.kind = GradientKind::Radial;
  ellipse.stops = {at(0, kLayerRed), at(1, kLayerBlue)};
  EXPECT_FALSE(layer_gradient(ellipse, 0, 0, 100, 50));
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{"WARN qel_core::paint: an elliptical `radial-gradient()` fills no canvas shape"}));
}

TEST(LayerGradientTest, RepeatingLayersRepeatTheirSpanWithinTheStopLimit) {
  using Stops = std::vector<std::pair<float, std::uint32_t>>;
  struct Case {
    std::string name;
    std::vector<GradientStop> stops;
    Stops expected;
  };
  // In the first case the copies reach from -0.5 to 1.5. At position 1 one copy ends in blue and
  // the next starts in red, and the later stop wins, so the list closes with red. In the other two
  // the stops already lie within 0..1, so they come back exactly as given.
  const std::vector<Case> cases = {
      {"a half span repeats twice",
       {at(0, kLayerRed), at(0.5f, kLayerBlue)},
       {{0, kLayerRed}, {0.5f, kLayerBlue}, {0.5f, kLayerRed}, {1, kLayerRed}}},
      {"a span of 0.0001 or less is not repeated",
       {at(0.5f, kLayerRed), at(0.50005f, kLayerBlue)},
       {{0.5f, kLayerRed}, {0.50005f, kLayerBlue}}},
      // 9,093 copies of two stops would be 18,186 stops.
      {"more than 16,384 stops are painted unrepeated",
       {at(0, kLayerRed), at(0.00011f, kLayerBlue)},
       {{0, kLayerRed}, {0.00011f, kLayerBlue}}},
  };
  for (const Case& c : cases) {
    Gradient g;
    g.kind = GradientKind::Linear;
    g.repeating = 1;
    g.stops = c.stops;
    std::optional<CanvasGradient> out = layer_gradient(g, 0, 0, 100, 100);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->stops, c.expected) << c.name;
  }
}

TEST(LayerGradientTest, AJustRepeatableSpanMakesAtMostTheStopLimit) {
  // Two stops about 1/8189 apart need 8,191 or 8,192 copies: within the
  // limit, so the layer repeats and is cut to the range.
  Gradient g;
  g.kind = GradientKind::Linear;
  g.repeating = 1;
  // The span is about 0.000122, just above the 0.0001 that would rule out repeating.
  g.stops = {at(0, kLayerRed), at(1.0f / 8189.0f, kLayerBlue)};
  std::optional<CanvasGradient> out = layer_gradient(g, 0, 0, 100, 100);
  ASSERT_TRUE(out);
  // More than the two given stops shows that the layer was in fact repeated.
  EXPECT_GT(out->stops.size(), 2u);
  EXPECT_LE(out->stops.size(), kMaxRepeatedStops);
  // Exact comparison works because the cut writes 0 and 1 itself instead of computing them.
  EXPECT_EQ(out->stops.front().first, 0);
  EXPECT_EQ(out->stops.back().first, 1);
}

}  // namespace
}  // namespace qel_core::paint
