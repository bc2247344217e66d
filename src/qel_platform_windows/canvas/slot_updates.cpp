/*
 * Stores a batch of slot values in a canvas state and answers which area has to be repainted. An
 * update first lists the differing slots in state.changed, then asks the index or walks the
 * display list; the values are written between the two walks.
 */
#include "qel_platform_windows/canvas/slot_updates.h"

#include <bit>

#include "qel_platform_windows/canvas/damage_index.h"
#include "qel_platform_windows/canvas/damage_walk.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;

// An unset stored slot never matches, not even an unset update. As floats -0 equals 0, while a NaN
// differs from itself and so counts as a change each time.
bool same_value(const cp::CanvasSlot& stored, const cp::CanvasSlot& update) {
  if (stored.kind == cp::kSlotUnset || stored.kind != update.kind) return false;
  if (stored.kind == cp::kSlotNumber) return std::bit_cast<float>(stored.bits) == std::bit_cast<float>(update.bits);
  return stored.bits == update.bits;
}

}  // namespace

void write_slot_values(view::CanvasState& state, std::span<const SlotUpdate> updates) {
  for (const SlotUpdate& u : updates) {
    // Widened before the + 1, so that the highest 32-bit slot does not wrap to 0.
    if (u.slot >= state.slots.size()) state.slots.resize(std::size_t{u.slot} + 1);
    state.slots[u.slot] = u.value;
  }
}

CanvasDamage apply_slot_updates(view::CanvasState& state, std::span<const SlotUpdate> updates) {
  state.changed.clear();
  for (const SlotUpdate& u : updates) {
    if (u.slot < state.slots.size() && same_value(state.slots[u.slot], u.value)) continue;
    state.changed.push_back(u.slot);
  }
  // The index may answer only for a list an earlier update already saw:
  // the first update after a new list walks it.
  const bool analysed = state.analysed_version == state.version;
  state.analysed_version = state.version;
  if (state.changed.empty()) return {};
  state.full.drop();

  std::optional<CanvasDamage> indexed = analysed ? damage_from_index(state) : std::nullopt;
  // Walked while the table still holds the old values, or the area they covered would be missed.
  const CanvasDamage before = indexed ? CanvasDamage{} : damage_walk(state);
  write_slot_values(state, updates);
  if (indexed) return *indexed;
  // Nothing can add to the whole canvas, so the second walk is left out.
  if (before.kind == kDamageWhole) return before;
  const CanvasDamage after = damage_walk(state);
  if (after.kind == kDamageWhole) return after;
  CanvasDamage both = before;
  unite_damage(both, after);
  return both;
}

}  // namespace qel_platform_windows::canvas
