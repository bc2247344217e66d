// A small owning layout tree for the engine's own tests, benchmarks and the
// `layout-dump` tool: nodes in one vector, a dispatch that picks the
// algorithm by display, and a trivial cache (the last full layout and a few
// size-only results per node, cleared up the ancestor chain when a node is
// marked dirty).
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <vector>

#include "qel_layout/layout_io.h"
#include "qel_layout/style.h"
#include "qel_layout/tree.h"

namespace qel_layout {

class StandaloneTree final : public LayoutTree {
 public:
  static constexpr NodeKey kNoParent = ~NodeKey{0};

  // Adds a node as the last child of `parent` (kNoParent for a root).
  NodeKey add_node(const LayoutStyle& style, NodeKey parent = kNoParent);
  // Gives a leaf fixed content (as an image would have), measured in
  // content-box pixels.
  void set_content_size(NodeKey node, AxisPair<float> content);
  void set_style(NodeKey node, const LayoutStyle& style);
  // Clears the caches of the node and its ancestors.
  void mark_dirty(NodeKey node);
  // Clears every node's cache.
  void clear_caches();

  void compute_layout(NodeKey root, AxisSpace width, AxisSpace height);

  const LayoutResult& layout_of(NodeKey node) const { return nodes_[node].layout; }
  NodeKey parent_of(NodeKey node) const { return nodes_[node].parent; }
  std::size_t size() const { return nodes_.size(); }
  // Border box in the space of the node's root (the root's border box at
  // 0, 0), summed along the parents.
  Edges<float> absolute_box(NodeKey node) const;
  std::uint64_t layouts_computed() const { return layouts_computed_; }

  std::size_t child_count(NodeKey node) const override { return nodes_[node].children.size(); }
  NodeKey child_at(NodeKey node, std::size_t index) const override;
  const LayoutStyle& style_of(NodeKey node) const override { return styles_[node]; }
  NodeKey child_and_style_at(NodeKey node, std::size_t index, const LayoutStyle*& style) const override {
    const NodeKey child = child_at(node, index);
    style = &styles_[child];
    return child;
  }
  void set_layout(NodeKey node, const LayoutResult& result) override;
  LayoutOutput layout_child(NodeKey node, const LayoutInputs& inputs,
                            const BlockContext* block) override;
  bool is_plain_leaf(NodeKey node) const override {
    return nodes_[node].children.empty() && !nodes_[node].content;
  }

 private:
  struct SizeEntry {
    LayoutInputs inputs;
    AxisPair<float> size;
  };
  static constexpr std::size_t kSizeEntries = 8;
  // What a layout pass reads and writes per node; the styles and the
  // size-only entries live in their own arrays, so that a pass over many
  // nodes keeps to few cache lines of each.
  struct Node {
    std::vector<NodeKey> children;
    NodeKey parent = kNoParent;
    LayoutResult layout;
    std::optional<AxisPair<float>> content;
    std::optional<LayoutInputs> last_inputs;
    LayoutOutput last_output;
    std::uint8_t entry_count = 0, next_entry = 0;
  };
  using SizeEntries = std::array<SizeEntry, kSizeEntries>;
  class FixedContent;

  LayoutOutput compute(NodeKey node, const LayoutInputs& inputs, const BlockContext* block);
  void hide(NodeKey node);

  std::vector<Node> nodes_;
  std::vector<LayoutStyle> styles_;
  std::vector<SizeEntries> entries_;
  std::uint64_t layouts_computed_ = 0;
};

}  // namespace qel_layout
