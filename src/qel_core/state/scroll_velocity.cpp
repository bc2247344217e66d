#include "qel_core/state/scroll_velocity.h"

#include <algorithm>

namespace qel_core::core::reports {

bool VelocityTracker::track(node_id::NodeId view, float x, float y, time::Instant now) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.view == view; });
  if (it == entries_.end()) {
    entries_.push_back({view, x, y, now, std::nullopt});
    return true;
  }
  // A sample at the same instant as the reference (or, with a clock set
  // back, before it) waits: the next later sample measures the whole way
  // from the reference.
  if (now <= it->at) return false;
  const double seconds = time::saturating_sub(now, it->at).as_secs_f64();
  it->velocity = ScrollVelocity{static_cast<float>((x - it->x) / seconds), static_cast<float>((y - it->y) / seconds)};
  it->x = x;
  it->y = y;
  it->at = now;
  return false;
}

std::optional<ScrollVelocity> VelocityTracker::velocity(node_id::NodeId view) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.view == view; });
  if (it == entries_.end()) return std::nullopt;
  return it->velocity;
}

bool track_velocity(VelocityTracker& tracker, node_id::NodeId view, float x, float y, time::Instant now) {
  return tracker.track(view, x, y, now);
}

}  // namespace qel_core::core::reports
