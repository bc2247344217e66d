#include "qel_core/input/gesture.h"

#include <gtest/gtest.h>

namespace qel_core::gesture {
namespace {

TEST(ClaimsMove, AxisLocksAndPreferencesSplitTheMovesBetweenTheAxes) {
  struct Case {
    std::int32_t kind;
    std::uint8_t horizontal;
    std::uint8_t second;
    float dx, dy;
    bool claims;
  };
  const Case cases[] = {
      // A horizontal lock loses ties; a vertical lock wins them.
      {-1, 1, 0, 5, 5, false},
      {-1, 0, 0, 5, 5, true},
      {-1, 1, 0, -6, 5, true},
      {-1, 0, 0, -6, 5, false},
      // A horizontal preference claims more horizontal moves, every move with
      // its escape; a vertical one claims only with the escape.
      {2, 1, 0, 6, -5, true},
      {2, 1, 0, 5, 6, false},
      {2, 1, 1, 5, 6, true},
      {2, 0, 0, 5, 6, false},
      {2, 0, 1, 5, 6, true},
      {2, 0, 1, 6, 5, false},
  };
  for (const Case& c : cases) {
    DirectionRecord record{c.kind, c.horizontal, c.second};
    EXPECT_EQ(claims_move(record, c.dx, c.dy), c.claims)
        << c.kind << " h" << int{c.horizontal} << " s" << int{c.second} << " (" << c.dx << ", " << c.dy << ")";
  }
}

TEST(ClaimsMove, OtherKindsActivateAtTheirOffsetsUnlessAFailOffsetPassed) {
  DirectionRecord record;
  record.kind = 0;
  record.active_offset[0] = 10;
  record.fail_offset[1] = 4;
  EXPECT_FALSE(claims_move(record, 9, 0));
  EXPECT_TRUE(claims_move(record, -10, 4)) << "at the active offset, not past the fail offset";
  EXPECT_FALSE(claims_move(record, 30, -5)) << "the vertical move failed first";
  EXPECT_FALSE(claims_move(DirectionRecord{.kind = 1}, 100, 100)) << "nothing configured activates nothing";
}

}  // namespace
}  // namespace qel_core::gesture
