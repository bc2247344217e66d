/*
 * Keeps children lists, stacking lists, ancestor counts and layout links in step as elements join
 * and leave. append_child and detach_node mirror each other across these four. Detaching from a
 * long list may leave the entry in place and mark the parent stale; compact_children filters it
 * later, and until then the list can hold keys that are gone or belong elsewhere. kNoNode stands
 * for no parent and ends each walk up the tree.
 */
#include "qel_core/core/element_tree.h"

#include <algorithm>
#include <limits>

#include "qel_util/panic.h"

namespace qel_core::core {

// Elements without a record share one default per thread, so reading allocates nothing. Do not
// hold the reference across node_extra_mut, which may give the element a record of its own.
const NodeExtra& node_extra_or_default(const ElementNode& node) {
  thread_local const NodeExtra fresh;
  return node.extra ? *node.extra : fresh;
}

NodeExtra& node_extra_mut(ElementNode& node) {
  if (!node.extra) node.extra = std::make_unique<NodeExtra>();
  return *node.extra;
}

std::pair<std::int32_t, bool> node_stacking(const ElementNode& node) {
  const NodeExtra& extra = node_extra_or_default(node);
  // A top-layer element without an order ranks above every z-index: with z_index 5 and order -1 it
  // gives (2147483647, true), while with order 3 it gives 5 and its layer flag.
  if (node.top_layer && extra.top_layer_order == -1)
    return {std::numeric_limits<std::int32_t>::max(), true};
  return {node.z_index, extra.layer};
}

namespace {

bool default_stacking(const ElementNode& n) { return node_stacking(n) == std::pair{0, false}; }

// Whether an element's subtree totals count for its ancestors.
bool passes_totals(const ElementNode& n) {
  // Shaders and elements outside the flow count only while visible. Joining and leaving each ask
  // this afresh, so changing these fields on an attached element changes what its detach
  // subtracts.
  return (n.kind != ElementKind::shader && !n.outside_flow) || n.visible;
}

// Removes `child` searching from both ends; answers whether it was there and
// at which index.
std::optional<std::size_t> erase_from_both_ends(std::vector<std::uint32_t>& list,
                                                std::uint32_t child) {
  // The range still to search is [lo, hi). In {4, 7, 9}, looking for 7 compares 4, then 9, then
  // finds index 1. The index returned is the one before the erase.
  std::size_t lo = 0, hi = list.size();
  while (lo < hi) {
    if (list[lo] == child) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(lo));
      return lo;
    }
    --hi;
    if (list[hi] == child) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(hi));
      return hi;
    }
    ++lo;
  }
  return std::nullopt;
}

}  // namespace

bool ElementTree::keeps_layout_apart(const ElementNode& n) {
  switch (n.kind) {
    case ElementKind::modal:
    case ElementKind::header_item:
    case ElementKind::input_accessory:
    case ElementKind::canvas:
    case ElementKind::shader: return true;
    case ElementKind::view:
    case ElementKind::text: break;
  }
  return n.outside_flow || n.top_layer;
}

std::uint32_t ElementTree::create_element(node_id::NodeId id, ElementKind kind,
                                          const std::optional<LayoutStyleRecord>& layout_style) {
  ElementNode n;
  n.id = id;
  n.kind = kind;
  if (layout_style) n.layout = layout_.new_node(*layout_style);
  std::uint64_t key = elements_.insert(std::move(n));
  // Checked before narrowing: a larger key would be cut short, and one equal to kNoNode would read
  // as no element.
  if (key >= kNoNode) qel_util::invariant_stop(kTooManyLayoutNodes);
  auto narrow = static_cast<std::uint32_t>(key);
  ids_.insert(id, narrow);
  return narrow;
}

void ElementTree::add_counts_to_ancestors(std::uint32_t from, std::int32_t marks,
                                          const std::int32_t totals[2], int sign) {
  // Marks climb all the way to the root, whereas the totals below can stop early.
  if (marks != 0) {
    for (std::uint32_t a = from; a != kNoNode;) {
      ElementNode& n = element_mut(a);
      n.subtree_marks += sign * marks;
      a = n.parent;
    }
  }
  if (totals[0] != 0 || totals[1] != 0) {
    for (std::uint32_t a = from; a != kNoNode;) {
      ElementNode& n = element_mut(a);
      n.subtree_totals[0] += sign * totals[0];
      n.subtree_totals[1] += sign * totals[1];
      // Tested after adding: an element that holds totals back still receives them itself, and
      // only its ancestors go without.
      if (!passes_totals(n)) break;
      a = n.parent;
    }
  }
}

