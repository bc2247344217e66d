#include "qel_core/state/scroll_velocity.h"

#include <gtest/gtest.h>

namespace qel_core::core::reports {
namespace {

time::Instant at_ms(std::uint64_t ms) { return {ms / 1000, static_cast<std::uint32_t>(ms % 1000 * 1'000'000)}; }

TEST(VelocityTracker, TheVelocityIsTheWayTravelledSinceTheLastSampleOverItsTime) {
  struct Sample {
    std::uint64_t ms;
    float y;
    std::optional<ScrollVelocity> after;
  };
  // The clock set back and a repeat at one instant both wait for a later
  // sample, which then measures from the last one that counted.
  const Sample samples[] = {{1000, 0, std::nullopt},  {1250, 100, ScrollVelocity{0, 400}},
                            {1250, 400, ScrollVelocity{0, 400}}, {1200, 900, ScrollVelocity{0, 400}},
                            {1500, 50, ScrollVelocity{0, -200}}};
  VelocityTracker tracker;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.ms);
    track_velocity(tracker, 3, 0, s.y, at_ms(s.ms));
    EXPECT_EQ(tracker.velocity(3), s.after);
  }
}

TEST(VelocityTracker, ViewsAreTrackedApartAndForgottenOnRequest) {
  VelocityTracker tracker;
  EXPECT_TRUE(track_velocity(tracker, 3, 0, 0, at_ms(0)));
  EXPECT_TRUE(track_velocity(tracker, 4, 0, 0, at_ms(0)));
  EXPECT_FALSE(track_velocity(tracker, 3, 10, 0, at_ms(100)));
  EXPECT_EQ(tracker.velocity(3), (ScrollVelocity{100, 0}));
  EXPECT_FALSE(tracker.velocity(4));
  tracker.forget_if([](node_id::NodeId view) { return view == 3; });
  EXPECT_FALSE(tracker.velocity(3));
  EXPECT_EQ(tracker.size(), 1u);
}

}  // namespace
}  // namespace qel_core::core::reports
