#include "qel_core/overlay/hosting.h"

#include <algorithm>
#include <memory>

#include "qel_core/layout/terminal/hints.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_util/panic.h"

namespace qel_core::overlay {

using tree::ElementNode;

bool update_hosting(tree::ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);  // a dead key stops the thread
  const bool hosted = n.overlay_layer;
  const bool wanted = tree::node_extra_or_default(n).layer && !tree::own_layer_kind(n.node_kind) && n.layout;
  if (wanted == hosted) return false;
  if (wanted) {
    host_node(tree, key);
  } else {
    release_node(tree, key);
  }
  return true;
}

void host_node(tree::ElementTree& tree, std::uint32_t key) {
  if (!tree.element(key).layout) qel_util::invariant_stop(kViewHasLayout);
  // A piece of a text is a block of its own from now on.
  tree.set_inline_in_text(key, false);
  ElementNode& n = tree.element_mut(key);
  layout::LayoutTree& layout = tree.layout_tree();
  // Out of its parent's flow: the re-insertion that follows keeps it out.
  // The placement sizes the hosting root to the window.
  const layout::NodeKey root = new_hosting_root(layout, *n.layout);
  n.overlay_layer = true;
  n.side_mut().layer = std::make_unique<tree::LayerRecord>();
  tree::OverlayState& state = tree.overlays();
  // A record left from an earlier hosting is dropped first.
  if (state.records.contains(key)) tree::unregister(state, layout, key);
  tree::OverlayRecord& record = state.records[key];
  record.option6 = tree::kSideBottom;
  record.layout = root;
  tree::register_layer(tree, key);
  tree.add_overlay_descendants(key, 1, +1);
  tree.add_layer_mark(key, +1);
  tree::update_node_visibility(tree, key);
  state.dirty_roots.push_back(key);
}

layout::NodeKey new_hosting_root(layout::LayoutTree& layout, layout::NodeKey own) {
  if (const layout::NodeKey parent = layout.node(own).parent; parent != layout::kNoNode) {
    layout.remove_child(parent, own);
  }
  const layout::NodeKey root = layout.new_node(layout::default_layout_style(), {}, own);
  layout::terminal::TerminalHints hints;
  hints.flags[layout::terminal::kHintReplaced] = 1;
  (void)layout.set_terminal_hints(root, hints);
  return root;
}

void release_node(tree::ElementTree& tree, std::uint32_t key) {
  ElementNode& n = tree.element_mut(key);
  if (!n.layout) qel_util::invariant_stop(kViewHasLayout);
  layout::LayoutTree& layout = tree.layout_tree();
  tree::OverlayState& state = tree.overlays();
  if (const auto found = state.records.find(key); found != state.records.end()) {
    const layout::NodeKey root = found->second.layout;
    if (root != layout::kNoNode && layout.node(*n.layout).parent == root) layout.remove_child(root, *n.layout);
    // Removes the hosting root with the record.
    tree::unregister(state, layout, key);
  }
  std::erase(state.layers, key);
  tree.add_overlay_descendants(key, 1, -1);
  tree.add_layer_mark(key, -1);
  ElementNode& released = tree.element_mut(key);
  released.overlay_layer = false;
  if (released.side) released.side->layer.reset();
  tree::update_node_visibility(tree, key);
  // The overlays below it are placed again in the window it now flows in.
  state.dirty_roots.push_back(key);
  state.frame_requested = true;
}

}  // namespace qel_core::overlay
