/*
 * Merges a newer touch move into the pending one, pairing points by identifier and building each
 * sample history before the pending points and timestamp are overwritten.
 */
#include "qel_core/input/touch.h"

#include <algorithm>
#include <utility>

namespace qel_core::touch {

void coalesce_moves(TouchEvent& pending, TouchEvent newer) {
  for (TouchPoint& point : newer.points) {
    auto partner = std::find_if(pending.points.begin(), pending.points.end(),
                                [&](const TouchPoint& p) { return p.identifier == point.identifier; });
    if (partner == pending.points.end()) continue;
    // The bits are combined for any value, but only a value of exactly 1 adds the partner's
    // position as a sample.
    const std::uint8_t partner_changed = partner->changed;
    point.changed = static_cast<std::uint8_t>(point.changed | partner_changed);
    if (partner_changed != 1) continue;
    // The partner's samples, where the partner itself was, then the
    // newer point's own samples.
    std::vector<CoalescedSample> samples = std::move(partner->coalesced);
    // The sample needs the partner's own time, so this must run before pending.timestamp is
    // replaced.
    samples.push_back({partner->page_x, partner->page_y, partner->location_x, partner->location_y, pending.timestamp,
                       partner->pressure, partner->tilt_x, partner->tilt_y});
    samples.insert(samples.end(), point.coalesced.begin(), point.coalesced.end());
    point.coalesced = std::move(samples);
  }
  pending.points = std::move(newer.points);
  pending.timestamp = newer.timestamp;
  pending.detail = newer.detail;
  // Without bit 0 the newer value is ignored and the pending one stays.
  if (newer.flags & 1u) pending.value = newer.value;
  pending.flags |= newer.flags;
}

}  // namespace qel_core::touch
