#include "qel_core/events/bubble.h"

#include "qel_core/events/dispatch_context.h"
#include "qel_core/state/windows.h"

namespace qel_core::core::components::inline props {

namespace {

using event_kind::EventKind;

constexpr std::uint64_t bit(EventKind kind) { return std::uint64_t{1} << event_kind::to_byte(kind); }

constexpr std::uint64_t kPanKinds = bit(EventKind::PanStart) | bit(EventKind::PanEnd);
constexpr std::uint64_t kDisabledKinds = bit(EventKind::Press) | bit(EventKind::LongPress) |
                                         bit(EventKind::PressDown) | bit(EventKind::PressUp) |
                                         bit(EventKind::FileDragEnter) | bit(EventKind::FileDragLeave) |
                                         bit(EventKind::FileDrop) | bit(EventKind::ContextMenu);
constexpr std::uint64_t kHoverKinds = bit(EventKind::MouseEnter) | bit(EventKind::MouseLeave);
static_assert(event_kind::to_byte(EventKind::PressOutside) < 64 && event_kind::to_byte(EventKind::Touch) < 64);

bool is_window_root(const CoreState& core, std::uint32_t key, const ElementNode& node) {
  if (node.id == node_id::kRootNode) return true;
  if (node.node_kind != NodeKind::Modal) return false;
  return is_window_modal(core, node) || window_of(core, key) == node.id;
}

}  // namespace

std::uint32_t event_start_node(const CoreState& core, std::uint32_t key) {
  const ElementTree& tree = core.tree();
  const ElementNode& node = tree.element(key);
  if (!is_window_root(core, key, node)) return key;
  for (std::uint32_t child : node.children) {
    const NodeKind kind = tree.element(child).node_kind;
    if (kind != NodeKind::Overlay && kind != NodeKind::Modal) return child;
  }
  return key;
}

ListenerSet effective_listeners(const ElementNode& node) {
  ListenerSet set = node.listeners;
  std::uint64_t& w = set.words[0];
  if (!node.pan_enabled) w &= ~kPanKinds;
  if (node.outside_press_opt_out) w &= ~bit(EventKind::PressOutside);
  if (node.interaction_needs != 0) w |= bit(EventKind::Touch);
  if ((node.interaction_needs & kNeedOutsidePress) != 0) w |= bit(EventKind::PressOutside);
  if (is_disabled(node)) w &= ~kDisabledKinds;
  if ((node.interaction_needs & kNeedHover) != 0) w |= kHoverKinds;
  return set;
}

void bubble_event(ScriptDelivery* host, CoreState& core, std::vector<node_id::NodeId>& scratch, node_id::NodeId id,
                  EventKind kind, const element_event::EventPayload& payload) {
  scratch.clear();
  ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> target = tree.find(id);
  if (!target) return;
  const std::uint32_t start = event_start_node(core, *target);
  const ElementNode& start_node = tree.element(start);
  const node_id::NodeId scope = is_window_modal(core, start_node) ? start_node.id : window_of(core, start);
  for (std::uint32_t at = start; at != kNoNode;) {
    const ElementNode& n = tree.element(at);
    if (!(n.interaction && n.interaction->no_bubbling)) scratch.push_back(n.id);
    if (n.id == scope) break;
    at = n.parent;
  }
  const std::uint8_t byte = event_kind::to_byte(kind);
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const node_id::NodeId node = scratch[i];
    (void)run_in_engine_context(core, host, node, kind, payload);
    const std::optional<std::uint32_t> key = tree.find(node);
    if (!key) continue;
    const ElementNode& n = tree.element(*key);
    if (host && effective_listeners(n).has(byte)) host->run_touch_dispatch(node, kind, payload);
  }
  scratch.clear();
}

}  // namespace qel_core::core::components::props