void ElementTree::append_child(std::uint32_t parent, std::uint32_t child) {
  // A stale list is filtered first: a key reused by a new element must not
  // survive twice in the list once the old entry is filtered.
  if (element(parent).children_stale) compact_children(parent);
  ElementNode& c = element_mut(child);
  c.parent = parent;
  ElementNode& p = element_mut(parent);
  p.children.push_back(child);
  // Only children with a z-order or layer of their own are listed here. A single entry is in order
  // by itself; from the second on the list is flagged as unsorted.
  if (!default_stacking(c)) {
    NodeExtra& extra = node_extra_mut(p);
    extra.stacked_children.push_back(child);
    if (extra.stacked_children.size() > 1) extra.stacked_sorted = false;
  }
  std::int32_t marks = c.subtree_marks;
  std::int32_t totals[2] = {0, 0};
  if (passes_totals(c)) {
    totals[0] = c.subtree_totals[0];
    totals[1] = c.subtree_totals[1];
  }
  add_counts_to_ancestors(parent, marks, totals, +1);
  if (c.layout && !c.inline_text && !keeps_layout_apart(c)) {
    if (!p.layout) qel_util::invariant_stop(kBlockParentHasLayout);
    layout_.append_child(*p.layout, *c.layout);
  }
  tree_changed_ = true;
  layout_changed_ = true;
}

void ElementTree::detach_node(std::uint32_t child, DetachFlags flags) {
  ElementNode& c = element_mut(child);
  std::uint32_t parent = c.parent;
  ElementNode& p = element_mut(parent);
  // With 40 children, removing the first is deferred, while removing the last is done at once
  // because nothing has to shift. Once the parent is stale, further removals that allow it are
  // deferred too, whatever the list's length.
  bool deferred = !flags.keep_parent_list && flags.allow_deferred &&
                  (p.children_stale || (p.children.size() > 32 && p.children.back() != child));
  if (!flags.keep_parent_list) {
    if (deferred) {
      // The flag also keeps a parent from entering stale_parents_ twice.
      if (!p.children_stale) {
        p.children_stale = true;
        stale_parents_.push_back(parent);
      }
    } else {
      std::optional<std::size_t> at = erase_from_both_ends(p.children, child);
      if (!at) qel_util::invariant_stop(kChildOfParent);
      // The size is already the reduced one, so equality means the last child left. With three
      // children and a split of 3, removing the last gives 2; with a split of 2, removing the
      // first gives 1.
      if (*at == p.children.size()) {
        p.paint_split = std::min<std::uint32_t>(p.paint_split,
                                                static_cast<std::uint32_t>(p.children.size()));
      } else if (*at < p.paint_split) {
        --p.paint_split;
      }
      if (!default_stacking(c)) {
        NodeExtra& extra = node_extra_mut(p);
        auto& stacked = extra.stacked_children;
        auto it = std::find(stacked.begin(), stacked.end(), child);
        if (it != stacked.end()) {
          // A long list fills the gap with its last entry instead of shifting, which loses the
          // order; a short one shifts and keeps it.
          if (stacked.size() > 64) {
            *it = stacked.back();
            stacked.pop_back();
            extra.stacked_sorted = false;
          } else {
            stacked.erase(it);
            if (stacked.empty()) extra.stacked_sorted = true;
          }
        }
      }
    }
  }
  tree_changed_ = true;
  std::int32_t totals[2] = {0, 0};
  if (passes_totals(c)) {
    totals[0] = c.subtree_totals[0];
    totals[1] = c.subtree_totals[1];
  }
  // Subtraction starts at the parent, so the child keeps its own subtree counts and can be
  // appended elsewhere with them.
  add_counts_to_ancestors(parent, c.subtree_marks, totals, -1);
  c.parent = kNoNode;
  // Inline text flows into an ancestor's text and has no layout child of its
  // own in the parent.
  if (c.inline_text || !c.layout) return;
  // A caller that edits the children list itself also keeps the layout link, which stays untouched
  // here.
  if (!flags.keep_parent_list && !keeps_layout_apart(c)) {
    if (!p.layout) qel_util::invariant_stop(kBlockParentHasLayout);
    if (deferred) {
      layout_.remove_child_deferred(*p.layout, *c.layout);
    } else {
      layout_.remove_child(*p.layout, *c.layout);
    }
  }
  layout_changed_ = true;
}

void ElementTree::remove_element(std::uint32_t key) {
  // Detaching comes first because it reads the element and its parent link from the slab. The
  // parent's list may still hold this key afterwards.
  if (element(key).parent != kNoNode) detach_node(key, {.allow_deferred = true});
  ElementNode removed = elements_.remove(key);
  ids_.remove(removed.id);
  if (removed.layout) layout_.remove_node(*removed.layout);
}

std::optional<std::uint32_t> ElementTree::nearest_laid_out(std::uint32_t key) const {
  for (std::uint32_t k = key; k != kNoNode;) {
    const ElementNode& n = element(k);
    if (n.layout) return k;
    k = n.parent;
  }
  return std::nullopt;
}

void ElementTree::compact_children(std::uint32_t key) {
  ElementNode& n = element_mut(key);
  if (!n.children_stale) return;
  n.children_stale = false;
  // A freed key has no element, and a key reused or moved elsewhere has another parent; either way
  // the entry is dropped.
  auto gone = [&](std::uint32_t c) {
    const ElementNode* child = elements_.get(c);
    return !child || child->parent != key;
  };
  std::erase_if(n.children, gone);
  n.paint_split = std::min<std::uint32_t>(n.paint_split,
                                          static_cast<std::uint32_t>(n.children.size()));
  if (n.extra) std::erase_if(n.extra->stacked_children, gone);
  std::erase(stale_parents_, key);
  // Brings the layout children in line after removals that were deferred there as well.
  if (n.layout) layout_.rebuild_children(*n.layout);
}

}  // namespace qel_core::core
