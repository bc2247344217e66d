/*
 * Checks when a stored raster may be drawn again after a move or after a change of scale or flag.
 */
#include "qel_core/geometry/snapshot.h"

#include <gtest/gtest.h>

namespace qel_core::core {
namespace {

TEST(SnapshotReusable, OnlyWholeDevicePixelMovesAtTheSameScaleAndFlags) {
  struct Case {
    float scale, origin;
    std::uint8_t flag;
    bool reusable;
  };
  // The move counts in device pixels: from origin 10, 12.5 at scale 2 is 5 pixels, while 12.25 is
  // 4.5.
  const Case cases[] = {
      {1.0f, 12.0f, 0, true},  {1.0f, 12.25f, 0, false}, {2.0f, 12.5f, 0, true},
      {2.0f, 12.25f, 0, false}, {1.0f, 12.0f, 1, false},
  };
  for (const Case& c : cases) {
    SnapshotRecord stored;
    stored.origin_x = 10.0f;
    stored.origin_y = 10.0f;
    stored.scale_x = stored.scale_y = c.scale;
    EXPECT_EQ(snapshot_reusable(c.scale, c.scale, c.origin, 10.0f, c.flag, 0, stored), c.reusable)
        << c.scale << " " << c.origin;
  }
  SnapshotRecord stored;
  EXPECT_FALSE(snapshot_reusable(2.0f, 1.0f, 0, 0, 0, 0, stored));
}

}  // namespace
}  // namespace qel_core::core
