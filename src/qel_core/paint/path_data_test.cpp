#include "qel_core/paint/path_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qel_core::paint {
namespace {

using K = PathOpKind;

PathOp at(K kind, std::initializer_list<float> v) { return PathOp::of(kind, v); }

std::string describe(const std::vector<PathOp>& ops) {
  std::string s;
  for (const PathOp& o : ops) {
    s += std::to_string(static_cast<int>(o.kind));
    s += "(";
    for (std::size_t i = 0; i < o.count(); ++i) s += (i ? "," : "") + std::to_string(o.coords[i]);
    s += ") ";
  }
  return s;
}

TEST(PathData, CommandsAndTheirRepetitions) {
  struct Case {
    const char* text;
    std::vector<PathOp> ops;
  };
  const Case cases[] = {
      {"M10 20L30 40", {at(K::MoveTo, {10, 20}), at(K::LineTo, {30, 40})}},
      {"M10 20 30 40 50 60", {at(K::MoveTo, {10, 20}), at(K::LineTo, {30, 40}), at(K::LineTo, {50, 60})}},
      {"m10 10 5 5", {at(K::MoveTo, {10, 10}), at(K::LineTo, {15, 15})}},
      {"M0 0H10V10h-5z",
       {at(K::MoveTo, {0, 0}), at(K::LineTo, {10, 0}), at(K::LineTo, {10, 10}), at(K::LineTo, {5, 10}),
        at(K::ClosePath, {})}},
      // Unknown letters, incomplete arguments and a repetition after close
      // end the parse with what was read.
      {"M0 0 L10 10 X 5 5", {at(K::MoveTo, {0, 0}), at(K::LineTo, {10, 10})}},
      {"M0 0L10", {at(K::MoveTo, {0, 0})}},
      {"M0 0z 5 5", {at(K::MoveTo, {0, 0}), at(K::ClosePath, {})}},
      {"L5 5", {at(K::LineTo, {5, 5})}},
      // Numbers: exponents, a bare point, an "e" without digits.
      {"M1e2 .5", {at(K::MoveTo, {100, 0.5f})}},
      {"M1 2e", {at(K::MoveTo, {1, 2})}},
      {"M1e 2", {}},
      {"M-.5-1.5", {at(K::MoveTo, {-0.5f, -1.5f})}},
      {"M+1,,2", {at(K::MoveTo, {1, 2})}},
      {"M.", {}},
      // Close returns to the subpath start; relative commands count from it.
      {"M5 5l5 0zl1 1", {at(K::MoveTo, {5, 5}), at(K::LineTo, {10, 5}), at(K::ClosePath, {}), at(K::LineTo, {6, 6})}},
      // Smooth curves reflect the last control only after a curve of
      // their own family.
      {"M0 0C1 1 2 2 3 3S5 5 6 6",
       {at(K::MoveTo, {0, 0}), at(K::BezierCurveTo, {1, 1, 2, 2, 3, 3}), at(K::BezierCurveTo, {4, 4, 5, 5, 6, 6})}},
      {"M0 0L3 3S5 5 6 6", {at(K::MoveTo, {0, 0}), at(K::LineTo, {3, 3}), at(K::BezierCurveTo, {3, 3, 5, 5, 6, 6})}},
      {"M0 0Q1 1 2 0T4 0",
       {at(K::MoveTo, {0, 0}), at(K::QuadraticCurveTo, {1, 1, 2, 0}), at(K::QuadraticCurveTo, {3, -1, 4, 0})}},
      {"M0 0Q1 1 2 0L3 0T4 0",
       {at(K::MoveTo, {0, 0}), at(K::QuadraticCurveTo, {1, 1, 2, 0}), at(K::LineTo, {3, 0}),
        at(K::QuadraticCurveTo, {3, 0, 4, 0})}},
      {"M1 1c1 1 2 2 3 3", {at(K::MoveTo, {1, 1}), at(K::BezierCurveTo, {2, 2, 3, 3, 4, 4})}},
      // Arcs with a zero radius are lines; one ending where it starts adds
      // nothing.
      {"M0 0A0 10 0 0 1 10 0", {at(K::MoveTo, {0, 0}), at(K::LineTo, {10, 0})}},
      {"M0 0A5 5 0 0 1 0 0", {at(K::MoveTo, {0, 0})}},
      {"M0 0A5 5 0 2 1 10 0", {at(K::MoveTo, {0, 0})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_path_data(c.text), c.ops) << c.text << " gave " << describe(parse_path_data(c.text));
  }
}

TEST(PathData, ArcFlagsNeedNoSeparators) {
  const std::vector<PathOp> ops = parse_path_data("M0 0A10 10 0 0110 0");
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], at(K::MoveTo, {0, 0}));
  for (std::size_t i = 1; i < ops.size(); ++i) EXPECT_EQ(ops[i].kind, K::BezierCurveTo);
  EXPECT_EQ(ops.back().coords[4], 10.0f);
  EXPECT_EQ(ops.back().coords[5], 0.0f);
  // A small arc of a large circle: one piece, bulging below the chord (the
  // sweep flag 1 with the small arc puts the centre above).
  EXPECT_EQ(ops.size(), 2u);
  EXPECT_LT(ops[1].coords[1], 0.0f);
}

