/*
 * Keeps a ring of a pointer's latest timed positions, derives its velocity from those inside the
 * time window, and takes trackers out of a list without keeping the list's order.
 */
#include "qel_platform_windows/input/tracker.h"

#include <utility>

namespace qel_platform_windows::input {

void PointerTracker::add_sample(double time, Vec2 p) {
  // The index moves before the write, so next_sample names the newest sample, which velocity()
  // starts from.
  next_sample = static_cast<std::uint8_t>((next_sample + 1) % kHistorySize);
  history[next_sample] = Sample{time, p[0], p[1]};
  if (sample_count < kHistorySize) ++sample_count;
  last_sample_time = time;
}

Vec2 PointerTracker::velocity() const {
  if (sample_count < 2) return {0, 0};
  const Sample& newest = history[next_sample];
  // Adding kHistorySize first keeps the difference from going below zero: newest 2, back 5 gives
  // 18 - 5 = 13.
  const auto at = [&](std::size_t back) -> const Sample& {
    return history[(next_sample + kHistorySize - back) % kHistorySize];
  };
  if (newest.time - at(1).time > kVelocityWindowMs) return {0, 0};
  std::size_t oldest = 1;
  while (oldest + 1 < sample_count && newest.time - at(oldest + 1).time <= kVelocityWindowMs) ++oldest;
  const Sample& kept = at(oldest);
  const double dt = newest.time - kept.time;
  if (dt < 1.0) return {0, 0};
  const double per_second = 1000.0 / dt;
  return {static_cast<float>((newest.x - kept.x) * per_second), static_cast<float>((newest.y - kept.y) * per_second)};
}

std::optional<PointerTracker> take_tracker(std::vector<PointerTracker>& list, std::uint32_t flag, std::uint32_t id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is(flag, id)) continue;
    PointerTracker taken = std::move(list[i]);
    if (i + 1 != list.size()) list[i] = std::move(list.back());
    list.pop_back();
    return taken;
  }
  return std::nullopt;
}

}  // namespace qel_platform_windows::input
