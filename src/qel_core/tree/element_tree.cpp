#include "qel_core/tree/element_tree.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "qel_core/tree/cull.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/terminal_hints.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

const NodeExtra& node_extra_or_default(const ElementNode& node) {
  thread_local const NodeExtra fresh;
  return node.extra ? *node.extra : fresh;
}

NodeExtra& node_extra_mut(ElementNode& node) {
  if (!node.extra) node.extra = std::make_unique<NodeExtra>();
  return *node.extra;
}

NodeInteraction& node_interaction_mut(ElementNode& node) {
  std::unique_ptr<NodeInteraction>& interaction = node.side_mut().interaction;
  if (!interaction) interaction = std::make_unique<NodeInteraction>();
  return *interaction;
}

std::pair<std::int32_t, bool> node_stacking(const ElementNode& node) {
  const NodeExtra& extra = node_extra_or_default(node);
  if (node.top_layer && extra.top_layer_order == -1)
    return {std::numeric_limits<std::int32_t>::max(), true};
  // A sticky element (one with registered sticky offsets) paints above its
  // siblings of the same z-order that are in the flow, as a positioned box
  // does.
  return {node.z_index(), extra.layer || extra.sticky != nullptr};
}

bool displays_none(const ElementTree& tree, const ElementNode& node) {
  if (!node.layout) return false;
  const layout::SharedLayoutStyle& style = tree.layout_tree().node(*node.layout).style;
  return style && layout::displays_none(style->layout);
}

bool is_shown(const ElementTree& tree, std::uint32_t key) {
  const std::uint32_t root = tree.root();
  for (std::uint32_t k = key;;) {
    const ElementNode& n = tree.element(k);
    if (displays_none(tree, n)) return false;
    if (k == root) return true;
    if (n.parent == layout::kNoNode) return false;
    k = n.parent;
  }
}

bool is_disabled(const ElementNode& node) {
  return (node.state_bits & kStateDisabled) != 0 || (node.interaction() && node.interaction()->flag_a == 1);
}

bool fixed_or_out_of_layout(const ElementTree& tree, const ElementNode& node) {
  if (node.outside_flow) return true;
  if (!node.layout) return false;
  const layout::SharedLayoutStyle& style = tree.layout_tree().node(*node.layout).style;
  return style && style->layout.position == qel_layout::Position::fixed;
}

std::pair<float, float> reported_offset(const ScrollViewRecord& record) {
  if (!record.position_valid) return {0, 0};
  return {record.reported_x, record.reported_y};
}

void record_scroll_step(ScrollViewRecord& record, bool absolute, bool animated, float value) {
  const std::uint32_t sequence = ++record.scroll_sequence;
  if (absolute && !animated) {
    record.scroll_steps.clear();
  } else if (absolute && !record.scroll_steps.empty() && record.scroll_steps.back().absolute &&
             record.scroll_steps.back().animated) {
    record.scroll_steps.pop_back();
  }
  record.scroll_steps.push_back({sequence, absolute, animated, value});
}

float project_scroll_steps(float base, const std::vector<ScrollViewRecord::ScrollStep>& steps) {
  for (const ScrollViewRecord::ScrollStep& step : steps) base = step.absolute ? step.value : base + step.value;
  return base;
}

