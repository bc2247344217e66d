// Reuse of a rasterised snapshot: content that moved by a whole number of
// device pixels, at the same scale and with the same flags, can be drawn
// from the stored raster instead of being rasterised again.
#pragma once

#include <cstdint>

namespace qel_core::core {

struct SnapshotRecord {
  float origin_x = 0, origin_y = 0;
  std::uint8_t flag_a = 0, flag_b = 0;
  float scale_x = 1, scale_y = 1;
};

bool snapshot_reusable(float scale_x, float scale_y, float origin_x, float origin_y,
                       std::uint8_t flag_a, std::uint8_t flag_b, const SnapshotRecord& stored);

}  // namespace qel_core::core
