/*
 * Turns each queued press into a hit test below its root, a `Press` event for the script if an
 * element takes it, and a reply of 1 or 0.
 */
#include "qel_core/frame/queries/press.h"

#include <utility>
#include <vector>

#include "qel_core/tree/measure.h"
#include "qel_core/frame/queries/measurement.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::queries {

namespace {

namespace ev = records;

// The element that takes the press, or none: the window's root must be
// laid out and below the core's root.
std::optional<tree::HitResult> press_target(const state::CoreState& core, const state::PressQuery& press) {
  const state::FrameAnswer root = measure_frame(core, press.root);
  if (!root.found) return std::nullopt;
  // The dereference relies on the check above: a root that was found has a key.
  const std::uint32_t key = *core.tree().find(press.root);
  return tree::hit_topmost(core.tree(), key, press.x - root.origin[0], press.y - root.origin[1], true);
}

}  // namespace

void answer_press_queries(state::CoreState& core) {
  if (core.press_queries.empty()) return;
  // The queue is moved out first, so a press queued while replies are completed cannot disturb the
  // loop and waits for the next pass.
  std::vector<state::PressQuery> queue = std::move(core.press_queries);
  core.press_queries.clear();
  for (state::PressQuery& press : queue) {
    const std::optional<tree::HitResult> target = press_target(core, press);
    if (target) {
      ev::PointerClick payload{{target->x, target->y}, {press.x, press.y}, press.click_count, press.modifiers};
      // The event carries both points: local to the target, then as asked.
      core.script_events.push_back({ev::ElementEvent{std::move(payload), target->id, records::EventKind::Press}});
    }
    executor::complete_reply(std::move(press.reply), static_cast<std::uint8_t>(target ? 1 : 0));
  }
}

}  // namespace qel_core::frame::queries