namespace {

// Kinds whose element keeps a record of its own that places its children's
// views: a list windows its rows; media, native, shader and GPU views draw
// their own content.
bool places_own_children(NodeKind kind) {
  switch (kind) {
    case NodeKind::List:
    case NodeKind::Image:
    case NodeKind::Native:
    case NodeKind::Shader:
    case NodeKind::GpuView: return true;
    default: return false;
  }
}

bool default_stacking(const ElementNode& n) { return node_stacking(n) == std::pair{0, false}; }

// Takes a child out of its parent's stacked children; above 64 entries the
// last one fills the gap and the list is sorted again when next needed.
void drop_stacked_child(NodeExtra& extra, std::uint32_t child) {
  auto& stacked = extra.stacked_children;
  auto it = std::find(stacked.begin(), stacked.end(), child);
  if (it == stacked.end()) return;
  if (stacked.size() > 64) {
    *it = stacked.back();
    stacked.pop_back();
    extra.stacked_sorted = false;
  } else {
    stacked.erase(it);
    if (stacked.empty()) extra.stacked_sorted = true;
  }
}

// Whether an element's subtree totals count for its ancestors.
bool passes_totals(const ElementNode& n) {
  return (n.kind != ElementKind::shader && !n.outside_flow) || n.visible;
}

// Finds `child` searching alternately from both ends.
std::optional<std::size_t> find_from_both_ends(std::span<const std::uint32_t> list,
                                               std::uint32_t child) {
  std::size_t lo = 0, hi = list.size();
  while (lo < hi) {
    if (list[lo] == child) return lo;
    --hi;
    if (list[hi] == child) return hi;
    ++lo;
  }
  return std::nullopt;
}

// Removes `child` searching from both ends; answers whether it was there and
// at which index.
std::optional<std::size_t> erase_from_both_ends(ChildList& list,
                                                std::uint32_t child) {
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

// Whether the cull watch takes an element of this kind from the moment it
// is made, with or without a layout node: before any style, handler or
// state reaches it, the watch test reads its kind and layout alone.
bool watched_when_made(NodeKind kind, bool has_layout) {
  constexpr std::size_t kSlots = 32;
  static const std::array<std::array<bool, 2>, kSlots> table = [] {
    std::array<std::array<bool, 2>, kSlots> out{};
    for (std::size_t k = 0; k <= static_cast<std::size_t>(NodeKind::GpuView); ++k) {
      for (int with_layout = 0; with_layout < 2; ++with_layout) {
        ElementNode n;
        n.node_kind = static_cast<NodeKind>(k);
        if (with_layout) n.layout = layout::NodeKey{0};
        out[k][with_layout] = cull_watch_test(n);
      }
    }
    return out;
  }();
  const auto slot = static_cast<std::size_t>(kind);
  return slot >= kSlots || table[slot][has_layout ? 1 : 0];
}

}  // namespace

ElementTree::ElementTree() = default;
ElementTree::ElementTree(ElementTree&&) noexcept = default;
ElementTree& ElementTree::operator=(ElementTree&&) noexcept = default;
ElementTree::~ElementTree() = default;

bool ElementTree::keeps_layout_apart(const ElementNode& n) {
  // Screens, modals, header items, input accessories, overlays and overlay
  // layers are laid out as roots of their own (the frame update's root
  // layout); a built-in scroll bar is laid out over its view, not in its
  // flow. Canvases and shaders take their place in their parent's flow.
  return is_separately_positioned(n) || n.outside_flow || n.top_layer;
}

bool is_separately_positioned(const ElementNode& n) {
  switch (n.kind) {
    case ElementKind::modal:
    case ElementKind::header_item:
    case ElementKind::input_accessory: return true;
    default: break;
  }
  switch (n.node_kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return n.overlay_layer || n.builtin_bar;
  }
}

std::uint32_t ElementTree::create_element(records::NodeId id, ElementKind kind,
                                          const std::optional<layout::LayoutStyleRecord>& layout_style,
                                          NodeKind node_kind) {
  std::optional<layout::NodeKey> layout;
  if (layout_style) layout = layout_.new_node(*layout_style);
  return insert_element(id, kind, node_kind, layout);
}

std::uint32_t ElementTree::create_element(records::NodeId id, ElementKind kind, DefaultLayoutStyle,
                                          NodeKind node_kind) {
  return insert_element(id, kind, node_kind, layout_.new_default_node());
}

std::uint32_t ElementTree::insert_element(records::NodeId id, ElementKind kind, NodeKind node_kind,
                                          std::optional<layout::NodeKey> layout) {
  // The node is made in its slot: at a few hundred bytes, building it
  // aside and moving it in cost as much again.
  std::uint64_t key = elements_.emplace();
  ElementNode& n = elements_.at_mut(key);
  n.id = id;
  n.kind = kind;
  n.node_kind = node_kind;
  n.layout = layout;
  if (node_kind == NodeKind::Scroll || node_kind == NodeKind::List) {
    n.side_mut().scroll_view = std::make_unique<ScrollViewRecord>();
  }
  if (kind == ElementKind::header_item) ++work_.header_items;
  if (key >= layout::kNoNode) qel_util::invariant_stop(layout::kTooManyLayoutNodes);
  auto narrow = static_cast<std::uint32_t>(key);
  if (node_kind == NodeKind::Scroll) note_scroll_view(narrow);
  ids_.insert(id, narrow);
  if (root_ == layout::kNoNode) {
    // The root's view is the window's own: mounted from the start.
    root_ = narrow;
    ElementNode& root = element_mut(narrow);
    root.mounted = true;
    root.view_created = true;
  }
  // The kinds that draw on their own are watched from the start; a node
  // just made is not watched yet, so only those are looked at again.
  if (watched_when_made(node_kind, layout.has_value())) update_node_visibility(*this, narrow);
  // The kind-related hints hold from the start; a new element asks for its
  // first frame anyway.
  store_new_element_hints(*this, narrow);
  return narrow;
}

void ElementTree::add_counts_to_ancestors(std::uint32_t from, std::int32_t marks,
                                          const std::int32_t totals[2], int sign) {
  if (marks != 0) {
    for (std::uint32_t a = from; a != layout::kNoNode;) {
      ElementNode& n = element_mut(a);
      n.subtree_counts_mut().marks += sign * marks;
      a = n.parent;
    }
  }
  if (totals[0] != 0 || totals[1] != 0) {
    for (std::uint32_t a = from; a != layout::kNoNode;) {
      ElementNode& n = element_mut(a);
      SubtreeCounts& counts = n.subtree_counts_mut();
      counts.totals[0] += sign * totals[0];
      counts.totals[1] += sign * totals[1];
      if (!passes_totals(n)) break;
      a = n.parent;
    }
  }
}

void ElementTree::carry_subtree_counts(std::uint32_t parent, std::uint32_t child, int sign) {
  const ElementNode& c = element(child);
  if (!c.side) return;
  const SubtreeCounts counts = c.side->counts;
  std::int32_t totals[2] = {0, 0};
  if (passes_totals(c)) {
    totals[0] = counts.totals[0];
    totals[1] = counts.totals[1];
  }
  add_counts_to_ancestors(parent, counts.marks, totals, sign);
  add_overlay_descendants(parent, counts.overlay_descendants, sign);
}

void ElementTree::add_overlay_descendants(std::uint32_t from, std::uint32_t count, int sign) {
  if (count == 0) return;
  for (std::uint32_t a = from; a != layout::kNoNode;) {
    ElementNode& n = element_mut(a);
    std::uint32_t& layers = n.subtree_counts_mut().overlay_descendants;
    layers = sign > 0 ? layers + count : layers - count;
    a = n.parent;
  }
}

void ElementTree::add_layer_mark(std::uint32_t key, int sign) {
  const std::int32_t totals[2] = {0, 0};
  add_counts_to_ancestors(key, 1, totals, sign);
}

void ElementTree::add_cull_watch(std::uint32_t key, int sign) {
  const std::int32_t totals[2] = {1, 0};
  add_counts_to_ancestors(key, 0, totals, sign);
}

void ElementTree::append_child(std::uint32_t parent, std::uint32_t child) {
  insert_child(parent, child, std::nullopt);
}

void ElementTree::insert_child(std::uint32_t parent, std::uint32_t child,
                               std::optional<std::uint32_t> anchor) {
  // A stale list is filtered first: a key reused by a new element must not
  // survive twice in the list once the old entry is filtered.
  if (element(parent).children_stale) compact_children(parent);
  std::size_t position = element(parent).children.size();
  if (anchor) {
    std::optional<std::size_t> at = find_from_both_ends(element(parent).children, *anchor);
    if (!at) qel_util::invariant_stop(kAnchorIsAChild);
    position = *at;
  }
  link_child(parent, child, position);
}

void ElementTree::restack(std::uint32_t key, std::pair<std::int32_t, bool> before) {
  if (node_stacking(element(key)) == before) return;
  replace_in_paint_order(key);
}

void ElementTree::replace_in_paint_order(std::uint32_t key) {
  ++structure_generation_;
  const ElementNode& c = element(key);
  const std::uint32_t parent = c.parent;
  if (parent == layout::kNoNode) return;
  NodeExtra& extra = node_extra_mut(element_mut(parent));
  const bool listed =
      std::find(extra.stacked_children.begin(), extra.stacked_children.end(), key) != extra.stacked_children.end();
  if (!default_stacking(c) && !listed) {
    extra.stacked_children.push_back(key);
    if (extra.stacked_children.size() > 1) extra.stacked_sorted = false;
  } else if (default_stacking(c) && listed) {
    drop_stacked_child(extra, key);
  }
  // A view in its parent's view moves to its new place in paint order. The
  // UI side presents modals apart and shows no input accessory; text
  // attachments are placed by their text block; an overlay or a hosted
  // layer stands in its window's view; a list places its rows' views
  // itself.
  if (!c.mounted || !c.view_inserted || !c.layout || c.inline_text || c.node_kind == NodeKind::Modal ||
      c.node_kind == NodeKind::InputAccessory || c.node_kind == NodeKind::Overlay || c.overlay_layer) {
    return;
  }
  const ElementNode& p = element(parent);
  if (!p.mounted || places_own_children(p.node_kind)) return;
  const std::optional<std::size_t> at = find_from_both_ends(element(parent).children, key);
  if (!at) qel_util::invariant_stop(kChildOfParent);
  const std::optional<records::NodeId> anchor = view_anchor_of(parent, key, *at);
  view_updates_.emplace_back(records::InsertView{anchor, element(parent).id, c.id});
  if (default_stacking(c)) {
    ElementNode& p = element_mut(parent);
    p.placed_count = std::max<std::uint32_t>(p.placed_count, static_cast<std::uint32_t>(*at + 1));
  }
}

void ElementTree::link_child(std::uint32_t parent, std::uint32_t child, std::size_t position) {
  ++structure_generation_;
  // A value keeps its place in the slab while it lives, so the two
  // references hold through the whole link.
  ElementNode& c = element_mut(child);
  ElementNode& p = element_mut(parent);
  c.parent = parent;
  p.children.insert(p.children.begin() + static_cast<std::ptrdiff_t>(position), child);
  // Children of a text element flow into its text, unless they paint in a
  // layer of their own.
  set_inline_in_text(child, p.node_kind == NodeKind::Text && !node_extra_or_default(c).layer);
  if (position < p.paint_split()) p.set_paint_split(p.paint_split() + 1);
  if (position < p.placed_count) ++p.placed_count;
  if (!default_stacking(c)) {
    // The list keeps tree order when the child goes last, or first into a
    // short list; otherwise it is rebuilt when an anchor search needs it.
    NodeExtra& extra = node_extra_mut(p);
    auto& stacked = extra.stacked_children;
    if (stacked.empty()) {
      stacked.push_back(child);
      extra.stacked_sorted = true;
    } else if (position + 1 == p.children.size()) {
      stacked.push_back(child);
    } else if (position == 0 && stacked.size() < 33) {
      stacked.insert(stacked.begin(), child);
    } else {
      stacked.push_back(child);
      extra.stacked_sorted = false;
    }
  }
  count_linked_child(parent, child);
  if (in_parent_layout_flow(c)) {
    if (!p.layout) qel_util::invariant_stop(kBlockParentHasLayout);
    layout_.insert_child(*p.layout, layout_insert_index(parent, position), *c.layout);
    layout_changed_ = true;
  }
  tree_changed_ = true;
  // The commit steps look at the changed order and the attached element.
  commit_marks_.overlay_flow_dirty = true;
  commit_marks_.traversal_order_dirty = true;
  if (!commit_marks_.layout_animations.empty()) commit_marks_.moved_parents.push_back(parent);
  if (!commit_marks_.dependent_shaders.empty()) commit_marks_.newly_attached.push_back(c.id);
  if (node_extra_or_default(p).child_invalidation != 0) invalidate_node(child, dirty::kFrameNeeded);
  if (c.inline_text) {
    mark_text_block_dirty(parent);
  } else if (p.mounted && !defer_mount(culling_scope(parent), parent, child)) {
    mount_child(parent, child, position);
  }
  // The children after it moved one place on.
  clear_waiting_id(parent);
  classes().child_inserted(parent, child);
}

void ElementTree::count_linked_child(std::uint32_t parent, std::uint32_t child) {
  carry_subtree_counts(parent, child, +1);
  // The layers of a subtree that comes back take their places again: a
  // layer of its own leaves the detached list, the overlays withdrawn when
  // it left register again.
  if (element(child).subtree_marks() != 0) {
    if (!work_.detached_layers.empty()) std::erase(work_.detached_layers, child);
    tree::register_subtree(overlays_, *this, child);
  }
  // Each ancestor's stored height is at least one more than its child's,
  // stopping at the first that already is.
  for (std::uint32_t k = child, a = parent; a != layout::kNoNode; k = a, a = element(a).parent) {
    std::uint32_t need = element(k).height + 1;
    ElementNode& ancestor = element_mut(a);
    if (ancestor.height >= need) break;
    ancestor.height = need;
  }
}

void ElementTree::leave_place(std::uint32_t parent, std::uint32_t child) {
  classes().child_detaching(child);
  ElementNode& c = element_mut(child);
  if (c.view_inserted) {
    c.view_inserted = false;
    view_updates_.emplace_back(records::RemoveView{c.id});
  }
  if (c.mounted) unmount_subtree(child);
  if (work_.tracks_focus_scopes) note_focus_scope(child, parent);
}

void ElementTree::note_children_rewritten(std::uint32_t parent) {
  ElementNode& p = element_mut(parent);
  note_scope_change(parent);
  tree_changed_ = true;
  if ((p.work_flags & kWorkInParentSet) != 0) {
    std::erase(work_.parent_set, parent);
    p.work_flags &= static_cast<std::uint8_t>(~kWorkInParentSet);
    queue_parent_work(parent, kWorkChildrenChanged);
  }
  if (p.scope && p.scope->handler != 0) queue_parent_work(parent, kWorkScopeChanged);
  if (work_.records_parent_ids) work_.parent_ids.push_back(p.id);
  if (!p.layout) qel_util::invariant_stop(kBlockParentHasLayout);
}

void ElementTree::reorder_children(std::uint32_t parent, std::vector<std::uint32_t> order,
                                   std::span<const layout::NodeKey> layout_keys,
                                   std::span<const std::pair<std::size_t, std::uint32_t>> moved) {
  ++structure_generation_;
  // The moved children leave their old place as a detach would, without
  // the list edits: the list is replaced whole below.
  for (const auto& [at, child] : moved) {
    if (at >= order.size() || order[at] != child) qel_util::invariant_stop(kBatchedReorderChild);
    if (element(child).parent == parent) leave_place(parent, child);
  }
  ElementNode& p = element_mut(parent);
  p.children = std::move(order);
  clear_waiting_id(parent);
  p.placed_count = static_cast<std::uint32_t>(p.children.size());
  p.set_paint_split(0);
  for (std::size_t i = 0; i < p.children.size(); ++i) {
    const ElementNode& c = element(p.children[i]);
    if (c.extra && default_stacking(c)) p.set_paint_split(static_cast<std::uint32_t>(i + 1));
  }
  note_children_rewritten(parent);
  // A list's rows are not its layout children.
  if (p.node_kind != NodeKind::List) layout_.set_children(*p.layout, layout_keys);
  layout_changed_ = true;

  const bool invalidate_children = node_extra_or_default(element(parent)).child_invalidation != 0;
  for (const auto& [at, child] : moved) {
    ElementNode& c = element_mut(child);
    if (c.parent != parent) {
      c.parent = parent;
      set_inline_in_text(child, false);
      count_linked_child(parent, child);
    }
    if (c.layout) layout_.mark_path_dirty(*c.layout);
    if (invalidate_children) invalidate_node(child, dirty::kFrameNeeded);
  }
  // The stacked children now stand in the new order only by chance.
  if (NodeExtra* extra = element_mut(parent).extra.get(); extra && extra->stacked_children.size() > 1) {
    extra->stacked_sorted = false;
  }
  // In index order: each moved child goes before the next placed view
  // above it (a moved child is one once it is mounted again).
  if (element(parent).mounted) {
    const std::optional<std::uint32_t> scope = culling_scope(parent);
    for (const auto& [at, child] : moved) {
      if (!defer_mount(scope, parent, child)) mount_child(parent, child, at);
    }
  }
  for (const auto& [at, child] : moved) classes().child_inserted(parent, child);
}

void ElementTree::replace_child(std::uint32_t parent, std::size_t index, std::size_t layout_index, std::uint32_t old,
                                std::uint32_t fresh) {
  ++structure_generation_;
  leave_place(parent, old);
  carry_subtree_counts(parent, old, -1);
  element_mut(old).parent = layout::kNoNode;
  ElementNode& p = element_mut(parent);
  if (index >= p.children.size() || p.children[index] != old) qel_util::invariant_stop(kChildOfParent);
  p.children[index] = fresh;
  note_children_rewritten(parent);
  layout_.replace_child_at(*p.layout, layout_index, *element(old).layout, *element(fresh).layout);
  layout_changed_ = true;

  element_mut(fresh).parent = parent;
  set_inline_in_text(fresh, false);
  count_linked_child(parent, fresh);
  if (node_extra_or_default(element(parent)).child_invalidation != 0) invalidate_node(fresh, dirty::kFrameNeeded);
  if (element(parent).mounted && !defer_mount(culling_scope(parent), parent, fresh)) mount_child(parent, fresh, index);
  classes().child_inserted(parent, fresh);
}

bool ElementTree::in_parent_layout_flow(const ElementNode& child) const {
  // A list's children are its rows, each laid out as a root of its own.
  if (child.parent != layout::kNoNode && element(child.parent).node_kind == NodeKind::List) return false;
  return child.layout && !child.inline_text && !keeps_layout_apart(child);
}

std::size_t ElementTree::layout_insert_index(std::uint32_t parent, std::size_t position) const {
  const ElementNode& p = element(parent);
  const layout::ChildKeys& layout_children = layout_.node(*p.layout).children;
  // The layout node of the next following sibling in the flow marks the
  // place; without one the child goes last.
  for (std::size_t i = position + 1; i < p.children.size(); ++i) {
    const ElementNode& sibling = element(p.children[i]);
    if (!in_parent_layout_flow(sibling)) continue;
    auto it = std::find(layout_children.begin(), layout_children.end(), *sibling.layout);
    if (it != layout_children.end()) return static_cast<std::size_t>(it - layout_children.begin());
  }
  return layout_children.size();
}

void ElementTree::detach_node(std::uint32_t child, DetachFlags flags) {
  ++structure_generation_;
  // Named elements of the subtree leave their records while the subtree is
  // still in place.
  if (!shared_.names.empty()) {
    tree::FrameGeometry geometry;
    tree::snapshot_departing(shared_, *this, geometry, child);
  }
  // Group counts leave the ancestors; the siblings' positions are counted
  // again by the frame update.
  classes().child_detaching(child);
  // An element that leaves changes the reading and traversal order too.
  commit_marks_.overlay_flow_dirty = true;
  commit_marks_.traversal_order_dirty = true;
  ElementNode& c = element_mut(child);
  if (c.kind == ElementKind::header_item && c.visible) work_.header_changed = true;
  if (c.view_inserted) {
    c.view_inserted = false;
    view_updates_.emplace_back(records::RemoveView{c.id});
    if (!commit_marks_.layout_animations.empty()) {
      commit_marks_.detached_children.push_back({c.id, element(c.parent).id});
    }
  }
  if (c.mounted) unmount_subtree(child);
  const std::uint32_t parent = c.parent;
  ElementNode& p = element_mut(parent);
  const bool parent_scrolls = viewports_.scroll.contains(parent);
  const bool deferred = !flags.keep_parent_list && flags.allow_deferred && !parent_scrolls &&
                        (p.children_stale || (p.children.size() > 32 && p.children.back() != child));
  if (!flags.keep_parent_list) {
    if (deferred) {
      if (!p.children_stale) {
        p.children_stale = true;
        stale_parents_.push_back(parent);
      }
    } else {
      std::optional<std::size_t> at = erase_from_both_ends(p.children, child);
      if (!at) qel_util::invariant_stop(kChildOfParent);
      if (*at == p.children.size()) {
        p.set_paint_split(std::min<std::uint32_t>(p.paint_split(), static_cast<std::uint32_t>(p.children.size())));
      } else if (*at < p.paint_split()) {
        p.set_paint_split(p.paint_split() - 1);
      }
      if (*at < p.placed_count) --p.placed_count;
      if (!default_stacking(c)) drop_stacked_child(node_extra_mut(p), child);
      clear_waiting_id(parent);
    }
  }
  note_scope_change(parent);
  tree_changed_ = true;
  if (parent_scrolls) tree::forget_child(viewports_, parent, child);
  if ((p.work_flags & kWorkInParentSet) != 0) {
    std::erase(work_.parent_set, parent);
    p.work_flags &= static_cast<std::uint8_t>(~kWorkInParentSet);
    queue_parent_work(parent, kWorkChildrenChanged);
  }
  carry_subtree_counts(parent, child, -1);
  c.parent = layout::kNoNode;
  const bool own_layer = c.kind == ElementKind::shader || c.outside_flow;
  if (c.subtree_marks() != 0) {
    if (own_layer) {
      if (std::find(work_.detached_layers.begin(), work_.detached_layers.end(), child) == work_.detached_layers.end()) {
        work_.detached_layers.push_back(child);
      }
    } else {
      tree::unregister_subtree(overlays_, *this, child);
    }
  } else if (c.inline_text && !overlays_.anchored.empty()) {
    work_.frame_requested = true;
  }
  if (work_.header_items != 0) {
    work_.header_flag = true;
    if (c.kind == ElementKind::header_item) work_.frame_requested = true;
  }
  if (node_extra_or_default(p).child_invalidation != 0) invalidate_node(child, dirty::kFrameNeeded);
  if (!deferred && p.scope && p.scope->handler != 0) queue_parent_work(parent, kWorkScopeChanged);
  if (work_.tracks_focus_scopes) note_focus_scope(child, parent);
  if (work_.records_parent_ids) work_.parent_ids.push_back(p.id);
  // Inline text flows into an ancestor's text and has no layout child of its
  // own in the parent: the text block is laid out again instead.
  if (c.inline_text) {
    mark_text_block_dirty(parent);
    return;
  }
  if (c.kind == ElementKind::input_accessory && !p.text_queued) {
    p.text_queued = true;
    dirty_text_blocks_.push_back(parent);
  }
  if (!c.layout) return;
  // A layer's hosting may have changed since it was inserted: whether its
  // layout node hangs in the parent's tells.
  bool in_flow = !keeps_layout_apart(c);
  if (p.layout && (in_flow || c.overlay_layer)) in_flow = layout_.node(*c.layout).parent == *p.layout;
  if (!flags.keep_parent_list && in_flow) {
    if (!p.layout) qel_util::invariant_stop(kBlockParentHasLayout);
    if (deferred) {
      layout_.detach_child_for_rebuild(*p.layout, *c.layout);
    } else {
      layout_.remove_child(*p.layout, *c.layout);
    }
  }
  layout_changed_ = true;
  const bool placement_pending = c.placement_pending;
  c.placement_pending = false;
  if (flags.refresh_layer && c.visible && !placement_pending && p.visible && !own_layer) {
    work_.visual_changes.emplace_back(kVisualLayerLeft, c.id);
    if (work_.tracks_layer_parents) work_.layer_parents.push_back(parent);
  }
}

void ElementTree::queue_parent_work(std::uint32_t parent, std::uint8_t flag) {
  ElementNode& p = element_mut(parent);
  const bool listed = (p.work_flags & (kWorkChildrenChanged | kWorkScopeChanged)) != 0;
  p.work_flags |= flag;
  if (!listed) work_.parent_work.push_back(parent);
}

void ElementTree::note_focus_scope(std::uint32_t child, std::uint32_t parent) {
  // The nearest run of ancestors with marker 1, and its topmost member.
  std::uint32_t a = parent;
  while (a != layout::kNoNode) {
    const ElementNode& n = element(a);
    if (n.scope && n.scope->marker == 1) break;
    a = n.parent;
  }
  if (a == layout::kNoNode) return;
  std::uint32_t top = a;
  for (std::uint32_t up = element(a).parent; up != layout::kNoNode; up = element(up).parent) {
    const ElementNode& n = element(up);
    if (!n.scope || n.scope->marker != 1) break;
    top = up;
  }
  work_.focus_list.emplace_back(child, top);
}

void ElementTree::detach_node_by_key(std::uint32_t key) {
  detach_node(key, {.keep_parent_list = false, .allow_deferred = true, .refresh_layer = true});
}

void ElementTree::detach_node_by_id(records::NodeId id) {
  std::optional<std::uint32_t> key = find(id);
  if (key && element(*key).parent != layout::kNoNode) detach_node_by_key(*key);
}

void ElementTree::queue_dependents(records::NodeId id, bool queue) {
  const auto it = work_.dependents.find(id);
  if (it == work_.dependents.end()) return;
  if (queue) {
    for (std::uint32_t k : it->second) {
      if (std::find(work_.dependent_work.begin(), work_.dependent_work.end(), k) == work_.dependent_work.end()) {
        work_.dependent_work.push_back(k);
      }
    }
  }
  work_.frame_requested = true;
}

records::NodeId ElementTree::header_scope_of(std::uint32_t key) const {
  if (work_.header_item_table.empty()) return records::kRootNode;
  for (std::uint32_t a = element(key).parent; a != layout::kNoNode; a = element(a).parent) {
    const ElementNode& n = element(a);
    if (n.kind == ElementKind::header_item && work_.header_item_table.contains(n.id)) return n.id;
  }
  return records::kRootNode;
}

records::NodeId ElementTree::note_scope_change(std::uint32_t key) {
  const ElementNode& n = element(key);
  if (n.kind != ElementKind::header_item) {
    if (n.id == records::kRootNode) work_.scope_changed = true;
    return n.id;
  }
  if (work_.header_item_table.contains(n.id)) {
    work_.scope_changed = true;
    return n.id;
  }
  const records::NodeId scope = header_scope_of(key);
  if (scope == n.id) work_.scope_changed = true;
  return scope;
}

RemovedElement ElementTree::remove_element(std::uint32_t key) {
  ++structure_generation_;
  RemovedElement result;
  if (element(key).parent != layout::kNoNode) detach_node(key, {.allow_deferred = true});
  if (tree::in_use(shared_)) {
    tree::forget_element(shared_, *this, key);
  }
  tree::forget_element(viewports_, *this, key);
  queue_dependents(element(key).id, false);
  if (key == root_) root_ = layout::kNoNode;
  if (element(key).view_created) view_updates_.emplace_back(records::ReleaseView{element(key).id});
  ElementNode removed = elements_.remove(key);
  ids_.remove(removed.id);
  forget_work(key, removed);
  if (!overlays_.records.empty() || !overlays_.layers.empty()) tree::unregister(overlays_, layout_, key);
  if (!overlays_.anchored.empty()) result.anchored_overlays = tree::forget_anchor(overlays_, removed.id);
  // The children stay alive without parent; a stale list may name some that
  // left or whose keys now belong to other elements.
  result.orphans = removed.children.to_vector();
  std::erase_if(result.orphans, [&](std::uint32_t c) {
    ElementNode* child = elements_.get_mut(c);
    if (!child || child->parent != key) return true;
    child->parent = layout::kNoNode;
    return false;
  });
  if (removed.layout) layout_.remove_node(*removed.layout);
  // The key may name another element next.
  clear_waiting_id(key);
  return result;
}

// The removed element leaves the work lists that name it; lists guarded by a
// flag are searched only when the flag says it is there.
void ElementTree::note_scroll_view(std::uint32_t key) {
  const auto at = std::lower_bound(scroll_views_.begin(), scroll_views_.end(), key);
  if (at == scroll_views_.end() || *at != key) scroll_views_.insert(at, key);
}

void ElementTree::forget_work(std::uint32_t key, const ElementNode& removed) {
  if (removed.node_kind == NodeKind::Scroll) {
    const auto at = std::lower_bound(scroll_views_.begin(), scroll_views_.end(), key);
    if (at != scroll_views_.end() && *at == key) scroll_views_.erase(at);
  }
  if (removed.kind == ElementKind::header_item) {
    --work_.header_items;
    work_.header_item_table.erase(removed.id);
  }
  if ((removed.work_flags & kWorkInParentSet) != 0) std::erase(work_.parent_set, key);
  if ((removed.work_flags & (kWorkChildrenChanged | kWorkScopeChanged)) != 0) std::erase(work_.parent_work, key);
  if (!work_.detached_layers.empty()) std::erase(work_.detached_layers, key);
  if (!work_.layer_parents.empty()) std::erase(work_.layer_parents, key);
  if (!work_.focus_list.empty()) {
    std::erase_if(work_.focus_list, [&](const auto& e) { return e.first == key || e.second == key; });
  }
  if (!work_.dependents.empty()) {
    std::erase(work_.dependent_work, key);
    for (auto it = work_.dependents.begin(); it != work_.dependents.end();) {
      std::erase(it->second, key);
      it = it->second.empty() ? work_.dependents.erase(it) : std::next(it);
    }
  }
}

std::optional<std::uint32_t> ElementTree::nearest_laid_out(std::uint32_t key) const {
  for (std::uint32_t k = key; k != layout::kNoNode;) {
    const ElementNode& n = element(k);
    if (n.layout) return k;
    k = n.parent;
  }
  return std::nullopt;
}

// The parent stays on the stale list: the drain skips a parent that is no
// longer stale, so a compaction costs no search of the list.
void ElementTree::compact_children(std::uint32_t key) {
  if (!element(key).children_stale) return;
  compact_listed(key);
}

void ElementTree::compact_listed(std::uint32_t key) {
  ElementNode& n = element_mut(key);
  n.children_stale = false;
  auto gone = [&](std::uint32_t c) {
    const ElementNode* child = elements_.get(c);
    return !child || child->parent != key;
  };
  n.children.erase_if(gone);
  n.placed_count = std::min<std::uint32_t>(n.placed_count, static_cast<std::uint32_t>(n.children.size()));
  // The normal-order length: the position of the last kept child that has
  // stacking data of its own and yet stacks in the normal order.
  n.set_paint_split(0);
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const ElementNode& child = element(n.children[i]);
    if (child.extra && default_stacking(child)) n.set_paint_split(static_cast<std::uint32_t>(i + 1));
  }
  if (n.extra) std::erase_if(n.extra->stacked_children, gone);
  if (n.layout) layout_.compact_children(*n.layout);
  clear_waiting_id(key);
}

