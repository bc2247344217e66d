// The canvas damage index: the damage of changed slots from a cache.
//
// Most canvas animations change paint, not geometry (a colour, an alpha, a
// dash offset), so the region a slot repaints is the same every frame. The
// index analyses a display list once: for every drawing operation the set
// of slots it depends on, and whether the list is suitable at all (no
// geometry depends on a slot, nothing clears, every drawing is
// source-over, at most 8,192 dependent operations and slots below 4,096).
// Afterwards the damage of a set of changed slots is the union of per-slot
// regions, each computed once by the walk restricted to that slot. When
// the list is not suitable the index gives no answer and the caller walks
// the whole list. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/canvas/operands.h"
#include "qel_platform_windows/canvas/view_parts.h"

namespace qel_platform_windows::view {
struct CanvasState;
}

namespace qel_platform_windows::canvas {

inline constexpr std::size_t kMaxIndexGroups = 8192;
inline constexpr std::uint32_t kMaxIndexSlot = 4096;

// Grows `answer` by `region`: nothing joins as the other, whole stays
// whole, two rectangles give the one spanning both (whole when its size
// overflows a float).
void unite_damage(CanvasDamage& answer, const CanvasDamage& region);

// The damage of the state's changed slots; none when the index declines.
std::optional<CanvasDamage> damage_from_index(view::CanvasState& state);

// The index of a list and whether it is suitable.
struct BuiltIndex {
  CanvasDamageIndex index;
  bool usable = true;
};
BuiltIndex build_index(std::span<const CanvasOp> ops);

// The slots of the operation's first `count` bound numbers.
void add_operand_slots(SlotSet& set, const CanvasOp& op, std::size_t count);
void add_segment_slots(SlotSet& set, const Segment& segment);
bool segment_uses_slot(const Segment& segment, std::uint32_t slot);

}  // namespace qel_platform_windows::canvas
