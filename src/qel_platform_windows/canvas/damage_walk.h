// The canvas damage walk: where a change of slot values repaints.
//
// One linear pass over the operations keeps only the drawing state that
// decides where an operation can paint (transform, current path box, line
// width, joins and caps, shadow, composite operation, alpha, fill and
// stroke visibility, text alignment and font size) and unites the boxes of
// the drawing operations that the changed slots affect. It draws nothing:
// text is bounded from its character count and font size, strokes are
// widened by their width, join and cap, shadows by their offset and blur.
// A change under a composite operation other than source-over, a changed
// clip or an image drawn at its own size makes the answer the whole canvas;
// so does a coordinate that is not a number. UI thread, inside the view's
// update; no allocation beyond the state's two reused arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/paint/path_bounds.h"
#include "qel_platform_windows/canvas/operands.h"
#include "qel_platform_windows/canvas/view_parts.h"

namespace qel_platform_windows::view {
struct CanvasState;
}

namespace qel_platform_windows::canvas {

// Linear membership: the changed list holds the slots of one frame.
bool slot_in_list(std::uint32_t slot, std::span<const std::uint32_t> list);

// Which bound operands count as changed: those whose slot is in `changed`,
// or, for the per-slot walk of the damage index, those bound to `only`.
struct ChangeTest {
  std::span<const std::uint32_t> changed;
  std::optional<std::uint32_t> only;
  bool slot_changed(std::uint32_t slot) const { return only ? slot == *only : slot_in_list(slot, changed); }
  bool operator()(const Operand& o) const { return o.bound() && slot_changed(o.slot); }
};

// The current path's box while the walk runs.
struct WalkPath {
  qel_core::paint::PathBounds bounds;
  bool changed = false;
};

// Adds one path segment to a path box under the transform.
void segment_bounds(qel_core::paint::PathBounds& path, const Segment& segment,
                    const qel_core::paint::CanvasTransform& transform, SlotTable slots);
// True when a present operand of the segment is bound to a changed slot.
bool segment_uses_changed_slot(const Segment& segment, const ChangeTest& test);

// The walk over `ops` with the slot values in `slots`; `saves` and `rects`
// are emptied first and reused (the rectangles of the affected operations
// are left in `rects`, in operation order).
CanvasDamage walk_damage(std::span<const CanvasOp> ops, SlotTable slots, const ChangeTest& test,
                         std::vector<DamageState>& saves, std::vector<OpRect>& rects);

// The walk of the view's list with its slots and changed list.
CanvasDamage damage_walk(view::CanvasState& state);

}  // namespace qel_platform_windows::canvas
