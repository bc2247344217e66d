/*
 * Checks the text-to-gradient path at three levels. parse_gradient is given whole CSS gradient
 * texts, parse_gradient_position the centre alone, and resolve_gradient_stops ready-made stop
 * lists with a colour space and hue method. Expected stops are built with the small helpers below
 * and compared as whole lists where the result is exact. Where subdivision decides how many stops
 * come out, the tests check bounds, order and end points instead. The tests share constants and
 * helpers but no mutable state.
 */
#include "qel_core/css/gradient.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

constexpr float kPi = 3.14159265f;
// The bytes run red, green, blue, alpha from the top, so the low 0xFF makes both colours opaque.
constexpr PackedColor kRed = 0xFF0000FF;
constexpr PackedColor kBlue = 0x0000FFFF;

// A stop without a written position still carries 0.0f; its kind is what tells it apart from a
// stop placed at 0.
GradientStop none(PackedColor c) { return {StopPosition::None, 0.0f, c}; }
GradientStop fraction(float p, PackedColor c) { return {StopPosition::Fraction, p, c}; }
GradientStop pixels(float p, PackedColor c) { return {StopPosition::Pixels, p, c}; }

TEST(ParseGradient, LinearDefaultsAndDirections) {
  std::optional<Gradient> g = parse_gradient("linear-gradient(red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, GradientKind::Linear);
  // With no direction given the angle is that of "to bottom", 180 degrees, kept in radians.
  EXPECT_FLOAT_EQ(g->geometry[0], kPi);
  EXPECT_EQ(g->stops, (std::vector<GradientStop>{none(kRed), none(kBlue)}));
  EXPECT_EQ(g->repeating, 0);

  g = parse_gradient("linear-gradient(to top right, red, blue)");
  ASSERT_TRUE(g);
  // A corner's angle depends on the box's proportions, so no angle is stored. Two other fields
  // carry the corner instead: extent is 1 for right and 0 for left, and circle is 0 for top.
  // geometry[0] then holds -1.
  EXPECT_EQ(g->kind, GradientKind::LinearCorner);
  EXPECT_EQ(g->extent, 1);
  EXPECT_EQ(g->circle, 0);
  EXPECT_FLOAT_EQ(g->geometry[0], -1.0f);

  g = parse_gradient("linear-gradient(to left, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, GradientKind::Linear);
  // "to left" is 270 degrees, or 3π/2. A single side has a fixed angle, so the kind stays Linear.
  EXPECT_FLOAT_EQ(g->geometry[0], 3 * kPi / 2);

  g = parse_gradient("linear-gradient(to bottom left top, red, blue)");  // later word wins
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, GradientKind::LinearCorner);
  EXPECT_EQ(g->circle, 0);
  EXPECT_EQ(g->extent, 0);

  // A colour with two positions becomes two stops of that colour, so two written stops give three.
  // The angle is compared with a tolerance because it goes through a degree-to-radian conversion.
  g = parse_gradient("linear-gradient(90deg, red 10% 20%, blue)");
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->geometry[0], kPi / 2, 1e-5f);
  EXPECT_EQ(g->stops, (std::vector<GradientStop>{fraction(0.1f, kRed), fraction(0.2f, kRed),
                                                 none(kBlue)}));
}

TEST(ParseGradient, Refusals) {
  // One bad part refuses the whole text. The cases include no colour stop at all, upper-case
  // letters in the function name, a missing bracket, three positions on one colour, a percentage
  // without a colour, a nonzero angle without a unit and a radial centre given in pixels.
  for (const char* t : {"linear-gradient(45deg)", "Linear-Gradient(red, blue)",
                        "linear-gradient(red, blue", "linear-gradient(to, red, blue)",
                        "linear-gradient(red, nocolor)", "linear-gradient(red 1px 2px 3px, blue)",
                        "linear-gradient(red, 10%, blue)", "conic-gradient(from 90, red, blue)",
                        "linear-gradient(in nowhere, red, blue)", "circle-gradient(red, blue)",
                        "linear-gradient(in oklch, to nowhere, red)",
                        "radial-gradient(at 10px 20px, red, blue)"}) {
    EXPECT_FALSE(parse_gradient(t)) << t;
  }
}

