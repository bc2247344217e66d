// Queries of the terminal layout on layout nodes: which nodes a terminal
// drops (icons, dots, empty decoration), what is behind a node's fill, and
// searches through a subtree. Children are taken as the layout engine sees
// them, so pass-through wrappers are skipped.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/core/layout_tree.h"

namespace qel_core::core::terminal_queries {

bool has_parent(const LayoutTree& tree, NodeKey key);
bool has_origin(const LayoutTree& tree, NodeKey key);

// The fill of the nearest ancestor whose fill is opaque; at the root the
// terminal default background, or opaque black outside terminal mode.
std::uint32_t backdrop_of(const LayoutTree& tree, NodeKey key);
// `colour` over the node's backdrop differs from it by 15 or more in
// lightness.
bool fill_contrasts(const LayoutTree& tree, NodeKey key, std::uint32_t colour);

// True when the terminal does not show the node.
bool terminal_skips(const LayoutTree& tree, NodeKey key);
// A small circular coloured dot beside text.
bool is_status_dot(const LayoutTree& tree, NodeKey key);
// Dropped, or a plain container whose children are all decorative.
bool is_decorative(const LayoutTree& tree, NodeKey key);
// Has children, each dropped or an empty absolutely positioned leaf, and at
// least one dropped.
bool only_dropped_or_empty_absolute(const LayoutTree& tree, NodeKey key);

// Both of flag_6 and flag_9, on the node or on all of its children.
bool inline_only(const LayoutTree& tree, NodeKey key);
// A child has flag_12, or with depth 2 or more has a marked child within
// depth - 1.
bool marked_within(const LayoutTree& tree, NodeKey key, int depth);

// Subtree searches: the node or a descendant satisfies the condition.
bool subtree_has_flag_0(const LayoutTree& tree, NodeKey key);
bool subtree_has_flag_3(const LayoutTree& tree, NodeKey key);
bool subtree_has_flag_19(const LayoutTree& tree, NodeKey key);
bool subtree_has_text_13(const LayoutTree& tree, NodeKey key);
bool subtree_has_text_14(const LayoutTree& tree, NodeKey key);
// The first text leaf with flag_13, skipping dropped nodes.
std::optional<NodeKey> first_text_13(const LayoutTree& tree, NodeKey key);

}  // namespace qel_core::core::terminal_queries
