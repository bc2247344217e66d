#include "qel_core/events/scope_events.h"

namespace qel_core::core::inline events {

bool is_at_or_below(const ElementTree& tree, std::uint32_t key, std::uint32_t top) {
  for (std::uint32_t at = key; at != kNoNode; at = tree.element(at).parent) {
    if (at == top) return true;
  }
  return false;
}

void queue_scope_events(CoreState& core, std::optional<std::pair<std::uint32_t, node_id::NodeId>> pending,
                        bool live, std::uint32_t key) {
  const ElementTree& tree = core.tree();
  auto queue = [&](node_id::NodeId id, event_kind::EventKind kind) {
    core.script_events.push_back({element_event::ElementEvent{element_event::NoPayload{}, id, kind}});
  };
  if (pending && tree.find(pending->second) == pending->first && is_at_or_below(tree, pending->first, core.root_key)) {
    if (!(live && is_at_or_below(tree, pending->first, key))) {
      queue(pending->second, event_kind::EventKind::SubmitEditing);
      return;
    }
  }
  // The focus record that the interaction-state setter keeps: set while a
  // node other than the root holds the focus.
  const style::classes::FocusRecord& focused = tree.class_context().focus;
  if (focused.focused_not_root && live && focused.key != kNoNode && is_at_or_below(tree, focused.key, key)) {
    queue(focused.id, event_kind::EventKind::Focus);
  }
}

}  // namespace qel_core::core::events
