/*
 * Keeps a node tree in memory and runs layout over it, with caching. nodes_, styles_ and entries_
 * are parallel arrays indexed by NodeKey. compute_layout enters through the root algorithm, which
 * comes back through layout_child; that answers from the cache or calls compute, which picks the
 * algorithm by display and may recurse into layout_child for the children. Changes to styles,
 * content or children must go through the setters here, because they drop the cached results that
 * depend on them.
 */
#include "qel_layout/standalone_tree.h"

#include <cstdio>
#include <cstdlib>

#include "qel_layout/block_formatting_context.h"
#include "qel_layout/flex_formatting_context.h"
#include "qel_layout/grid_formatting_context.h"
#include "qel_layout/leaf_layout.h"
#include "qel_layout/out_of_flow.h"
#include "qel_layout/root_layout.h"

namespace qel_layout {

// Ignores the available space, so this content never wraps: 100 by 20 offered a width of 60 stays
// 100 by 20 unless a size is known.
class StandaloneTree::FixedContent final : public LeafMeasure {
 public:
  explicit FixedContent(AxisPair<float> size) : size_(size) {}
  AxisPair<float> measure(AxisPair<std::optional<float>> known,
                          AxisPair<AvailableSpace>) const override {
    return {known.width.value_or(size_.width), known.height.value_or(size_.height)};
  }

