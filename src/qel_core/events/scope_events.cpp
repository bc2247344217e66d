#include "qel_core/events/scope_events.h"

namespace qel_core::events {

bool is_at_or_below(const tree::ElementTree& tree, std::uint32_t key, std::uint32_t top) {
  for (std::uint32_t at = key; at != layout::kNoNode; at = tree.element(at).parent) {
    if (at == top) return true;
  }
  return false;
}

void queue_scope_events(state::CoreState& core, std::optional<std::pair<std::uint32_t, records::NodeId>> pending,
                        bool live, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  auto queue = [&](records::NodeId id, records::EventKind kind) {
    core.script_events.push_back({records::ElementEvent{records::NoPayload{}, id, kind}});
  };
  if (pending && tree.find(pending->second) == pending->first && is_at_or_below(tree, pending->first, core.root_key)) {
    if (!(live && is_at_or_below(tree, pending->first, key))) {
      queue(pending->second, records::EventKind::SubmitEditing);
      return;
    }
  }
  // The focus record that the interaction-state setter keeps: set while a
  // node other than the root holds the focus.
  const tree::classes::FocusRecord& focused = tree.class_context().focus;
  if (focused.focused_not_root && live && focused.key != layout::kNoNode && is_at_or_below(tree, focused.key, key)) {
    queue(focused.id, records::EventKind::Focus);
  }
}

}  // namespace qel_core::events
