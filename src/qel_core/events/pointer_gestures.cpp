/*
 * Lets one element's callbacks follow a pointer from the moment it goes down until it lifts or is
 * cancelled. With no hold, a Start walks the point's target path, and the first element whose
 * claim answers true is stored in `core.touch_routing.pointer_gesture`; later touches are matched
 * to that hold by pointer identifier. The hold keeps ids and the start point, not the callbacks,
 * so they are looked up again for each later event of that pointer. Callbacks run under their
 * reactive owner, followed by the queued core tasks.
 */
#include "qel_core/events/pointer_gestures.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/events/instance_handlers.h"
#include "qel_core/events/touch_routing.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/services/calls.h"

namespace qel_core::events {

namespace {

using records::NodeId;
using Callbacks = std::shared_ptr<const components::PointerGesture>;

// The gesture callbacks that instance `host` gave `node`, when its prop
// block sets the gesture flag.
Callbacks gesture_of(state::CoreState& core, NodeId host, NodeId node) {
  const components::ComponentInstance* instance = core.components.find(follow_forwarding(core, host));
  if (!instance) return nullptr;
  // A block for the node that lacks the flag or the callbacks does not end the search; a later
  // entry for the same node can still supply them.
  for (const auto& [at, block_value] : instance->node_prop_blocks) {
    if (at != node) continue;
    const auto* block = reactive::value_as<components::PropBlock>(block_value);
    if (block && (block->flag & components::kGestureFlag) != 0 && block->gesture) return block->gesture;
  }
  return nullptr;
}

struct Found {
  NodeId host = 0;
  Callbacks callbacks;
};

std::optional<Found> find_gesture(state::CoreState& core, NodeId node) {
  const auto [first, second] = resolve_hosts(core, node);
  for (const std::optional<NodeId>& host : {first, second}) {
    if (!host) continue;
    if (Callbacks callbacks = gesture_of(core, *host, node)) return Found{*host, std::move(callbacks)};
  }
  return std::nullopt;
}

// Runs `call` under the callbacks' owner (skipped once it is gone), then
// the core's queued tasks.
template <class Call>
auto under_owner(state::CoreState& core, const components::PointerGesture& gesture, Call&& call) {
  using Result = decltype(call());
  // Keeps its default when the owner is gone, so a claim then counts as refused and the walk goes
  // on. It cannot be void, which is why callers with nothing to answer return 0.
  Result result{};
  bool ran = false;
  {
    const reactive::RuntimeScope scope(*core.reactive_runtime);
    if (!gesture.owner.present()) {
      result = call();
      ran = true;
    } else if (reactive::is_live_handle(gesture.owner)) {
      const reactive::EnterOwnerGuard guard = reactive::enter_owner(gesture.owner);
      result = call();
      reactive::restore_owner(guard);
      ran = true;
    }
  }
  if (ran) services::run_queued_core_tasks(core);
  return result;
}

// The press point in the coordinates of `node`'s box: the window point
// less the box's window origin; the point's own location when the box was
// never laid out.
std::pair<float, float> local_point(const state::CoreState& core, NodeId node, const input::TouchPoint& point) {
  const tree::ElementTree& tree = core.tree();
  if (const std::optional<std::uint32_t> key = tree.find(node)) {
    const std::array<float, 4>& rect = tree.element(*key).window_rect;
    // NaN marks a box without a layout. With a window origin of (40, 50), a page point of (50, 70)
    // becomes (10, 20).
    if (!std::isnan(rect[0]) && !std::isnan(rect[1])) return {point.page_x - rect[0], point.page_y - rect[1]};
  }
  return {point.location_x, point.location_y};
}

void begin(state::CoreState& core, const input::TouchPoint& point) {
  for (const NodeId node : target_path(core, point)) {
    const std::optional<Found> found = find_gesture(core, node);
    if (!found || !found->callbacks->claim) continue;
    const Callbacks held = found->callbacks;
    if (!under_owner(core, *held, [&] { return held->claim(); })) continue;
    // Stored before start runs, so start and the tasks run after it already find the gesture held.
    core.touch_routing.pointer_gesture =
        state::PointerGestureHold{node, found->host, point.identifier, point.page_x, point.page_y};
    const auto [x, y] = local_point(core, node, point);
    if (held->start) under_owner(core, *held, [&] { return (held->start(x, y), 0); });
    return;
  }
}

}  // namespace

void route_pointer_gesture(state::CoreState& core, const input::TouchEvent& touch) {
  std::optional<state::PointerGestureHold>& hold = core.touch_routing.pointer_gesture;
  const input::Phase phase = touch.detail.phase;
  if (!hold) {
    if (phase != input::Phase::Start) return;
    for (const input::TouchPoint& point : touch.points) {
      // Only the first changed point is offered; when nobody claims it, the other points of this
      // touch are not tried.
      if (point.changed == 0) continue;
      begin(core, point);
      return;
    }
    return;
  }
  const input::TouchPoint* own = nullptr;
  for (const input::TouchPoint& point : touch.points) {
    if (point.identifier == hold->pointer && point.changed != 0) own = &point;
  }
  if (!own) return;
  const state::PointerGestureHold at = *hold;
  const std::optional<Found> found = find_gesture(core, at.node);
  // Cleared before end or cancel is called, so the hold is already free while that callback and
  // its queued tasks run; the copy in `at` stays usable.
  if (phase == input::Phase::End || phase == input::Phase::Cancel) hold.reset();
  if (!found) {
    // The element went away or stopped taking gestures: the gesture is
    // over without a word to it.
    hold.reset();
    return;
  }
  const Callbacks held = found->callbacks;
  switch (phase) {
    case input::Phase::Move:
      if (held->move) {
        // Both points are in page coordinates, so the element's own box plays no part: a start at
        // (100, 200) and a move to (112, 195) give (12, -5).
        const float dx = own->page_x - at.start_x;
        const float dy = own->page_y - at.start_y;
        under_owner(core, *held, [&] { return (held->move(dx, dy), 0); });
      }
      break;
    case input::Phase::End:
      if (held->end) under_owner(core, *held, [&] { return (held->end(), 0); });
      break;
    case input::Phase::Cancel:
      if (held->cancel) under_owner(core, *held, [&] { return (held->cancel(), 0); });
      break;
    case input::Phase::Start: break;
  }
}

}  // namespace qel_core::events
