// Hosting an element in an overlay layer of its own: an element whose style
// asks for it (a fixed position, kept as `NodeExtra::layer`) leaves its
// parent's layout flow and is laid out under a hosting root of its own,
// which the overlay placement sizes to the element's window, so the element
// stands where its insets put it in the window whatever its ancestors do.
// A hosted element has an overlay record (no anchor, placed in its window),
// joins the overlay layers and counts in the hosted counts of its
// ancestors. When the style stops asking, or the element may not be hosted,
// all of that is undone. Engine thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/tree/element_tree.h"

namespace qel_core::overlay {

inline constexpr std::string_view kViewHasLayout = "a view has a layout";

// Hosts or releases the element as its style's request, its kind and its
// layout node allow (screens, modals, header items, input accessories and
// overlays own a layer from birth and are never hosted): an element that
// wants hosting, may be hosted and has a layout node is hosted once; any
// other hosted element is released. Answers whether the hosting changed
// (the caller inserts the element again at its place, which rebuilds its
// attachment in the new form).
bool update_hosting(tree::ElementTree& tree, std::uint32_t key);

// Hosting itself: the element's layout node leaves its parent's layout
// node and becomes the only child of a fresh hosting root with the default
// style; the element gets a new layer record and an overlay record with no
// anchor (kept as `OverlayRecord::layout`, the hosting root), joins the
// overlay layers, and its hosted count and its ancestors' rise by one.
void host_node(tree::ElementTree& tree, std::uint32_t key);

// A fresh hosting root for the layout node `own` (taken out of any parent
// first): a node with the default style and `own` as its only child,
// which lays out as a replaced box on terminal cells.
layout::NodeKey new_hosting_root(layout::LayoutTree& layout, layout::NodeKey own);

// Undoes `host_node`: the layout node leaves the hosting root, which is
// removed with the overlay record; the counts drop by one. A hosted element
// without a layout node is a broken invariant ("a view has a layout").
void release_node(tree::ElementTree& tree, std::uint32_t key);

}  // namespace qel_core::overlay
