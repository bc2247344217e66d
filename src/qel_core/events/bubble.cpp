/*
 * Turns one event into a list of node ids and delivers to them in order, from the start node up to
 * its window's root. The ids are collected in full before the first handler runs, because handlers
 * may change the tree. Each delivery runs the engine-context handling first and then, if the node
 * still exists and its computed flags hold the kind, the responder dispatch.
 */
#include "qel_core/events/bubble.h"

#include "qel_core/events/dispatch_context.h"
#include "qel_core/state/windows.h"

namespace qel_core::events {

namespace {

using records::EventKind;

constexpr std::uint64_t bit(EventKind kind) { return std::uint64_t{1} << records::to_byte(kind); }

constexpr std::uint64_t kPanKinds = bit(EventKind::PanStart) | bit(EventKind::PanEnd);
// Hover, touch, scroll and text layout kinds are not in this mask, so being disabled doesn't take
// them away.
constexpr std::uint64_t kDisabledKinds = bit(EventKind::Press) | bit(EventKind::LongPress) |
                                         bit(EventKind::PressDown) | bit(EventKind::PressUp) |
                                         bit(EventKind::FileDragEnter) | bit(EventKind::FileDragLeave) |
                                         bit(EventKind::FileDrop) | bit(EventKind::ContextMenu);
constexpr std::uint64_t kHoverKinds = bit(EventKind::MouseEnter) | bit(EventKind::MouseLeave);
// The masks cover only the first listener word; a kind of 64 or more would also make the shift in
// `bit` invalid.
static_assert(records::to_byte(EventKind::PressOutside) < 64 && records::to_byte(EventKind::Touch) < 64);

bool is_window_root(const state::CoreState& core, std::uint32_t key, const tree::ElementNode& node) {
  if (node.id == records::kRootNode) return true;
  if (node.node_kind != tree::NodeKind::Modal) return false;
  return state::is_window_modal(core, node) || state::window_of(core, key) == node.id;
}

}  // namespace

std::uint32_t event_start_node(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& node = tree.element(key);
  if (!is_window_root(core, key, node)) return key;
  for (std::uint32_t child : node.children) {
    const tree::NodeKind kind = tree.element(child).node_kind;
    if (kind != tree::NodeKind::Overlay && kind != tree::NodeKind::Modal) return child;
  }
  return key;
}

// The order of the steps decides the result: the outside-press need is applied after the opt-out
// and wins over it, and hover kinds are added after the disabled mask. Works on a copy, so the
// node's own set is unchanged.
tree::ListenerSet node_frame_flags(const tree::ElementNode& node) {
  tree::ListenerSet set = node.listeners();
  std::uint64_t& w = set.words[0];
  if (!node.pan_enabled) w &= ~kPanKinds;
  if (node.outside_press_opt_out) w &= ~bit(EventKind::PressOutside);
  if (node.interaction_needs != 0) w |= bit(EventKind::Touch);
  if ((node.interaction_needs & tree::kNeedOutsidePress) != 0) w |= bit(EventKind::PressOutside);
  if (tree::is_disabled(node)) w &= ~kDisabledKinds;
  if ((node.interaction_needs & (tree::kNeedHover | tree::kNeedHoverAnchor)) != 0) w |= kHoverKinds;
  return set;
}

void bubble_event(state::ScriptDelivery* host, state::CoreState& core, std::vector<records::NodeId>& scratch,
                  records::NodeId id, EventKind kind, const records::EventPayload& payload, bool target_handled) {
  scratch.clear();
  tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> target = tree.find(id);
  if (!target) return;
  const std::uint32_t start = event_start_node(core, *target);
  const tree::ElementNode& start_node = tree.element(start);
  // Fixed before any handler runs. A window modal without a plain child is its own start and its
  // own scope, so the walk ends at once.
  const records::NodeId scope =
      state::is_window_modal(core, start_node) ? start_node.id : state::window_of(core, start);
  for (std::uint32_t at = start; at != layout::kNoNode;) {
    const tree::ElementNode& n = tree.element(at);
    // An opted-out node gets no delivery, but the walk still passes through it and can still end
    // at it.
    if (!(n.interaction() && n.interaction()->no_bubbling)) scratch.push_back(n.id);
    if (n.id == scope) break;
    at = n.parent;
  }
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    // Only the target's own entry can skip component handlers; its ancestors run theirs, and a
    // TextLayout event runs them even on the target.
    const bool handled = target_handled && scratch[i] == id && kind != EventKind::TextLayout;
    deliver_to_node(host, core, scratch[i], kind, payload, !handled);
  }
  scratch.clear();
}

void deliver_to_node(state::ScriptDelivery* host, state::CoreState& core, records::NodeId node, EventKind kind,
                     const records::EventPayload& payload, bool component_handlers) {
  (void)run_in_engine_context(core, host, node, kind, payload, component_handlers);
  // Looked up only now, since the handlers just run may have removed the node or changed its
  // flags.
  const std::optional<std::uint32_t> key = core.tree().find(node);
  if (!key) return;
  const tree::ElementNode& n = core.tree().element(*key);
  if (host && node_frame_flags(n).has(records::to_byte(kind))) host->run_touch_dispatch(node, kind, payload);
}

}  // namespace qel_core::events
