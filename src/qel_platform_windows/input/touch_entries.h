// The entries of a Touch event and the pointer samples they read.
//
// A Touch event carries one entry per pointer that reports touches: where
// it is on the page and inside its target view, whether it is the pointer
// that changed, its device kind, pressure, tilt and pen buttons and, for
// the changed pointer, the samples the system coalesced since the last
// event. Pen and touch details come from the UI thread's sample store,
// which the window procedure fills from each pen or touch message.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/input/touch.h"
#include "qel_platform_windows/input/tracker.h"

namespace qel_platform_windows::input {

// One coalesced sample: time in seconds of the surface's clock, point in
// window DIPs.
struct PointerSample {
  bool pressure_present = false;
  float pressure = 0;
  float tilt_x = 0, tilt_y = 0;
  double time = 0;
  float x = 0, y = 0;
};

// What the window procedure read of a pen or touch pointer's last message.
struct PointerSamples {
  std::vector<PointerSample> coalesced;
  bool pressure_present = false;
  float pressure = 0;  // 0 ... 1
  float tilt_x = 0, tilt_y = 0;
  bool pen = false;    // else touch
  bool eraser = false;
  bool barrel = false;
};

// Replaces the store's entry of the pointer with `samples` (appended at the
// end), or only removes it when none is given.
void store_pointer_samples(std::uint32_t pointer_id, std::optional<PointerSamples> samples);
// The stored entry of the pointer, if any.
std::optional<PointerSamples> stored_pointer_samples(std::uint32_t pointer_id);
// The store's pointer ids in order.
std::vector<std::uint32_t> stored_pointer_ids();
// Empties the store.
void reset_pointer_samples_for_testing();

// The entry of tracker `t` in a Touch event of `phase`; `changed` for the
// pointer that caused the event. A pen or touch pointer reads its pressure,
// tilt and buttons from the store (pressure 0.5 when it reported none), a
// mouse has pressure 0.5 and no tilt; the changed pointer's entry has
// pressure 0 once lifted or cancelled, its target nodes when it starts,
// and its coalesced samples unless cancelled.
qel_core::input::TouchPoint touch_entry(const PointerTracker& t, bool changed, qel_core::input::Phase phase);

}  // namespace qel_platform_windows::input
