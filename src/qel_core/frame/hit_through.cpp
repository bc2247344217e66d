#include "qel_core/frame/hit_through.h"

#include "qel_core/events/bubble.h"
#include "qel_core/state/windows.h"

namespace qel_core::overlay {

namespace {

bool interactive_content(const core::CoreState& core, node_id::NodeId content) {
  const core::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(content);
  if (!key) return false;
  const node_id::NodeId window = core::window_of(core, *key);
  for (std::uint32_t at = *key; at != core::kNoNode;) {
    const core::ElementNode& n = tree.element(at);
    if ((n.pointer_interaction & (core::kPointerPressable | core::kPointerDraggable)) != 0) return true;
    if (n.pointer_override && n.pointer_override->mode != 0) return true;
    if (n.id == window) break;
    at = n.parent;
  }
  return false;
}

}  // namespace

std::optional<HitThroughChange> hit_through_change(const core::CoreState& core, std::uint32_t key) {
  const std::uint32_t content_key = core::components::event_start_node(core, key);
  bool interactive = false;
  node_id::NodeId content = 0;
  if (content_key != key) {
    content = core.tree().element(content_key).id;
    interactive = interactive_content(core, content);
  }
  const core::PointerOverride* recorded = core.tree().element(key).pointer_override.get();
  if (!recorded || !recorded->recorded) {
    if (!interactive) return std::nullopt;
  } else if (interactive && content == recorded->content_id) {
    return std::nullopt;
  }
  return HitThroughChange{key, content, interactive};
}

}  // namespace qel_core::overlay
