/*
 * Routes key events from a target element up through its ancestors, and takes the key commands the
 * core answers itself. A route is collected in full before the first delivery, because handlers
 * may change the tree. The two `take_` functions look only at KeyCommand events on the root node
 * and return whether the command was consumed. One turns the dismiss action into a Cancel for the
 * topmost overlay of a window, the other runs a component's key binding.
 */
#include "qel_core/events/key_routing.h"

#include <utility>

#include "qel_core/events/bubble.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/state/component_delivery.h"
#include "qel_core/state/windows.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::events {

records::FieldList typed_text_payload(std::uint32_t id, std::string_view text) {
  records::FieldList payload;
  // The id travels as a double, which holds every 32-bit integer exactly.
  payload.fields.push_back({std::string(kTypedTextId), static_cast<double>(id)});
  payload.fields.push_back({std::string(kTypedTextText), std::string(text)});
  return payload;
}


bool takes_key_events(state::CoreState& core, const tree::ElementNode& node, records::EventKind kind) {
  const std::uint8_t byte = records::to_byte(kind);
  // Either source is enough: the node's frame flags or a handler the core keeps for the node.
  return node_frame_flags(node).has(byte) || state::keeps_handler(core, node.id, byte);
}

// The target is always on the route, even if it takes no key events; ancestors join only if they
// take this kind. For a target 5 in 3 in 1, where only 1 listens, the route is 5, 1.
void route_key_event(state::ScriptDelivery* host, state::CoreState& core, std::vector<records::NodeId>& scratch,
                     records::NodeId id, records::EventKind kind, const records::EventPayload& payload) {
  scratch.clear();
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> target = tree.find(id);
  // An unknown target ends the routing before an ancestor is asked.
  if (!target) return;
  scratch.push_back(id);
  for (std::uint32_t at = tree.element(*target).parent; at != layout::kNoNode; at = tree.element(at).parent) {
    const tree::ElementNode& n = tree.element(at);
    if (takes_key_events(core, n, kind)) scratch.push_back(n.id);
  }
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    // An element an earlier handler removed gets nothing.
    if (!core.tree().find(scratch[i])) continue;
    deliver_to_node(host, core, scratch[i], kind, payload);
  }
  scratch.clear();
}

void route_key_event(state::ScriptDelivery* host, state::CoreState& core, records::NodeId id,
                     records::EventKind kind, const records::EventPayload& payload) {
  // The core's buffer is taken out for the duration. A handler that routes another key event finds
  // an empty vector there and cannot overwrite the route in progress; moving the buffer back
  // afterwards keeps its memory for the next event.
  std::vector<records::NodeId> scratch = std::exchange(core.key_scratch, {});
  route_key_event(host, core, scratch, id, kind, payload);
  core.key_scratch = std::move(scratch);
}

namespace {

// The topmost cancelable overlay placed in the window (its host shown
// there).
std::optional<std::uint32_t> top_cancelable_in(const state::CoreState& core, records::NodeId window) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& overlays = tree.overlays();
  // The stack's end is its top, so the walk goes backwards and the first match is the topmost.
  for (auto it = overlays.stack.rbegin(); it != overlays.stack.rend(); ++it) {
    const auto r = overlays.records.find(*it);
    // An overlay without a bounds id has no known window and is passed over, as is one that cannot
    // be canceled.
    if (!tree::cancelable(tree, *it) || !r->second.bounds_id) continue;
    if (state::window_showing(core, *r->second.bounds_id) == window) return *it;
  }
  return std::nullopt;
}

}  // namespace

bool take_escape_command(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event) {
  if (event.kind != records::EventKind::KeyCommand || event.target != records::kRootNode) return false;
  const auto* fields = std::get_if<records::FieldList>(&event.payload);
  const double* action = fields ? fields->find<double>(kKeyCommandAction) : nullptr;
  // A missing action or another one is not consumed, so the caller may try it elsewhere.
  if (!action || *action != static_cast<double>(tree::kDismissOverlayAction)) return false;
  const double* window = fields->find<double>(kKeyCommandWindow);
  // A command that names no window is taken as meant for the root node's window.
  const records::NodeId in = window ? static_cast<records::NodeId>(*window) : records::kRootNode;
  const std::optional<std::uint32_t> overlay = top_cancelable_in(core, in);
  // The dismiss command is consumed even when the window has no overlay to cancel.
  if (!overlay) return true;
  deliver_to_node(host, core, core.tree().element(*overlay).id, records::EventKind::Cancel, records::NoPayload{});
  return true;
}

bool take_component_key_command(state::CoreState& core, const records::ElementEvent& event) {
  if (event.kind != records::EventKind::KeyCommand || event.target != records::kRootNode) return false;
  // Without an executor or its key bindings no component can have bound the command.
  if (!core.executor || !core.executor->key_bindings) return false;
  const auto* fields = std::get_if<records::FieldList>(&event.payload);
  const double* action = fields ? fields->find<double>(kKeyCommandAction) : nullptr;
  // The range is checked before the cast, because converting a double outside the target's range
  // is undefined. Written as a negated condition, it refuses NaN too.
  if (!action || !(*action >= 0 && *action <= 4294967295.0)) return false;
  const auto word = static_cast<std::uint32_t>(*action);
  // A fraction is refused by converting back: 1.5 becomes 1, which no longer equals it. A whole
  // number must also belong to the key bindings.
  if (static_cast<double>(word) != *action || !executor::key_binding_of_action(word)) return false;
  // The binding's code may touch signals, so the core's runtime is made current for the call.
  reactive::RuntimeScope scope(*core.reactive_runtime);
  executor::run_key_command(*core.executor, word);
  return true;
}

}  // namespace qel_core::events
