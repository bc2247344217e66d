#include "qel_core/input/pointer_centroid.h"

#include <algorithm>

namespace qel_core::element::touch {

namespace {
// Weight of the newest movement in the smoothed velocity.
constexpr float kNewWeight = 0.7f;
constexpr float kOldWeight = 0.3f;
// A shorter step counts as this long, so tiny steps give no huge speeds.
constexpr double kMinStepMs = 1.0;
}  // namespace

void update_centroid(CentroidTracker& t, const CentroidEvent& event) {
  const bool skip_lifted = event.mode >= 2;
  uint32_t count = 0;
  Point sum;
  for (const Touch& touch : event.touches) {
    if (skip_lifted && touch.lifted != 0) continue;
    ++count;
    sum.x += touch.position.x;
    sum.y += touch.position.y;
  }
  const float divisor = static_cast<float>(std::max<uint32_t>(count, 1));
  const Point mean{sum.x / divisor, sum.y / divisor};

  if (count == t.last_count && event.time == t.last_time) return;
  t.count = count;
  if (count == t.last_count) {
    const Point delta{mean.x - t.last_centroid.x, mean.y - t.last_centroid.y};
    t.translation.x += delta.x;
    t.translation.y += delta.y;
    const float dt = static_cast<float>(std::max(event.time - t.last_time, kMinStepMs) / 1000.0);
    t.velocity.x = kNewWeight * (delta.x / dt) + kOldWeight * t.velocity.x;
    t.velocity.y = kNewWeight * (delta.y / dt) + kOldWeight * t.velocity.y;
  }
  // A pointer added or lifted moves only the reference: no jump in the
  // translation, and the velocity keeps its last value.
  t.centroid = mean;
  t.last_centroid = mean;
  t.last_time = event.time;
  t.last_count = count;
}

}  // namespace qel_core::element::touch