// Each listed parent is popped before it is compacted, so the drain is one
// pass over the list; parents compacted since they were listed, and keys
// whose element is gone, are skipped.
void ElementTree::drain_stale_parents() {
  while (!stale_parents_.empty()) {
    const std::uint32_t k = stale_parents_.back();
    stale_parents_.pop_back();
    if (contains(k) && element(k).children_stale) compact_listed(k);
  }
}

std::uint32_t ElementTree::exact_height(std::uint32_t key) {
  // Post-order without recursion: a node is finished once all its children
  // are, its height then one more than the highest of theirs.
  struct Frame {
    std::uint32_t key;
    std::size_t next_child;
  };
  std::vector<Frame> stack{{key, 0}};
  element_mut(key).height = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const ElementNode& n = element(top.key);
    if (top.next_child < n.children.size()) {
      std::uint32_t c = n.children[top.next_child++];
      const ElementNode* child = elements_.get(c);
      // A stale list may still name a child that left.
      if (!child || child->parent != top.key) continue;
      element_mut(c).height = 0;
      stack.push_back({c, 0});
      continue;
    }
    std::uint32_t done = top.key;
    stack.pop_back();
    if (!stack.empty()) {
      ElementNode& parent = element_mut(stack.back().key);
      parent.height = std::max(parent.height, element(done).height + 1);
    }
  }
  return element(key).height;
}

