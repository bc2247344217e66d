// The tree interface the layout algorithms call. The caller owns the nodes,
// their storage and their caches; the algorithms only ask for children and
// styles, have children laid out through `layout_child` (the caller's
// dispatch, which answers repeated measures from its cache) and hand back
// each child's placed result through `set_layout`.
#pragma once

#include <cstddef>

#include "qel_layout/layout_io.h"
#include "qel_layout/style.h"

namespace qel_layout {

class LayoutTree {
 public:
  virtual ~LayoutTree() = default;

  virtual std::size_t child_count(NodeKey node) const = 0;
  virtual NodeKey child_at(NodeKey node, std::size_t index) const = 0;
  virtual const LayoutStyle& style_of(NodeKey node) const = 0;
  // The child at `index` and its style (`style_of` of `child_at`) in one
  // call: a tree that keeps them together answers with one look-up, which
  // a pass over a wide container's children makes for each child.
  virtual NodeKey child_and_style_at(NodeKey node, std::size_t index, const LayoutStyle*& style) const {
    const NodeKey child = child_at(node, index);
    style = &style_of(child);
    return child;
  }
  // Stores a node's placed layout; location is relative to its parent.
  virtual void set_layout(NodeKey node, const LayoutResult& result) = 0;
  // Lays one node out through the caller's dispatch. `block` is the
  // enclosing block formatting context, or null for a new one.
  virtual LayoutOutput layout_child(NodeKey node, const LayoutInputs& inputs,
                                    const BlockContext* block) = 0;
  // Whether a node is laid out as a leaf with nothing to measure (no
  // children, no text or image content): its content box is empty, so its
  // content-based sizes are its padding and border, and the algorithms
  // take them without laying the node out. A tree that cannot tell
  // answers no.
  virtual bool is_plain_leaf(NodeKey) const { return false; }
};

// Measures the content of a leaf (text, images) under the given constraints:
// the content-box size when known, else the available content-box space.
class LeafMeasure {
 public:
  virtual ~LeafMeasure() = default;
  virtual AxisPair<float> measure(AxisPair<std::optional<float>> known,
                                  AxisPair<AvailableSpace> available) const = 0;
};

}  // namespace qel_layout
