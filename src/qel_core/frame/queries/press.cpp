#include "qel_core/frame/queries/press.h"

#include <utility>
#include <vector>

#include "qel_core/tree/measure.h"
#include "qel_core/frame/queries/measurement.h"

namespace qel_core::frame::queries {

namespace {

namespace ev = element_event;

// The element that takes the press, or none: the window's root must be
// laid out and below the core's root.
std::optional<core::measure::HitResult> press_target(const core::CoreState& core, const PressQuery& press) {
  const FrameAnswer root = measure_frame(core, press.root);
  if (!root.found) return std::nullopt;
  const std::uint32_t key = *core.tree().find(press.root);
  return core::measure::hit_topmost(core.tree(), key, press.x - root.origin[0], press.y - root.origin[1], true);
}

}  // namespace

void answer_press_queries(core::CoreState& core) {
  if (core.press_queries.empty()) return;
  std::vector<PressQuery> queue = std::move(core.press_queries);
  core.press_queries.clear();
  for (PressQuery& press : queue) {
    const std::optional<core::measure::HitResult> target = press_target(core, press);
    if (target) {
      ev::PointerClick payload{{target->x, target->y}, {press.x, press.y}, press.click_count, press.modifiers};
      core.script_events.push_back({ev::ElementEvent{std::move(payload), target->id, event_kind::EventKind::Press}});
    }
    element::task::complete_reply(std::move(press.reply), static_cast<std::uint8_t>(target ? 1 : 0));
  }
}

}  // namespace qel_core::frame::queries