bool ElementTree::is_displayed(std::uint32_t key) const {
  for (std::uint32_t k = key; k != layout::kNoNode; k = element(k).parent) {
    if (k == root_) return true;
  }
  return false;
}

void ElementTree::invalidate_node(std::uint32_t key, std::uint32_t bits) {
  ElementNode& n = element_mut(key);
  n.dirty |= bits;
  // A paint change is shown at once only for a node drawn moving with a
  // pacing ancestor, or, while something paces, for a node that animated
  // values drive or whose transform may be animated.
  if ((bits & dirty::kFrameNeeded) != 0) {
    if (n.paced) {
      frame_needed_ = true;
    } else if (!pacing_list_.empty()) {
      const style::ComputedStyle* s = n.computed_style.get();
      if (node_extra_or_default(n).animated || (s && s->transform_step_count() != 0)) frame_needed_ = true;
    }
  }
  if (!n.queued) {
    n.queued = true;
    dirty_nodes_.push_back(key);
  }
}

std::optional<std::uint32_t> ElementTree::text_block_of(std::uint32_t key) const {
  for (std::uint32_t k = key;;) {
    const ElementNode& n = element(k);
    if (n.inline_text && n.parent != layout::kNoNode) {
      k = n.parent;
      continue;
    }
    if (n.node_kind == NodeKind::Text) return k;
    return std::nullopt;
  }
}

