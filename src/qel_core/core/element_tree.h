// The element side of node storage: every element the script builds is an
// `ElementNode` in the element slab, found from its NodeId through the id
// table, and owns at most one layout node in the layout tree. This module
// keeps the element children lists (with deferred removal for long lists),
// each parent's list of children that stack on their own, the out-of-flow
// layer counts along the ancestors, and detaches an element's layout node
// from its parent's when the element leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/chunked_slab/chunked_slab.h"
#include "qel_core/core/layout_tree.h"
#include "qel_core/id_table/id_table.h"
#include "qel_core/node_id/node_id.h"

namespace qel_core::core {

inline constexpr const char* kChildOfParent = "child of parent";
inline constexpr const char* kBlockParentHasLayout = "block parent has layout";

// The element kinds that detachment treats apart: their layout nodes are not
// children of their parent's layout node.
enum class ElementKind : std::uint8_t {
  view,
  text,
  modal,
  header_item,
  input_accessory,
  canvas,
  shader,
};

// Rarely used per-element state, allocated on first write.
struct NodeExtra {
  // Children that have a z-order or a layer of their own.
  std::vector<std::uint32_t> stacked_children;
  bool layer = false;
  // -1: no order in the top layer.
  std::int32_t top_layer_order = -1;
  bool stacked_sorted = true;
};

struct ElementNode {
  std::optional<NodeKey> layout;
  std::vector<std::uint32_t> children;
  std::unique_ptr<NodeExtra> extra;
  node_id::NodeId id = 0;
  std::uint32_t parent = kNoNode;
  std::int32_t z_index = 0;
  std::uint32_t paint_split = 0;
  // Out-of-flow layers (overlays, shaders) in the subtree, the element's own
  // included; every ancestor's count includes its descendants'.
  std::int32_t subtree_marks = 0;
  std::int32_t subtree_totals[2] = {0, 0};
  bool inline_text = false;
  bool outside_flow = false;
  bool top_layer = false;
  bool visible = false;
  bool children_stale = false;
  ElementKind kind = ElementKind::view;
};

// The per-thread record that readers of an element without `NodeExtra` see.
const NodeExtra& node_extra_or_default(const ElementNode& node);
NodeExtra& node_extra_mut(ElementNode& node);
// (z-order, own layer); (0, false) is the default stacking.
std::pair<std::int32_t, bool> node_stacking(const ElementNode& node);

struct DetachFlags {
  // The caller edits the parent's children list itself.
  bool keep_parent_list = false;
  // A long list may defer the removal to one filtering pass.
  bool allow_deferred = false;
};

class ElementTree {
 public:
  // Creates an element; with a layout style it gets a layout node.
  std::uint32_t create_element(node_id::NodeId id, ElementKind kind,
                               const std::optional<LayoutStyleRecord>& layout_style);
  // Appends a detached element to a parent's children (and its layout node
  // to the parent's layout node when both take part in layout).
  void append_child(std::uint32_t parent, std::uint32_t child);
  void detach_node(std::uint32_t child, DetachFlags flags);
  // Removes an element: detaches it when it has a parent, then forgets its
  // id and its layout node.
  void remove_element(std::uint32_t key);
  // Filters a stale children list once.
  void compact_children(std::uint32_t key);

  // The element itself or its nearest ancestor with a layout node.
  std::optional<std::uint32_t> nearest_laid_out(std::uint32_t key) const;

  const ElementNode& element(std::uint32_t key) const { return elements_.at(key); }
  ElementNode& element_mut(std::uint32_t key) { return elements_.at_mut(key); }
  bool contains(std::uint32_t key) const { return elements_.get(key) != nullptr; }
  std::optional<std::uint32_t> find(node_id::NodeId id) const { return ids_.get(id); }
  LayoutTree& layout_tree() { return layout_; }
  const std::vector<std::uint32_t>& stale_parents() const { return stale_parents_; }
  bool tree_changed() const { return tree_changed_; }
  bool layout_changed() const { return layout_changed_; }

 private:
  static bool keeps_layout_apart(const ElementNode& n);
  void add_counts_to_ancestors(std::uint32_t from, std::int32_t marks, const std::int32_t totals[2],
                               int sign);

  chunked_slab::ChunkedSlab<ElementNode> elements_;
  id_table::IdTable ids_;
  LayoutTree layout_;
  std::vector<std::uint32_t> stale_parents_;
  bool tree_changed_ = false;
  bool layout_changed_ = false;
};

}  // namespace qel_core::core
