/*
 * Builds small move events and merges them with coalesce_moves, then inspects the pending event
 * that results. The tests cover the order and content of the coalesced samples, the fate of points
 * found in only one event, and the combining of flags and value.
 */
#include "qel_core/input/touch.h"

#include <gtest/gtest.h>

namespace qel_core::touch {
namespace {

// Derives location and pressure from x, so a sample that mixes up fields or points shows a wrong
// number.
TouchPoint point(std::uint32_t id, float x, std::uint8_t changed) {
  TouchPoint p;
  p.identifier = id;
  p.page_x = x;
  p.location_x = x - 10;
  p.pressure = x / 100;
  p.changed = changed;
  p.target = 900 + id;
  return p;
}

TouchEvent move(double time, std::vector<TouchPoint> points) {
  TouchEvent e;
  e.points = std::move(points);
  e.timestamp = time;
  e.detail.phase = Phase::Move;
  return e;
}

std::vector<float> sample_xs(const TouchPoint& p) {
  std::vector<float> xs;
  for (const CoalescedSample& s : p.coalesced) xs.push_back(s.page_x);
  return xs;
}

TEST(CoalesceMoves, ChangedPointsKeepEveryEarlierPositionOldestFirst) {
  TouchEvent pending = move(1, {point(7, 10, 1)});
  coalesce_moves(pending, move(2, {point(7, 20, 1)}));
  // The second merge carries on from the first: the sample at 10 is already stored with the point
  // at 20, and that point's own position is appended after it.
  coalesce_moves(pending, move(3, {point(7, 30, 1)}));
  ASSERT_EQ(pending.points.size(), 1u);
  const TouchPoint& p = pending.points[0];
  EXPECT_EQ(p.page_x, 30);
  EXPECT_EQ(sample_xs(p), (std::vector<float>{10, 20})) << "one sample of each earlier event";
  // x = 10 gives location 10 - 10 = 0 and pressure 10 / 100 = 0.1; the time 1 is the first
  // event's.
  EXPECT_EQ(p.coalesced[0], (CoalescedSample{10, 0, 0, 0, 1, 0.1f, 0, 0}));
  EXPECT_EQ(p.coalesced[1].timestamp, 2) << "each sample carries its own event's time";
  EXPECT_EQ(pending.timestamp, 3);
}

TEST(CoalesceMoves, UnchangedPartnersAddNoSampleAndLonePendingPointsGo) {
  TouchPoint newer = point(1, 50, 0);
  newer.coalesced.push_back({45, 0, 35, 0, 2.5, 0, 0, 0});
  TouchEvent pending = move(1, {point(1, 40, 0), point(2, 5, 1)});
  // Point 1 has an unchanged partner, point 2 exists only in the pending event and point 3 only in
  // the newer one.
  coalesce_moves(pending, move(3, {newer, point(3, 70, 0)}));
  ASSERT_EQ(pending.points.size(), 2u) << "point 2 is not in the newer event";
  EXPECT_EQ(pending.points[0].identifier, 1u);
  EXPECT_EQ(sample_xs(pending.points[0]), (std::vector<float>{45})) << "only its own samples";
  EXPECT_EQ(pending.points[0].changed, 0);
  EXPECT_EQ(pending.points[1].identifier, 3u);

  // A changed partner makes the newer point changed as well.
  TouchEvent again = move(1, {point(4, 1, 1)});
  coalesce_moves(again, move(2, {point(4, 2, 0)}));
  EXPECT_EQ(again.points[0].changed, 1);
  EXPECT_EQ(again.points[0].target, 904u) << "other fields stay the newer point's";
}

TEST(CoalesceMoves, FlagsCombineAndTheValueFollowsItsPresenceBit) {
  struct Case {
    std::uint32_t pending_flags, pending_value, newer_flags, newer_value;
    std::uint32_t flags, value;
  };
  // In the second and fourth rows the newer flags lack bit 0, so the value stays 5. The fourth
  // also shows the OR: 4 | 2 = 6.
  const Case cases[] = {
      {0, 5, 1, 9, 1, 9},
      {1, 5, 0, 9, 1, 5},
      {1, 5, 3, 9, 3, 9},
      {4, 5, 2, 9, 6, 5},
  };
  for (const Case& c : cases) {
    TouchEvent pending = move(1, {});
    pending.flags = c.pending_flags;
    pending.value = c.pending_value;
    TouchEvent newer = move(2, {});
    newer.flags = c.newer_flags;
    newer.value = c.newer_value;
    newer.detail.phase = Phase::End;
    coalesce_moves(pending, std::move(newer));
    EXPECT_EQ(pending.flags, c.flags);
    EXPECT_EQ(pending.value, c.value);
    EXPECT_EQ(pending.detail.phase, Phase::End) << "the detail is the newer event's";
  }
}

}  // namespace
}  // namespace qel_core::touch