// The lone stop is duplicated, so the result still has two stops to draw between.
TEST(ParseGradient, SingleStopIsASolidFill) {
  std::optional<Gradient> g = parse_gradient("linear-gradient(red)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->stops, (std::vector<GradientStop>{none(kRed), none(kRed)}));
}

TEST(ParseGradient, InterpolationSpaces) {
  std::optional<Gradient> g = parse_gradient("linear-gradient(in oklch, red, blue)");
  ASSERT_TRUE(g);
  // Two ends plus at least three inserted stops. The assertion also has to come before front() and
  // back(), which need a non-empty list.
  ASSERT_GE(g->stops.size(), 5u);
  EXPECT_EQ(g->stops.front(), fraction(0.0f, kRed));
  EXPECT_EQ(g->stops.back(), fraction(1.0f, kBlue));
  for (size_t i = 1; i < g->stops.size(); ++i) {
    // The source stops had no positions, yet after subdivision every stop after the first must be
    // a fraction strictly beyond its predecessor.
    EXPECT_EQ(g->stops[i].kind, StopPosition::Fraction);
    EXPECT_GT(g->stops[i].position, g->stops[i - 1].position);
  }
  // Without a clause, a modern colour syntax interpolates in OKLab.
  std::optional<Gradient> modern = parse_gradient("linear-gradient(red, oklch(0.7 0.1 200))");
  std::optional<Gradient> oklab = parse_gradient("linear-gradient(in oklab, red, oklch(0.7 0.1 200))");
  ASSERT_TRUE(modern && oklab);
  // Without this check the equality below could also hold if neither text had been subdivided.
  EXPECT_GT(modern->stops.size(), 2u);
  EXPECT_EQ(modern->stops, oklab->stops);
  // The clause may follow the direction.
  std::optional<Gradient> after = parse_gradient("linear-gradient(90deg in hsl longer hue, red, blue)");
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->geometry[0], kPi / 2, 1e-5f);
  EXPECT_GT(after->stops.size(), 2u);
}

