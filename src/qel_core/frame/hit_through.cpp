/*
 * Works out whether a window root's present content takes pointer input and compares that with the
 * root's stored override record. It only reads the core, so the same change comes back on each
 * call until the record is updated.
 */
#include "qel_core/frame/hit_through.h"

#include "qel_core/events/bubble.h"
#include "qel_core/state/windows.h"

namespace qel_core::frame {

namespace {

bool interactive_content(const state::CoreState& core, records::NodeId content) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(content);
  if (!key) return false;
  const records::NodeId window = state::window_of(core, *key);
  // The window's own node is tested before the climb stops, so a pointer mode set there counts for
  // its content too.
  for (std::uint32_t at = *key; at != layout::kNoNode;) {
    const tree::ElementNode& n = tree.element(at);
    if ((n.pointer_interaction & (tree::kPointerPressable | tree::kPointerDraggable)) != 0) return true;
    const tree::PointerOverride* own = tree::node_extra_or_default(n).pointer_override.get();
    if (own && own->mode != 0) return true;
    if (n.id == window) break;
    at = n.parent;
  }
  return false;
}

}  // namespace

std::optional<HitThroughChange> hit_through_change(const state::CoreState& core, std::uint32_t key) {
  const std::uint32_t content_key = events::event_start_node(core, key);
  bool interactive = false;
  records::NodeId content = 0;
  // When the event start is the root itself there is no content: the id stays 0 and the result is
  // not interactive.
  if (content_key != key) {
    content = core.tree().element(content_key).id;
    interactive = interactive_content(core, content);
  }
  const tree::PointerOverride* recorded = tree::node_extra_or_default(core.tree().element(key)).pointer_override.get();
  if (!recorded || !recorded->recorded) {
    if (!interactive) return std::nullopt;
  } else if (interactive && content == recorded->content_id) {
    // With content 7 recorded, interactive content 9 still gives a change, and so does content 7
    // once it stops being interactive.
    return std::nullopt;
  }
  return HitThroughChange{key, content, interactive};
}

}  // namespace qel_core::frame