void ElementTree::give_back_dirty_nodes(std::vector<std::uint32_t> storage) {
  if (!dirty_nodes_.empty()) return;
  storage.clear();
  dirty_nodes_ = std::move(storage);
}

void ElementTree::set_inline_in_text(std::uint32_t key, bool inline_piece) {
  if (element(key).inline_text == inline_piece) return;
  element_mut(key).inline_text = inline_piece;
  if (element(key).node_kind == NodeKind::Text) {
    if (!inline_piece) {
      mark_text_block_dirty(key);
    } else if (element(key).mounted) {
      ElementNode& n = element_mut(key);
      if (n.view_inserted) {
        n.view_inserted = false;
        view_updates_.emplace_back(records::RemoveView{n.id});
      }
      unmount_subtree(key);
    }
  }
  const ElementNode& n = element(key);
  if (n.parent != layout::kNoNode) mark_text_block_dirty(n.parent);
  if (n.overlay_descendants() != 0 || (n.overlay_roles & kRoleTouchAnchor) != 0) {
    overlays_.dirty_roots.push_back(key);
    if ((n.overlay_roles & kRoleTouchAnchor) != 0) overlays_.touch_anchors_stale = true;
  }
}

void ElementTree::mark_text_block_dirty(std::uint32_t key) {
  std::optional<std::uint32_t> block = text_block_of(key);
  if (!block) return;
  ElementNode& n = element_mut(*block);
  if (n.text_queued) return;
  n.text_queued = true;
  dirty_text_blocks_.push_back(*block);
}

// A removed element's key stays in a queue until the queue is taken (taking
// it out at once would cost a scan per removal); a key reused since then is
// queued again under the new element's flag, so each live element is
// handed out once.
std::vector<std::uint32_t> ElementTree::take_queue(std::vector<std::uint32_t>& queue, bool text_blocks) {
  std::vector<std::uint32_t> taken = std::exchange(queue, {});
  std::erase_if(taken, [&](std::uint32_t k) {
    ElementNode* n = elements_.get_mut(k);
    if (!n) return true;
    if (text_blocks) {
      if (!n->text_queued) return true;
      n->text_queued = false;
    } else {
      if (!n->queued) return true;
      n->queued = false;
    }
    return false;
  });
  return taken;
}

std::vector<std::uint32_t> ElementTree::take_dirty_nodes() { return take_queue(dirty_nodes_, false); }

std::vector<std::uint32_t> ElementTree::take_dirty_text_blocks() { return take_queue(dirty_text_blocks_, true); }

}  // namespace qel_core::tree
