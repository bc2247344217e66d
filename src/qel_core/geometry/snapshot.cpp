#include "qel_core/geometry/snapshot.h"

#include <cmath>

namespace qel_core::core {

bool snapshot_reusable(float scale_x, float scale_y, float origin_x, float origin_y,
                       std::uint8_t flag_a, std::uint8_t flag_b, const SnapshotRecord& stored) {
  if (stored.scale_x != scale_x || stored.scale_y != scale_y) return false;
  if (stored.flag_a != flag_a || stored.flag_b != flag_b) return false;
  float dx = (origin_x - stored.origin_x) * scale_x;
  float dy = (origin_y - stored.origin_y) * scale_y;
  // NaN never equals its rounding, so a NaN offset is never reusable.
  return dx == std::round(dx) && dy == std::round(dy);
}

}  // namespace qel_core::core
