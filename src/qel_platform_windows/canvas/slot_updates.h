// Animated canvas values written into a canvas view's slot table.
//
// The window's animation graph drives values that a canvas's display list
// reads through slots. An update whose value equals the stored slot (same
// kind, a colour bit for bit, a number as a float) changes nothing; the
// others are written, growing the table with unset slots where an index
// lies past its end. The answer is where the change repaints: the damage
// index's answer when the list was analysed by an earlier update of the
// same list and the index can answer, else the damage walk's before and
// after the values are stored, united. Only the full picture is dropped;
// the prefix before the first animated operation stays.
#pragma once

#include <cstdint>
#include <span>

#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/canvas/view_parts.h"

namespace qel_platform_windows::view {
struct CanvasState;
}

namespace qel_platform_windows::canvas {

struct SlotUpdate {
  std::uint32_t slot = 0;
  qel_core::paint::CanvasSlot value;
};

CanvasDamage apply_slot_updates(view::CanvasState& state, std::span<const SlotUpdate> updates);

// Stores the values in the slot table (growing it as above) and nothing
// else: no damage is worked out and no picture is dropped.
void write_slot_values(view::CanvasState& state, std::span<const SlotUpdate> updates);

}  // namespace qel_platform_windows::canvas