TEST(ParseGradient, Radial) {
  std::optional<Gradient> g = parse_gradient("radial-gradient(circle at right bottom, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, GradientKind::Radial);
  EXPECT_EQ(g->circle, 1);
  // Farthest-corner is the default, as the text names no size.
  EXPECT_EQ(g->extent, uint8_t(RadialExtent::FarthestCorner));
  // geometry holds the centre as fractions of the box, x before y; right and bottom are both 1.
  EXPECT_FLOAT_EQ(g->geometry[0], 1.0f);
  EXPECT_FLOAT_EQ(g->geometry[1], 1.0f);

  g = parse_gradient("radial-gradient(at 30% 40%, red, blue)");
  ASSERT_TRUE(g);
  // With no shape word the gradient is an ellipse, so circle is 0.
  EXPECT_EQ(g->circle, 0);
  EXPECT_FLOAT_EQ(g->geometry[0], 0.3f);
  EXPECT_FLOAT_EQ(g->geometry[1], 0.4f);

  // "top" claims the vertical axis, so the percentage after it goes to x: the centre is (0.2, 0),
  // not (0, 0.2).
  g = parse_gradient("radial-gradient(at top 20%, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->geometry[0], 0.2f);
  EXPECT_FLOAT_EQ(g->geometry[1], 0.0f);

  // Any white space between the position's words, and an interpolation
  // clause before them.
  g = parse_gradient("radial-gradient(circle at\n  30%\t 40% in oklab, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->geometry[0], 0.3f);
  EXPECT_FLOAT_EQ(g->geometry[1], 0.4f);

  // An unknown word after the shape is ignored rather than refused, and the count of two shows
  // that the prelude was not taken for a stop.
  g = parse_gradient("radial-gradient(circle foo, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->circle, 1);
  EXPECT_EQ(g->stops.size(), 2u);

  g = parse_gradient("radial-gradient(ellipse closest-side, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->extent, uint8_t(RadialExtent::ClosestSide));

  // A bare 0 becomes a fraction while 10px stays a length, so one colour can yield stops of
  // different kinds.
  g = parse_gradient("repeating-radial-gradient(red 0 10px, blue 20px)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->repeating, 1);
  EXPECT_EQ(g->stops, (std::vector<GradientStop>{fraction(0.0f, kRed), pixels(10.0f, kRed),
                                                 pixels(20.0f, kBlue)}));
}

TEST(ParseGradient, Conic) {
  std::optional<Gradient> g = parse_gradient("conic-gradient(from 90deg at 25% 75%, red, blue 0.5turn)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, GradientKind::Conic);
  // For a conic gradient geometry[0] is the start angle in radians, and the centre moves to the
  // next two slots.
  EXPECT_NEAR(g->geometry[0], kPi / 2, 1e-5f);
  EXPECT_FLOAT_EQ(g->geometry[1], 0.25f);
  EXPECT_FLOAT_EQ(g->geometry[2], 0.75f);
  ASSERT_EQ(g->stops.size(), 2u);
  // Angular stop positions are stored as fractions of a full turn: 0.5turn is 0.5, and 90deg below
  // is 90 / 360 = 0.25.
  EXPECT_EQ(g->stops[1], fraction(0.5f, kBlue));
  g = parse_gradient("conic-gradient(red 90deg, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->stops[0], fraction(0.25f, kRed));
}

// A keyword fixes its own axis and a percentage takes x unless that is already set, so "bottom
// 30%" has x = 0.3. A third value and a pixel length are both refused.
TEST(ParseGradientPosition, NumbersFillXFirst) {
  EXPECT_FLOAT_EQ(parse_gradient_position("left")->x, 0.0f);
  EXPECT_FLOAT_EQ(parse_gradient_position("center bottom")->y, 1.0f);
  EXPECT_FLOAT_EQ(parse_gradient_position("bottom 30%")->x, 0.3f);
  EXPECT_FALSE(parse_gradient_position("1% 2% 3%"));
  EXPECT_FALSE(parse_gradient_position("10px"));
}

TEST(ResolveGradientStops, FixesUpPositionsBeforeSubdividing) {
  // Fractional stops get their positions fixed up before subdivision.
  std::vector<GradientStop> out = resolve_gradient_stops(
      {none(kRed), fraction(0.8f, kRed), fraction(0.2f, kBlue), none(kBlue), none(kRed)},
      ColorSpace::Linear, HueMethod::Unspecified);
  // No input stop is dropped. The unplaced first and last stops land on 0 and 1, and the unplaced
  // blue one lands halfway between 0.8 and 1.
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out.front(), fraction(0.0f, kRed));
  EXPECT_EQ(out.back(), fraction(1.0f, kRed));
  // The 0.2 stop is raised to 0.8; the run after it spreads to 0.9.
  bool saw_raised = false, saw_spread = false;
  // Inserted stops shift the indices, so the whole output is searched. The raised position is a
  // copy of 0.8f and can be compared exactly; the spread one is computed and needs a tolerance.
  for (const GradientStop& s : out) {
    saw_raised |= s.color == kBlue && s.position == 0.8f;
    saw_spread |= s.color == kBlue && std::fabs(s.position - 0.9f) < 1e-6f;
  }
  EXPECT_TRUE(saw_raised);
  EXPECT_TRUE(saw_spread);
}

// In both cases the list comes back untouched, with its unplaced stops still unplaced. Equal
// colours skip the work even when the longer hue path is asked for.
TEST(ResolveGradientStops, SkipsPlainSrgbAndSingleColours) {
  std::vector<GradientStop> in{none(kRed), none(kBlue)};
  EXPECT_EQ(resolve_gradient_stops(in, ColorSpace::Srgb, HueMethod::Unspecified), in);
  std::vector<GradientStop> same{none(kRed), none(kRed)};
  EXPECT_EQ(resolve_gradient_stops(same, ColorSpace::Oklch, HueMethod::Longer), same);
}

TEST(ResolveGradientStops, SubdivisionIsBoundedAndOrdered) {
  std::vector<GradientStop> out = resolve_gradient_stops(
      {fraction(0.0f, kRed), fraction(1.0f, 0x00FF0000)}, ColorSpace::Oklch, HueMethod::Longer);
  // Between the two ends, one segment may gain at most 31 stops and here must gain at least 3. The
  // second colour is green with zero alpha, so transparency changes along with hue.
  EXPECT_LE(out.size(), 2u + 31u);
  EXPECT_GE(out.size(), 2u + 3u);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].position, out[i - 1].position);
  // A length stop next to a fraction stop is not subdivided.
  std::vector<GradientStop> mixed = resolve_gradient_stops(
      {fraction(0.0f, kRed), pixels(10.0f, kBlue)}, ColorSpace::Oklab, HueMethod::Unspecified);
  // A fraction and a length share no unit until the gradient's size is known, so no position
  // between them can be worked out here.
  EXPECT_EQ(mixed.size(), 2u);
  // Two length stops are subdivided with length positions.
  std::vector<GradientStop> lengths = resolve_gradient_stops(
      {pixels(0.0f, kRed), pixels(100.0f, kBlue)}, ColorSpace::Oklab, HueMethod::Unspecified);
  // Guards the reads of lengths[1] below, which must be an inserted stop rather than the second
  // end.
  ASSERT_GT(lengths.size(), 2u);
  EXPECT_EQ(lengths[1].kind, StopPosition::Pixels);
  EXPECT_GT(lengths[1].position, 0.0f);
  EXPECT_LT(lengths[1].position, 100.0f);
}

}  // namespace
}  // namespace qel_core::css
