/*
 * Keeps the latest samples of each pointer in a per-thread store and combines them with a tracker
 * to build one entry of a touch event. `store_pointer_samples` has to run before `touch_entry` for
 * the entry to carry pressure, tilt, pen buttons and coalesced points; without stored samples it
 * falls back to defaults.
 */
#include "qel_platform_windows/input/touch_entries.h"

#include <algorithm>
#include <utility>

#include "qel_platform_windows/input/map_point.h"

namespace qel_platform_windows::input {

namespace {

// The pressure of a pointer that reported none.
constexpr float kDefaultPressure = 0.5f;

struct StoredSamples {
  std::uint32_t pointer_id = 0;
  PointerSamples samples;
};

// The store is thread-local, so samples are found only on the thread that stored them.
qel_js::borrow::BorrowCell<std::vector<StoredSamples>>& sample_store() {
  thread_local qel_js::borrow::BorrowCell<std::vector<StoredSamples>> store;
  return store;
}

}  // namespace

void store_pointer_samples(std::uint32_t pointer_id, std::optional<PointerSamples> samples) {
  auto store = sample_store().borrow_mut();
  // Removing the old entry first keeps at most one per pointer id. Passing no samples just forgets
  // the pointer.
  std::erase_if(*store, [&](const StoredSamples& s) { return s.pointer_id == pointer_id; });
  if (samples) store->push_back({pointer_id, std::move(*samples)});
}

std::optional<PointerSamples> stored_pointer_samples(std::uint32_t pointer_id) {
  const auto store = sample_store().borrow();
  const auto it = std::ranges::find(*store, pointer_id, &StoredSamples::pointer_id);
  if (it == store->end()) return std::nullopt;
  // Returns a copy, so the caller holds nothing in the store after the borrow ends.
  return it->samples;
}

std::vector<std::uint32_t> stored_pointer_ids() {
  const auto store = sample_store().borrow();
  std::vector<std::uint32_t> ids;
  for (const StoredSamples& s : *store) ids.push_back(s.pointer_id);
  return ids;
}

void reset_pointer_samples_for_testing() { sample_store().borrow_mut()->clear(); }

qel_core::input::TouchPoint touch_entry(const PointerTracker& t, bool changed, qel_core::input::Phase phase) {
  using qel_core::input::Phase;
  qel_core::input::TouchPoint e;
  e.page_x = t.current[0];
  e.page_y = t.current[1];
  const LocalPoint location = t.target ? local_point(*t.target, t.current[0], t.current[1])
                                       : LocalPoint{t.current[0], t.current[1]};
  e.location_x = location.x;
  e.location_y = location.y;
  e.identifier = t.pointer_id;
  e.target = t.target ? t.target->node_id : 0;
  e.pressure = kDefaultPressure;
  // Flag 0 gives type 0 and skips the store. Other pointers start as type 2 and become 1 when
  // their samples say pen.
  e.pointer_type = t.pointer_flag == 0 ? 0 : 2;
  std::vector<PointerSample> samples;
  if (t.pointer_flag != 0) {
    const auto store = sample_store().borrow();
    const auto it = std::ranges::find(*store, t.pointer_id, &StoredSamples::pointer_id);
    if (it != store->end()) {
      const PointerSamples& s = it->samples;
      e.pressure = s.pressure_present ? s.pressure : kDefaultPressure;
      e.tilt_x = s.tilt_x;
      e.tilt_y = s.tilt_y;
      e.eraser = s.eraser ? 1 : 0;
      e.barrel = s.barrel ? 1 : 0;
      e.pointer_type = s.pen ? 1 : 2;
      // Coalesced points are copied only for a pointer that changed; one listed merely because it
      // is still down reports just its current state.
      if (changed) samples = s.coalesced;
    }
  }
  if (!changed) return e;
  e.changed = 1;
  // A lifted or cancelled pointer presses no more, in its samples too.
  const bool lifted = phase == Phase::End || phase == Phase::Cancel;
  if (lifted) e.pressure = 0;
  if (phase == Phase::Start) e.words = t.touch_nodes;
  // A cancelled pointer is still marked as changed, with pressure 0, but carries no coalesced
  // points.
  if (phase == Phase::Cancel) return e;
  // One shift, taken at the current point, maps all samples into the target. With page x 100 and
  // location x 20 the shift is -80, so a sample at page x 96 gets location x 16.
  const float shift_x = e.location_x - e.page_x;
  const float shift_y = e.location_y - e.page_y;
  e.coalesced.reserve(samples.size());
  for (const PointerSample& s : samples) {
    e.coalesced.push_back({.page_x = s.x,
                           .page_y = s.y,
                           .location_x = s.x + shift_x,
                           .location_y = s.y + shift_y,
                           .timestamp = s.time * 1000.0,
                           .pressure = lifted ? 0.0f : s.pressure_present ? s.pressure : kDefaultPressure,
                           .tilt_x = s.tilt_x,
                           .tilt_y = s.tilt_y});
  }
  return e;
}

}  // namespace qel_platform_windows::input
