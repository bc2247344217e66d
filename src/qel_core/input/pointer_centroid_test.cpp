/*
 * Feeds short event sequences to update_centroid and checks the tracker afterwards, with times and
 * distances that let the expected speeds be worked out by hand. A fresh tracker has a last count
 * of 0, so a first event with one touch only sets the reference point.
 */
#include "qel_core/input/pointer_centroid.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::element::touch {
namespace {

// The event only views the vector, which must outlive the update_centroid call; a temporary
// written in the argument lives to the end of that full expression.
CentroidEvent at(const std::vector<Touch>& touches, double time, uint8_t mode = 0) {
  return CentroidEvent{touches, time, mode};
}

TEST(CentroidTracker, SameTimeAndCountChangesNothing) {
  CentroidTracker t;
  std::vector<Touch> one{{{10, 10}}};
  update_centroid(t, at(one, 5));
  CentroidTracker before = t;
  std::vector<Touch> moved{{{50, 50}}};
  update_centroid(t, at(moved, 5));
  EXPECT_EQ(t, before);
}

TEST(CentroidTracker, VelocityIsSmoothedOverMoves) {
  CentroidTracker t;
  update_centroid(t, at(std::vector<Touch>{{{0, 0}}}, 0));
  update_centroid(t, at(std::vector<Touch>{{{10, 0}}}, 10));
  // 10 units in 10 ms is 1000 per second; 0.7 of that plus 0.3 of the initial 0 gives 700.
  EXPECT_FLOAT_EQ(t.velocity.x, 700);
  EXPECT_FLOAT_EQ(t.translation.x, 10);
  update_centroid(t, at(std::vector<Touch>{{{20, 0}}}, 20));
  EXPECT_FLOAT_EQ(t.velocity.x, 0.7f * 1000 + 0.3f * 700);
  EXPECT_FLOAT_EQ(t.translation.x, 20);
}

TEST(CentroidTracker, TinyStepsCountAsOneMillisecond) {
  CentroidTracker t;
  update_centroid(t, at(std::vector<Touch>{{{0, 0}}}, 100));
  // The 0.2 ms step is raised to 1 ms, so one unit reads as 1000 per second, not 5000.
  update_centroid(t, at(std::vector<Touch>{{{1, 0}}}, 100.2));
  EXPECT_FLOAT_EQ(t.velocity.x, 0.7f * 1000);
}

TEST(CentroidTracker, AddedPointerMovesOnlyTheReference) {
  CentroidTracker t;
  update_centroid(t, at(std::vector<Touch>{{{0, 0}}}, 0));
  update_centroid(t, at(std::vector<Touch>{{{10, 0}}}, 10));
  Point translation = t.translation, velocity = t.velocity;
  update_centroid(t, at(std::vector<Touch>{{{10, 0}}, {{30, 40}}}, 20));
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.centroid, (Point{20, 20}));
  EXPECT_EQ(t.translation, translation);
  EXPECT_EQ(t.velocity, velocity);
}

TEST(CentroidTracker, LiftedTouchesCountOnlyBelowModeTwo) {
  std::vector<Touch> lifted{{{10, 10}, 1}, {{30, 30}, 1}};
  CentroidTracker counted;
  update_centroid(counted, at(lifted, 1, 1));
  EXPECT_EQ(counted.count, 2u);
  EXPECT_EQ(counted.centroid, (Point{20, 20}));
  CentroidTracker skipped;
  skipped.last_count = 5;
  // Both touches are skipped, and the divisor of at least 1 makes the mean (0, 0) instead of
  // dividing by zero.
  update_centroid(skipped, at(lifted, 1, 2));
  EXPECT_EQ(skipped.count, 0u);
  EXPECT_EQ(skipped.centroid, (Point{0, 0}));
}

}  // namespace
}  // namespace qel_core::element::touch
