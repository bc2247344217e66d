// The overlay machinery the frame update's overlay pass drives: overlay
// layers (overlay elements, and elements whose style asks for a layer of
// their own), each overlay's resolved anchor and shown state, and the stack of overlays in stacking order
// with the states it publishes (an overlay is up, one is shown, the top
// one closes on escape or on the back press).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

// Overlay elements are layers by kind; other elements while hosted as one.
bool is_layer(const tree::ElementNode& node);

// How many ancestors of the element are layers.
std::uint32_t layer_depth(const tree::ElementTree& tree, std::uint32_t key);

// Makes the element a layer: it gets its sequence number (overlay
// elements) and joins `layers`. A second call changes nothing.
void register_layer(tree::ElementTree& tree, std::uint32_t key);

// Whether the element or one of its ancestors is among the roots (sorted).
bool under_any(const tree::ElementTree& tree, std::uint32_t key, const std::vector<std::uint32_t>& sorted_roots);

// Queues the nearest layers below the element (not the element itself) in
// `dirty_roots`, so the overlay pass looks at them again: the walk follows
// only children whose subtree holds a layer (`overlay_descendants`) and
// stops at each layer it reaches (the pass takes the layers inside it with
// it). An element whose subtree holds no other layer is not walked.
void sync_overlay_node(tree::ElementTree& tree, std::uint32_t key);

// The overlays whose requested anchor changed resolve their anchors again:
// each live one is placed again in this pass.
void apply_anchor_changes(tree::ElementTree& tree);

// Recomputes one overlay's resolved anchor and shown flag (an overlay that
// shows is open: in the open list); a change of the shown flag or of the
// anchor is noted for the stack commit.
void update_overlay(tree::ElementTree& tree, std::uint32_t key);

// Rebuilds `stack` (and `ordered`, with each record's position) from the
// layers (mounted overlays, outer before inner, then by sequence),
// publishes its states and empties the commit lists.
void commit_stack(tree::ElementTree& tree);

// The element whose view holds a layer's view (an overlay's, or a hosted
// element's): the node of the window it is placed in (its bounds id). None
// for other elements, and for a layer while it is not placed; its view
// then stays where its parent's placed it, or out of the tree.
std::optional<records::NodeId> layer_view_parent(const tree::ElementTree& tree, std::uint32_t key);

// The element whose box the element's frame is against: for a placed
// layer the node of its window, else its parent (`layout::kNoNode` at the
// top). Walks that add frames up to a window go this way.
std::uint32_t frame_parent(const tree::ElementTree& tree, std::uint32_t key);

// Whether the overlay is shown and listens to the cancel event.
bool cancelable(const tree::ElementTree& tree, std::uint32_t key);

// The topmost cancelable overlay, if any.
std::optional<std::uint32_t> top_cancelable(const tree::ElementTree& tree);

}  // namespace qel_core::tree