// Every curve point of a half circle of radius 5 around (5, 0): the pieces
// meet on the circle and their control points lie at the tangent distance.
TEST(PathData, HalfCircleTakesTwoPiecesOnTheCircle) {
  const std::vector<PathOp> ops = parse_path_data("M0 0A5 5 0 0 1 10 0");
  ASSERT_EQ(ops.size(), 3u);
  const PathOp& first = ops[1];
  const PathOp& second = ops[2];
  // Sweep 1 goes through y < 0 here (angles grow towards +y in the maths,
  // from 180° down the positive sweep to 360°).
  EXPECT_NEAR(first.coords[4], 5.0f, 1e-4);
  EXPECT_NEAR(std::fabs(first.coords[5]), 5.0f, 1e-4);
  EXPECT_EQ(second.coords[4], 10.0f);
  EXPECT_EQ(second.coords[5], 0.0f);
  const float k = 4.0f / 3.0f * std::tan(static_cast<float>(M_PI) / 8.0f) * 5.0f;
  EXPECT_NEAR(first.coords[0], 0.0f, 1e-4);
  EXPECT_NEAR(std::fabs(first.coords[1]), k, 1e-4);
}

TEST(PathData, RadiusTooSmallIsScaledToReachTheEnd) {
  // Radius 1 for points 10 apart: scaled to 5, a half circle again.
  const std::vector<PathOp> small = parse_path_data("M0 0A1 1 0 0 1 10 0");
  const std::vector<PathOp> exact = parse_path_data("M0 0A5 5 0 0 1 10 0");
  ASSERT_EQ(small.size(), exact.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(small[i].coords[j], exact[i].coords[j], 1e-4);
  }
  // A negative radius counts as its absolute value.
  const std::vector<PathOp> negative = parse_path_data("M0 0A-5 5 0 0 1 10 0");
  EXPECT_EQ(negative, exact);
}

TEST(PathData, LargeArcTakesTheLongWayRound) {
  // A quarter of the circle of radius 10, or the other three quarters.
  const std::vector<PathOp> small = parse_path_data("M10 0A10 10 0 0 1 0 10");
  const std::vector<PathOp> large = parse_path_data("M10 0A10 10 0 1 0 0 10");
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(large.size(), 4u);
  EXPECT_EQ(large.back().coords[4], 0.0f);
  EXPECT_EQ(large.back().coords[5], 10.0f);
}

TEST(PathData, NextNumberLeavesTheTextAfterItsSeparatorsWhenNoneIsThere) {
  PathParser p{" ,x", 0};
  EXPECT_FALSE(next_path_number(p).has_value());
  EXPECT_EQ(p.pos, 2u);
  PathParser q{"1e+3,4", 0};
  EXPECT_EQ(next_path_number(q), 1000.0f);
  EXPECT_EQ(next_path_number(q), 4.0f);
  // Correctly rounded to float; beyond the range, an infinity.
  PathParser r{"0.1 1e60", 0};
  EXPECT_EQ(next_path_number(r), 0.1f);
  EXPECT_EQ(next_path_number(r), INFINITY);
}

TEST(PathData, ArcsAtTheFloatLimitsStayBounded) {
  // Such input makes numbers that are not finite; the arc still ends in at
  // most four pieces.
  const std::vector<PathOp> ops = parse_path_data("M0 0A1e38 1e-38 45 1 1 3e38 -3e38");
  ASSERT_GE(ops.size(), 2u);
  EXPECT_LE(ops.size(), 5u);
}

}  // namespace
}  // namespace qel_core::paint
