#include "qel_core/input/gesture.h"

#include <cmath>

namespace qel_core::gesture {

bool claims_move(const DirectionRecord& record, float dx, float dy) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  switch (record.kind) {
    case DirectionRecord::kAxisLock: return (ax > ay) == (record.horizontal != 0);
    case DirectionRecord::kPreferredAxis:
      if (record.horizontal != 0) return ax > ay || record.second != 0;
      return ax <= ay && record.second != 0;
    default: return configured_test(record, dx, dy);
  }
}

bool configured_test(const DirectionRecord& record, float dx, float dy) {
  const float moved[2] = {std::fabs(dx), std::fabs(dy)};
  for (int axis = 0; axis < 2; ++axis) {
    if (record.fail_offset[axis] && moved[axis] > *record.fail_offset[axis]) return false;
  }
  for (int axis = 0; axis < 2; ++axis) {
    if (record.active_offset[axis] && moved[axis] >= *record.active_offset[axis]) return true;
  }
  return false;
}

}  // namespace qel_core::gesture