 private:
  AxisPair<float> size_;
};

NodeKey StandaloneTree::add_node(const LayoutStyle& style, NodeKey parent) {
  // The key is the index the new node is about to get, so the three arrays must grow together. A
  // parent has to be added before its children.
  NodeKey key = nodes_.size();
  nodes_.emplace_back();
  styles_.push_back(style);
  entries_.emplace_back();
  nodes_.back().parent = parent;
  if (parent != kNoParent) {
    nodes_[parent].children.push_back(key);
    mark_dirty(parent);
  }
  return key;
}

void StandaloneTree::set_content_size(NodeKey node, AxisPair<float> content) {
  nodes_[node].content = content;
  mark_dirty(node);
}

void StandaloneTree::set_style(NodeKey node, const LayoutStyle& style) {
  styles_[node] = style;
  mark_dirty(node);
}

void StandaloneTree::mark_dirty(NodeKey node) {
  // An ancestor's cached output was computed from this node's, so the walk goes up to the root.
  // Resetting the count is enough to retire the size entries, since lookups stop at entry_count.
  for (NodeKey k = node; k != kNoParent; k = nodes_[k].parent) {
    Node& n = nodes_[k];
    n.last_inputs.reset();
    n.entry_count = 0;
    n.next_entry = 0;
  }
}

void StandaloneTree::clear_caches() {
  for (Node& n : nodes_) {
    n.last_inputs.reset();
    n.entry_count = 0;
    n.next_entry = 0;
  }
}

NodeKey StandaloneTree::child_at(NodeKey node, std::size_t index) const {
  const Node& n = nodes_[node];
  if (index >= n.children.size()) {
    std::fputs("child index out of bounds\n", stderr);
    std::abort();
  }
  return n.children[index];
}

void StandaloneTree::set_layout(NodeKey node, const LayoutResult& result) {
  nodes_[node].layout = result;
}

void StandaloneTree::compute_layout(NodeKey root, AxisSpace width, AxisSpace height) {
  compute_root_layout(*this, root, width, height);
}

Edges<float> StandaloneTree::absolute_box(NodeKey node) const {
  float x = 0, y = 0;
  NodeKey k = node;
  bool rendered = true;
  // Stops before adding the root's own location, so the result is relative to the root's border
  // box, not the viewport. With the root at x = 8, the viewport's origin is therefore -8, which is
  // what an unrendered box reports below.
  for (; nodes_[k].parent != kNoParent; k = nodes_[k].parent) {
    x += nodes_[k].layout.x;
    y += nodes_[k].layout.y;
    rendered = rendered && styles_[k].display != Display::none;
  }
  // A box that is not rendered reports the viewport's origin with no size,
  // as a browser's client rectangles do.
  if (!rendered) return {-nodes_[k].layout.x, -nodes_[k].layout.x, -nodes_[k].layout.y, -nodes_[k].layout.y};
  const LayoutResult& r = nodes_[node].layout;
  return {x, x + r.size.width, y, y + r.size.height};
}

void StandaloneTree::hide(NodeKey node) {
  Node& n = nodes_[node];
  // The cache must go along with the layout: a later hit would skip the algorithm and leave the
  // zeroed layouts of this subtree in place.
  n.last_inputs.reset();
  n.entry_count = 0;
  n.next_entry = 0;
  n.layout = LayoutResult{};
  for (NodeKey child : n.children) hide(child);
}

LayoutOutput StandaloneTree::compute(NodeKey node, const LayoutInputs& inputs,
                                     const BlockContext* block) {
  Node& n = nodes_[node];
  const LayoutStyle& style = styles_[node];
  if (style.display == Display::none) {
    hide(node);
    return {};
  }
  // Content counts only for a node without children; once a child is added, the stored content
  // size is no longer consulted.
  if (n.children.empty()) {
    if (n.content) {
      FixedContent content(*n.content);
      return compute_leaf_layout(inputs, style, &content);
    }
    return compute_leaf_layout(inputs, style, nullptr);
  }
  switch (style.display) {
    case Display::block: return compute_block_layout(*this, node, inputs, block);
    // Passing no block context makes the node start its own instead of joining its parent's.
    case Display::flow_root: return compute_block_layout(*this, node, inputs, nullptr);
    case Display::flex: return compute_flexbox_layout(*this, node, inputs);
    case Display::grid: return compute_grid_layout(*this, node, inputs);
    case Display::none: break;
  }
  return {};
}

LayoutOutput StandaloneTree::layout_child(NodeKey node, const LayoutInputs& inputs,
                                          const BlockContext* block) {
  if (inputs.run_mode == RunMode::hidden) {
    hide(node);
    return {};
  }
  // A known size makes the available space of its axis irrelevant; the
  // cache key leaves it out.
  LayoutInputs key = inputs;
  // Known width 200 gives the same key whether 500 or max-content was available, so both share one
  // result. The algorithm itself still receives the unmodified inputs.
  if (key.known_width) key.available_width = AvailableSpace::definite(*key.known_width);
  if (key.known_height) key.available_height = AvailableSpace::definite(*key.known_height);
  {
    Node& n = nodes_[node];
    if (n.last_inputs && *n.last_inputs == key) return n.last_output;
    if (inputs.run_mode == RunMode::size_only) {
      for (std::uint8_t i = 0; i < n.entry_count; ++i) {
        if (entries_[node][i].inputs == key) {
          AxisPair<float> s = entries_[node][i].size;
          return LayoutOutput::from_size(s.width, s.height);
        }
      }
    }
  }
  // Counts real computations only; cache hits and hidden runs return before this point.
  ++layouts_computed_;
  LayoutOutput out = compute(node, inputs, block);
  if (inputs.run_mode == RunMode::full_layout) {
    // Placement comes before the output is cached, so a later hit returns the merged overflow and
    // just the records still waiting for a container.
    if (!out.pending.empty() && out.containing_box) {
      OutOfFlowPlacement placed = place_out_of_flow(*this, std::move(out.pending),
                                                    *out.containing_box, styles_[node].direction,
                                                    styles_[node].position != Position::static_, false);
      merge_out_of_flow_extent(out, placed.extent, *out.containing_box,
                               styles_[node].is_scroll_container());
      out.pending = std::move(placed.unplaced);
    }
    Node& m = nodes_[node];
    m.last_inputs = key;
    m.last_output = out;
  } else if (out.top_margin == CollapsibleMargin{} && out.bottom_margin == CollapsibleMargin{} &&
             !out.margins_collapse_through) {
    Node& m = nodes_[node];
    entries_[node][m.next_entry] = {key, out.size};
    // The slots form a ring: once they are full, the oldest entry is overwritten and entry_count
    // stays at kSizeEntries.
    m.next_entry = static_cast<std::uint8_t>((m.next_entry + 1) % kSizeEntries);
    if (m.entry_count < kSizeEntries) ++m.entry_count;
  }
  return out;
}

}  // namespace qel_layout
