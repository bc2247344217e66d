/*
 * Keeps the tree of layout nodes with their interned styles, cached layouts and results, and
 * decides how much must be laid out again after a change. An edit updates the links, the baseline
 * count and the boundary flags, then mark_dirty clears caches upwards as far as a relayout
 * boundary, which it queues. Results come back through set_layout, and equal blocks are shared
 * between nodes. Wrapper nodes are looked through when a child or an ancestor is asked for, so
 * becoming or ceasing to be one affects the flags below. A child list may be stale until
 * compact_children filters it.
 */
#include "qel_core/layout/layout_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "qel_util/panic.h"

namespace qel_core::layout {

using qel_layout::AvailableKind;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LengthKind;
using qel_layout::LayoutResult;
using qel_layout::LayoutStyle;
using qel_layout::Position;

namespace {

// Parent links are 32 bits wide and kNoNode stands for no parent, so a key has to lie below it; a
// larger one would be cut down to some other node's key.
std::uint32_t narrow_key(NodeKey key) {
  if (key >= kNoNode) qel_util::invariant_stop(kTooManyLayoutNodes);
  return static_cast<std::uint32_t>(key);
}

// Size test of the topmost node of a boundary walk: its sizes follow from
// its style and the available space of its last layout.
bool size_is_fixed_at_top(const LayoutStyle& s, const qel_layout::LayoutInputs& last) {
  bool wdef = last.available_width.kind == AvailableKind::definite;
  bool hdef = last.available_height.kind == AvailableKind::definite;
  // A width of 50% counts as fixed only if the last available width was definite, as there is no
  // container style here to resolve it against.
  auto size_ok = [](const Length& l, bool definite) {
    return l.kind == LengthKind::pixels || (l.kind == LengthKind::percent && definite);
  };
  auto limit_ok = [](const Length& l, bool definite) {
    return l.kind != LengthKind::percent || definite;
  };
  return size_ok(s.size.width, wdef) && size_ok(s.size.height, hdef) &&
         limit_ok(s.min_size.width, wdef) && limit_ok(s.max_size.width, wdef) &&
         limit_ok(s.min_size.height, hdef) && limit_ok(s.max_size.height, hdef);
}

}  // namespace

// One constant record serves all callers, so the reference stays valid after the box that returned
// it is gone.
const LastLayout& LastLayoutBox::empty() {
  static const LastLayout none{};
  return none;
}

// Finds a block for this input and output in order of cost: the node's own if it already matches,
// then a kept one, then the node's own rewritten, and a new allocation last. Rewriting needs a
// count of 1, since any other holder would see its layout change.
qel_util::Rc<StoredLastLayout> RecentLastLayouts::share(const qel_layout::LayoutInputs& inputs,
                                                        const qel_layout::LayoutOutput& output,
                                                        qel_util::Rc<StoredLastLayout> own) {
  auto equal = [&](const StoredLastLayout& block) {
    return block.value.inputs == inputs && block.value.output == output;
  };
  if (own && equal(*own)) return own;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    // Starts at the last hit and wraps round: with four blocks and the last hit at 2, the order is
    // 2, 3, 0, 1.
    const std::size_t at = (last_hit_ + i) % kept_.size();
    if (kept_[at] && equal(*kept_[at])) {
      last_hit_ = at;
      return kept_[at];
    }
  }
  // Held by this node alone (not kept here, not shared): written in place.
  if (own && own->rc_count() == 1) {
    own->value.inputs = inputs;
    own->value.output = output;
    return own;
  }
  qel_util::Rc<StoredLastLayout> made(new StoredLastLayout(LastLayout{inputs, output}));
  // Kept blocks are replaced in turn. The one pushed out lives on for as long as a node holds it.
  kept_[next_] = made;
  next_ = (next_ + 1) % kept_.size();
  return made;
}

namespace {

static_assert(sizeof(BoxExtentsValue) == 19 * sizeof(float),
              "extents are compared by their bytes: the record has no padding");

// Eight bytes at a time, read in place (the last word overlapping the one
// before it), in one branch-free run: a start stores one result a box, each
// compared with a kept block, and a library call a compare cost more than
// the compare.
bool same_bits(const BoxExtentsValue& a, const BoxExtentsValue& b) {
  constexpr std::size_t kBytes = sizeof(BoxExtentsValue);
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  auto word = [](const unsigned char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof(w));
    return w;
  };
  std::uint64_t differ = word(x + kBytes - 8) ^ word(y + kBytes - 8);
  // The record is 76 bytes: the loop reads words at 0, 8 and so on up to 64, which covers bytes 0
  // to 71, and the word at 68 read above covers the last four.
  for (std::size_t at = 0; at + 8 <= kBytes; at += 8) differ |= word(x + at) ^ word(y + at);
  return differ == 0;
}

// The all-zero extents with the content at the node's size: no block.
const BoxExtentsValue kNoExtents{};

// The fields a result and an extents block have alike, either way.
template <class From, class To>
void copy_edges(const From& from, To& to) {
  to.scrollbar_size = from.scrollbar_size;
  to.border = from.border;
  to.padding = from.padding;
  to.margin = from.margin;
  to.reserved[0] = from.reserved[0];
  to.reserved[1] = from.reserved[1];
}

}  // namespace

// Returns null for the all-zero extents, so that plain boxes cost no block; result and
// holds_result read a null pointer as those same extents. The blocks handed out are shared and
// must not be written.
qel_util::Rc<const BoxExtents> RecentBoxExtents::share(const BoxExtentsValue& value) {
  // The block found last first: the boxes of a row of one style find it
  // there one after another. No kept block holds the all-zero extents.
  if (kept_[last_hit_] && same_bits(kept_[last_hit_]->value, value)) return kept_[last_hit_];
  if (same_bits(value, kNoExtents)) return nullptr;
  // Starts at 1 because the block at last_hit_ was compared above.
  for (std::size_t i = 1; i < kept_.size(); ++i) {
    const std::size_t at = (last_hit_ + i) % kept_.size();
    if (kept_[at] && same_bits(kept_[at]->value, value)) {
      last_hit_ = at;
      return kept_[at];
    }
  }
  qel_util::Rc<const BoxExtents> made(new BoxExtents(value));
  kept_[next_] = made;
  next_ = (next_ + 1) % kept_.size();
  return made;
}

// Puts together the full result from the compact form that store_layout wrote. Without an extents
// block the edge fields keep their defaults and the content is as large as the box.
LayoutResult LayoutNode::result() const {
  LayoutResult r;
  r.order = layout.order;
  r.x = layout.x;
  r.y = layout.y;
  r.size = layout.size;
  r.content_size = layout.size;
  if (extents) {
    const BoxExtentsValue& e = extents->value;
    copy_edges(e, r);
    // The content size is stored only where it differs from the box's own size.
    if (e.content_is_size == 0) r.content_size = e.content_size;
  }
  return r;
}

// Answers whether storing r would change anything, without building a result. It has to read a
// null block and content_is_size the way result does, or store_layout would skip a write that is
// needed.
bool LayoutNode::holds_result(const LayoutResult& r) const {
  if (layout.order != r.order || layout.x != r.x || layout.y != r.y || !(layout.size == r.size)) return false;
  const BoxExtentsValue& e = extents ? extents->value : kNoExtents;
  const qel_layout::AxisPair<float>& content = e.content_is_size != 0 ? layout.size : e.content_size;
  return r.content_size == content && r.scrollbar_size == e.scrollbar_size && r.border == e.border &&
         r.padding == e.padding && r.margin == e.margin && r.reserved[0] == e.reserved[0] &&
         r.reserved[1] == e.reserved[1];
}

// Clearing the measure of a node without an extra block returns early, so plain nodes do not get
// one just to hold a null.
void LayoutNode::set_measure(std::unique_ptr<MeasureContext> measure) {
  if (!measure && !extra) return;
  extra_mut().measure = std::move(measure);
}

// As with the measure, having no extra block already stands for having no owning list.
void LayoutNode::set_owning_list(std::uint32_t list) {
  if (list == kNoNode && !extra) return;
  extra_mut().owning_list = list;
}

// Members are initialised in the order of their declaration, so style_cache_ has to be declared
// before default_style_, and that before the two values computed from it.
LayoutTree::LayoutTree()
    : default_style_(style_cache_.intern(LayoutStyleRecord{default_layout_style()})),
      default_flags_(style_relative_flags(default_style_->layout)),
      default_asks_baseline_(asks_baseline(default_style_->layout)) {}

// A wrapper has exactly one child and the default style record. Adding a second child, removing
// the only one or setting another style therefore ends the state without any call that says so,
// which is why the editing methods test for it before or after the change.
bool LayoutTree::is_wrapper(const LayoutNode& n) const {
  return n.wrapper_kind && n.default_style == 1 && n.blocks_pass_through == 0 &&
         n.children.size() == 1;
}

bool LayoutTree::is_pass_through(NodeKey key) const { return is_wrapper(node(key)); }

// Adds the node to the counters that remove_node and set_style keep up: baseline_count_ is the
// number of live nodes whose style asks for baseline alignment, and while it is zero the flag
// updates are skipped.
NodeKey LayoutTree::new_node(const LayoutStyleRecord& style, std::unique_ptr<MeasureContext> measure,
                             std::optional<NodeKey> first_child) {
  if (asks_baseline(style.layout)) ++baseline_count_;
  if (displays_none(style.layout)) ++display_generation_;
  SharedLayoutStyle interned = intern(style);
  const NodeKey key = nodes_.emplace();
  LayoutNode& n = nodes_.at_mut(key);
  n.style = std::move(interned);
  RelativeFlags flags = style_relative_flags(style.layout);
  n.width_relative = flags.width_relative;
  n.height_relative = flags.height_relative;
  n.default_style = n.style == default_style_ ? 1 : 0;
  n.set_measure(std::move(measure));
  return adopt_first_child(key, first_child);
}

// Gives the same node as new_node with the default style, but takes the record and the flags
// worked out in the constructor. The baseline count still has to include it, as remove_node
// subtracts by style.
NodeKey LayoutTree::new_default_node() {
  if (default_asks_baseline_) ++baseline_count_;
  // Made in its slot rather than aside and moved in (a node is a few
  // hundred bytes).
  const NodeKey key = nodes_.emplace();
  LayoutNode& n = nodes_.at_mut(key);
  n.style = default_style_;
  n.width_relative = default_flags_.width_relative;
  n.height_relative = default_flags_.height_relative;
  n.default_style = 1;
  return adopt_first_child(key, std::nullopt);
}

NodeKey LayoutTree::adopt_first_child(NodeKey key, std::optional<NodeKey> first_child) {
  // Checked even without a child, so that a key too large for a parent link stops here rather than
  // at the first insertion.
  std::uint32_t narrow = narrow_key(key);
  if (first_child) {
    node_mut(key).children.push_back(*first_child);
    node_mut(*first_child).parent = narrow;
    if (baseline_count_ != 0) refresh_children_flags(key);
  }
  return key;
}

// Five children are tried in the order 0, 4, 1, 3, 2. The first match is erased and the order of
// the others kept; a missing child changes nothing.
void LayoutTree::remove_from_children(ChildKeys& children, NodeKey child) {
  // Compare from both ends at once: removals are usually of the first or the
  // last child.
  std::size_t lo = 0, hi = children.size();
  while (lo < hi) {
    if (children[lo] == child) {
      children.erase(children.begin() + lo);
      return;
    }
    --hi;
    if (children[hi] == child) {
      children.erase(children.begin() + hi);
      return;
    }
    ++lo;
  }
}

// Takes the node out of the tree but leaves its children alive as detached nodes.
void LayoutTree::remove_node(NodeKey key) {
  LayoutNode& n = node_mut(key);
  if (n.style && displays_none(n.style->layout)) ++display_generation_;
  if (n.parent != kNoNode) {
    NodeKey parent = n.parent;
    LayoutNode& p = node_mut(parent);
    // A stale list is left alone: compact_children later drops the key because its node is gone or
    // names another parent.
    if (!p.children_stale) {
      remove_from_children(p.children, key);
      if (baseline_count_ != 0 && is_wrapper(p)) refresh_children_flags(parent);
      mark_dirty(parent);
    }
  }
  // A key left in the queue would name a removed node, or a new one if the key were used again.
  if (node(key).queued) {
    auto it = std::find(relayout_roots_.begin(), relayout_roots_.end(), key);
    if (it != relayout_roots_.end()) relayout_roots_.erase(it);
  }
  LayoutNode removed = nodes_.remove(key);
  if (asks_baseline(removed.style->layout)) --baseline_count_;
  for (NodeKey child : removed.children) {
    LayoutNode* c = nodes_.get_mut(child);
    // A child that already names another parent, or is gone, is not this node's to detach.
    if (!c || c->parent != key) continue;
    c->parent = kNoNode;
    // A detached node has no ancestor to withhold the flag, so it needs an update only if the flag
    // is down, or if it is a wrapper whose descendants look through it to the parent it has just
    // lost.
    if (!c->boundary_eligible || (baseline_count_ != 0 && is_wrapper(*c)))
      update_boundary_flag(child);
  }
}

void LayoutTree::append_child(NodeKey parent, NodeKey child) {
  // Filter a stale list first, so that a reused key of a node that left the
  // list cannot be kept twice by the next rebuild.
  if (node(parent).children_stale) compact_children(parent);
  insert_child(parent, node(parent).children.size(), child);
}

// The index counts positions after the stale entries are dropped, which is why append_child
// compacts before it reads the size.
void LayoutTree::insert_child(NodeKey parent, std::size_t index, NodeKey child) {
  if (node(parent).children_stale) compact_children(parent);
  // Read before the insertion: a wrapper that gets a second child stops being one, and its first
  // child's nearest real ancestor changes with it.
  bool parent_was_wrapper = baseline_count_ != 0 && is_wrapper(node(parent));
  std::uint32_t narrow = narrow_key(parent);
  node_mut(child).parent = narrow;
  ChildKeys& children = node_mut(parent).children;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
  if (baseline_count_ != 0) {
    if (parent_was_wrapper) {
      refresh_children_flags(parent);
    } else {
      update_boundary_flag(child);
      // A parent that had no child may have become a wrapper now, so the new child's flag is
      // worked out again through it.
      if (is_wrapper(node(parent))) refresh_children_flags(parent);
    }
  }
  mark_dirty(parent);
  // The walk from the parent marks the parent and its ancestors, not the new child.
  node_mut(child).changed = true;
}

void LayoutTree::remove_child(NodeKey parent, NodeKey child) {
  // The next filter will drop the child anyway, so clearing its link is enough.
  if (node(parent).children_stale) {
    detach_child_for_rebuild(parent, child);
    return;
  }
  remove_from_children(node_mut(parent).children, child);
  LayoutNode& c = node_mut(child);
  c.parent = kNoNode;
  if (!c.boundary_eligible || (baseline_count_ != 0 && is_wrapper(c))) update_boundary_flag(child);
  if (baseline_count_ != 0 && is_wrapper(node(parent))) refresh_children_flags(parent);
  mark_dirty(parent);
}

// Clears the child's link but leaves its key in the list, so that detaching many children costs
// one filter instead of a search and shift for each. The first call marks the parent stale and
// dirty; later ones return early.
void LayoutTree::detach_child_for_rebuild(NodeKey parent, NodeKey child) {
  LayoutNode& c = node_mut(child);
  c.parent = kNoNode;
  if (!c.boundary_eligible || (baseline_count_ != 0 && is_wrapper(c))) update_boundary_flag(child);
  LayoutNode& p = node_mut(parent);
  if (p.children_stale) return;
  p.children_stale = true;
  mark_dirty(parent);
}

void LayoutTree::compact_children(NodeKey key) {
  LayoutNode& n = node_mut(key);
  if (!n.children_stale) return;
  // Lowered before the flags are refreshed, because refresh_children_flags calls back here while
  // the list is stale and the two would never end.
  n.children_stale = false;
  narrow_key(key);
  // The parent link decides who stays, so a child detached and attached again before the filter is
  // kept.
  n.children.erase_if([&](NodeKey c) {
    const LayoutNode* child = nodes_.get(c);
    return !child || child->parent != key;
  });
  if (baseline_count_ != 0 && is_wrapper(n)) refresh_children_flags(key);
  mark_dirty(key);
}

void LayoutTree::set_style(NodeKey key, const LayoutStyleRecord& style) { set_style(key, intern(style)); }

void LayoutTree::set_style(NodeKey key, SharedLayoutStyle interned) {
  LayoutNode& n = node_mut(key);
  // Read while the node still holds the old style; the counters below work from the difference.
  bool was_baseline = asks_baseline(n.style->layout);
  if (displays_none(n.style->layout) != displays_none(interned->layout)) ++display_generation_;
  n.style = std::move(interned);
  n.default_style = n.style == default_style_ ? 1 : 0;
  const LayoutStyleRecord& style = *n.style;
  RelativeFlags flags = style_relative_flags(style.layout);
  n.width_relative = flags.width_relative;
  n.height_relative = flags.height_relative;
  bool now_baseline = asks_baseline(style.layout);
  if (now_baseline && !was_baseline) ++baseline_count_;
  if (was_baseline && !now_baseline) --baseline_count_;
  // The second condition covers the last baseline style going away: the count is then already
  // zero, yet flags that style had lowered must be raised again.
  if (baseline_count_ != 0 || was_baseline) {
    update_boundary_flag(key);
    refresh_children_flags(key);
  }
  // The node's walk goes on through its parent's unless the node is a
  // relayout boundary, where it stops: only then is the parent's walked
  // apart (first, as the boundary it reaches is laid out before the node).
  if (n.parent != kNoNode && is_relayout_boundary(key)) mark_dirty(n.parent);
  mark_dirty(key);
}

// Returns false and marks nothing dirty if the style is unchanged. Different pointers are not
// enough to tell, since an equal record can be made anew after the cache has dropped the first.
bool LayoutTree::store_style(NodeKey key, SharedLayoutStyle interned) {
  const LayoutNode& n = node(key);
  const SharedLayoutStyle& held = n.style;
  if (held.get() == interned.get()) return false;
  // The intern answers every record equal to the default with the default
  // record, so another interned record differs from a default node's.
  if (!n.default_style && *held == *interned) return false;
  set_style(key, std::move(interned));
  return true;
}

void LayoutTree::set_pass_through(NodeKey key, bool wrapper_kind, bool blocks_pass_through) {
  LayoutNode& n = node_mut(key);
  n.wrapper_kind = wrapper_kind;
  n.blocks_pass_through = blocks_pass_through ? 1 : 0;
  if (n.parent != kNoNode) mark_dirty(n.parent);
  mark_dirty(key);
}

void LayoutTree::clear_cache(NodeKey key) { node_mut(key).cache.clear(); }

void LayoutTree::set_own_box(NodeKey key, bool flag) {
  LayoutNode& n = node_mut(key);
  if (n.own_box == flag) return;
  n.own_box = flag;
  // Cleared here because the walk below starts at the parent and does not touch this node's cache.
  n.cache.clear();
  if (baseline_count_ != 0) refresh_children_flags(key);
  if (node(key).parent != kNoNode) mark_dirty(node(key).parent);
}

// Gives the node a fixed size through a measure record, so a leaf without content can take part in
// layout; an empty optional takes the measure away. Either way the node is marked dirty.
void LayoutTree::set_leaf_size(NodeKey key, std::optional<std::pair<float, float>> size) {
  LayoutNode& n = node_mut(key);
  if (size) {
    auto measure = std::make_unique<MeasureContext>();
    measure->kind = kFixedSizeMeasure;
    measure->record = std::make_unique<FixedSize>(size->first, size->second);
    n.set_measure(std::move(measure));
  } else {
    n.set_measure(nullptr);
  }
  mark_dirty(key);
}

// Makes two walks. The first marks the node and all its ancestors as changed; the second clears
// caches up to the nearest relayout boundary and queues that. If b under boundary a under the root
// is marked, the caches of b and a are cleared and a is queued, while the root keeps its cache. A
// walk that meets no boundary ends at the topmost node and queues nothing.
void LayoutTree::mark_dirty(NodeKey key) {
  mark_path_dirty(key);
  for (NodeKey k = key;;) {
    LayoutNode& n = node_mut(k);
    n.cache.clear();
    if (is_relayout_boundary(k)) {
      // The flag keeps a boundary from entering the queue twice, however many nodes below it
      // change.
      if (!n.queued) {
        n.queued = true;
        relayout_roots_.push_back(k);
      }
      return;
    }
    if (n.parent == kNoNode) return;
    k = n.parent;
  }
}

namespace {

// The key as a parent link.
std::uint32_t parent_link(NodeKey key) {
  if (key >= kNoNode) qel_util::invariant_stop(kLayoutKeyTooLarge);
  return static_cast<std::uint32_t>(key);
}

}  // namespace

void LayoutTree::replace_child_at(NodeKey parent, std::size_t index, NodeKey old_child, NodeKey new_child) {
  const bool special = baseline_count_ != 0;
  const bool was_pass_through = special && is_wrapper(node(parent));
  // The old link is cleared before the new one is set, so replacing a node with itself leaves it
  // attached.
  node_mut(old_child).parent = kNoNode;
  const std::uint32_t link = parent_link(parent);
  node_mut(new_child).parent = link;
  ChildKeys& list = node_mut(parent).children;
  if (index >= list.size()) qel_util::invariant_stop(kChildIndexOutOfBounds);
  list[index] = new_child;
  // A detached node has no ancestor to defer to, so this sets its flag.
  if (!node(old_child).boundary_eligible || (special && is_wrapper(node(old_child)))) update_boundary_flag(old_child);
  if (special) {
    if (was_pass_through || is_wrapper(node(parent))) {
      refresh_children_flags(parent);
    } else {
      update_boundary_flag(new_child);
    }
  }
  mark_dirty(parent);
  // Marks the new child as changed but keeps its cache, so layouts it already has can be used
  // again under the new parent.
  mark_path_dirty(new_child);
}

// The keys are the complete new list, in order, so a pending filter is dropped along with the old
// list.
void LayoutTree::set_children(NodeKey parent, std::span<const NodeKey> keys) {
  for (NodeKey child : keys) node_mut(child).parent = parent_link(parent);
  LayoutNode& p = node_mut(parent);
  p.children_stale = false;
  p.children.assign(keys);
  if (baseline_count_ != 0) refresh_children_flags(parent);
  mark_dirty(parent);
}

void LayoutTree::mark_path_dirty(NodeKey key) {
  for (NodeKey k = key;;) {
    LayoutNode& n = node_mut(k);
    n.changed = true;
    if (n.parent == kNoNode) return;
    k = n.parent;
  }
}

// Gives the parent as layout sees it. The result is empty for a topmost node and for one with
// nothing but wrappers above it.
std::optional<NodeKey> LayoutTree::nearest_real_ancestor(NodeKey key) const {
  std::uint32_t p = node(key).parent;
  while (p != kNoNode) {
    const LayoutNode& a = node(p);
    if (!is_wrapper(a)) return p;
    p = a.parent;
  }
  return std::nullopt;
}

// An absolute node takes its nearest ancestor that is not static, a fixed one the topmost node,
// and any other its parent. An absolute node without such an ancestor also ends at the topmost
// node.
std::optional<NodeKey> LayoutTree::containing_block(NodeKey key) const {
  const LayoutNode& n = node(key);
  if (n.parent == kNoNode) return std::nullopt;
  Position position = n.style->layout.position;
  if (position != Position::absolute && position != Position::fixed) return n.parent;
  NodeKey k = n.parent;
  for (;;) {
    const LayoutNode& a = node(k);
    if (position == Position::absolute && a.style->layout.position != Position::static_) return k;
    if (a.parent == kNoNode) return k;
    k = a.parent;
  }
}

// True when nothing inside the node can change its size, so that a relayout may start here. The
// walk climbs for as long as a size depends on the container: an item 50% wide asks the same of
// its container, and if that is a flex item of fixed pixel size, the answer is yes. Every doubtful
// case answers no, which costs a larger relayout but not a wrong one.
bool LayoutTree::is_relayout_boundary(NodeKey key) const {
  if (terminal_) return false;
  const LayoutNode& n = node(key);
  if (!n.has_last_layout || !n.boundary_eligible || is_wrapper(n)) return false;
  if (!nearest_real_ancestor(key)) return false;
  NodeKey c = key;
  // The bound limits the cost of a call, which mark_dirty makes for each node it passes; a deeper
  // chain simply counts as no boundary.
  for (int step = 0; step < 64; ++step) {
    const LayoutNode& cn = node(c);
    const LayoutStyle& s = cn.style->layout;
    if (!cn.has_last_layout || s.display == Display::none || s.aspect_ratio) return false;
    std::optional<NodeKey> a = nearest_real_ancestor(c);
    // The last layout's inputs stand in for the container that a topmost node lacks.
    if (!a) return size_is_fixed_at_top(s, cn.last_layout->inputs);
    if (s.is_absolutely_positioned()) return absolute_size_is_definite(s);
    if (s.position != Position::relative) return false;
    const LayoutStyle& as = node(*a).style->layout;
    if (as.display != Display::flex) return false;
    if (flex_item_size_is_fixed(s, as, FixedSizeMode::strict)) return true;
    // Fixed relative to the container, so the question moves up to the container itself.
    if (!flex_item_size_is_fixed(s, as, FixedSizeMode::relative)) return false;
    c = *a;
  }
  return false;
}

// Works out whether the node may be a boundary, then carries a change down: a new value goes on to
// the children, and theirs to their own. The ancestor's flag is read as it stands, so flags have
// to be brought up to date from the top down. With no baseline style in the tree every node is
// eligible.
void LayoutTree::update_boundary_flag(NodeKey key) {
  bool value = true;
  if (baseline_count_ != 0) {
    std::optional<NodeKey> a = nearest_real_ancestor(key);
    const LayoutStyle& s = node(key).style->layout;
    if (a && !s.is_absolutely_positioned() && s.display != Display::none) {
      const LayoutNode& an = node(*a);
      const LayoutStyle& as = an.style->layout;
      qel_layout::AlignItems align = s.align_self.value_or(as.align_items);
      // A baseline-aligned item of a row flex container or of a grid (in
      // either axis) is placed by its content's baseline, so its size alone
      // does not fix its position.
      bool row_flex = as.display == Display::flex &&
                      (as.flex_direction == FlexDirection::row ||
                       as.flex_direction == FlexDirection::row_reverse);
      bool grid_baseline = as.display == Display::grid &&
                           (align == qel_layout::AlignItems::baseline ||
                            s.justify_self.value_or(as.justify_items) == qel_layout::AlignItems::baseline);
      if ((row_flex && align == qel_layout::AlignItems::baseline) || grid_baseline) {
        value = false;
      } else {
        // Below a baseline-aligned item the flag stays down for all descendants until an ancestor
        // with resets_boundary raises it, or a node leaves the flow by being absolute or not
        // displayed.
        value = an.style->resets_boundary ? true : an.boundary_eligible;
      }
    }
  }
  LayoutNode& n = node_mut(key);
  bool old = n.boundary_eligible;
  n.boundary_eligible = value;
  if (old == value) {
    // A wrapper's children take their value from the real ancestor above it, so theirs can change
    // even where the wrapper's own does not.
    if (is_wrapper(n)) refresh_children_flags(key);
  } else {
    if (!value) n.cache.clear();
    refresh_children_flags(key);
  }
}

void LayoutTree::refresh_children_flags(NodeKey key) {
  // Entries that no longer belong to this node are dropped first, or their flags would be worked
  // out as if they did.
  if (node(key).children_stale) compact_children(key);
  // Children keys are read by index: an update below may not reallocate this
  // list, but keep the access valid either way.
  for (std::size_t i = 0; i < node(key).children.size(); ++i)
    update_boundary_flag(node(key).children[i]);
}

std::size_t LayoutTree::child_count(NodeKey key) const { return node(key).children.size(); }

NodeKey LayoutTree::child_at(NodeKey key, std::size_t index) const {
  const LayoutStyle* style = nullptr;
  return child_and_style_at(key, index, style);
}

// The index counts the node's own children, but the answer can lie deeper, as wrappers on the way
// are passed through. Layout therefore sees the wrapped node as a direct child, and its style
// comes back with the key to save a second lookup.
NodeKey LayoutTree::child_and_style_at(NodeKey key, std::size_t index, const LayoutStyle*& style) const {
  const LayoutNode& n = node(key);
  if (index >= n.children.size()) qel_util::invariant_stop(kChildIndexOutOfBounds);
  NodeKey k = n.children[index];
  const LayoutNode* c = &node(k);
  while (is_wrapper(*c)) {
    // A wrapper has exactly one child, so index 0 exists; the walk ends at the latest at a leaf,
    // which is no wrapper.
    k = c->children[0];
    c = &node(k);
  }
  style = &c->style->layout;
  return k;
}

const LayoutStyle& LayoutTree::style_of(NodeKey key) const { return node(key).style->layout; }

// Undoes the step through wrappers that child_and_style_at made: the layout is computed for the
// wrapped node but has to be spread over the chain above it. For a node at (10, 5) of size 40 by
// 20 under one wrapper, the node is stored at (0, 0) with its size and edges, and the wrapper at
// (10, 5) with the size alone. Adding up the positions from the top then counts the offset once.
void LayoutTree::set_layout(NodeKey key, const LayoutResult& result) {
  // Most nodes sit under a parent that is no wrapper: stored as they are.
  if (const std::uint32_t p = node(key).parent; p == kNoNode || !is_wrapper(node(p))) {
    store_layout(key, result);
    return;
  }
  LayoutResult r = result;
  NodeKey k = key;
  for (;;) {
    std::uint32_t p = node(k).parent;
    if (p == kNoNode || !is_wrapper(node(p))) break;
    LayoutResult at_origin = r;
    at_origin.x = 0;
    at_origin.y = 0;
    store_layout(k, at_origin);
    // Order, position and size are passed up; borders, padding and the other edges stay with the
    // wrapped node, or they would apply twice.
    LayoutResult share;
    share.order = r.order;
    share.x = r.x;
    share.y = r.y;
    share.size = r.size;
    r = share;
    k = p;
  }
  store_layout(k, r);
}

// Splits the result into the part held in the node and the extents block, which may be shared with
// other nodes.
void LayoutTree::store_layout(NodeKey key, const LayoutResult& result) {
  LayoutNode& n = node_mut(key);
  // An unchanged result leaves the changed marks alone, so nodes laid out again to the same result
  // do not look changed.
  if (n.holds_result(result)) return;
  n.layout = {result.order, result.x, result.y, result.size};
  BoxExtentsValue extents;
  copy_edges(result, extents);
  // Compared by bits, so that a content size of -0 or NaN is kept as given.
  if (std::bit_cast<std::uint64_t>(result.content_size) != std::bit_cast<std::uint64_t>(result.size)) {
    extents.content_size = result.content_size;
    extents.content_is_size = 0;
  }
  n.extents = recent_extents_.share(extents);
  // The ancestors are marked too, so that a reader coming from the top can find the node by
  // following changed marks.
  for (LayoutNode* m = &n;;) {
    m->changed = true;
    if (m->parent == kNoNode) break;
    m = &node_mut(m->parent);
  }
}

// Switches terminal mode on with settings and off without. In terminal mode is_relayout_boundary
// answers no for every node, so dirty walks run up to the topmost node.
void LayoutTree::set_terminal(std::optional<layout::terminal::TerminalSettings> settings) {
  if (settings == terminal_) return;
  terminal_ = settings;
  // Queued roots were chosen under the other mode's boundary rule.
  for (NodeKey k : relayout_roots_) {
    // The flag has to go down with the queue, or mark_dirty would take the node for queued and
    // never add it again. A key whose node is gone is skipped.
    if (LayoutNode* n = nodes_.get_mut(k)) n->queued = false;
  }
  relayout_roots_.clear();
}

// Drops the layouts but keeps the tree, styles and results. Since all nodes are visited, no walk
// to the ancestors is needed.
void LayoutTree::clear_all_layouts() {
  nodes_.for_each_mut([](std::uint64_t, LayoutNode& n) {
    n.cache.clear();
    n.forget_last_layout();
    n.changed = true;
  });
}

void LayoutTree::clear_layouts(NodeKey root) {
  // An explicit stack keeps a deep tree from using up the call stack.
  std::vector<NodeKey> stack{root};
  while (!stack.empty()) {
    const NodeKey k = stack.back();
    stack.pop_back();
    LayoutNode& n = node_mut(k);
    n.cache.clear();
    n.forget_last_layout();
    n.changed = true;
    // A stale list may still name nodes that left (or were removed): only
    // the children that still name this node as parent are walked.
    for (NodeKey c : n.children) {
      const LayoutNode* child = nodes_.get(c);
      if (child && child->parent == narrow_key(k)) stack.push_back(c);
    }
  }
}

// Returns true if the hints changed, whether or not the change called for a new layout.
bool LayoutTree::set_terminal_hints(NodeKey key, const layout::terminal::TerminalHints& hints) {
  LayoutNode& n = node_mut(key);
  if (n.terminal_hints == hints) return false;
  n.terminal_hints.assign(hints, recent_hints_);
  return terminal_hints_changed(key);
}

bool LayoutTree::set_terminal_hints(NodeKey key, const layout::terminal::TerminalHintsBox& hints) {
  LayoutNode& n = node_mut(key);
  // The test for the same block comes first, as it spares comparing the hints by value.
  if (n.terminal_hints.same_block(hints) || n.terminal_hints == hints.get()) return false;
  n.terminal_hints = hints;
  return terminal_hints_changed(key);
}

bool LayoutTree::terminal_hints_changed(NodeKey key) {
  // Outside terminal mode no layout reads the hints.
  if (!terminal_) return true;
  const std::uint32_t parent = node(key).parent;
  mark_dirty(parent == kNoNode ? key : NodeKey{parent});
  // With no boundaries in terminal mode, this clears the caches from the node up to the topmost
  // one.
  mark_dirty(key);
  return true;
}

// A default placement does not create a block, so nodes outside terminal layouts stay small. Once
// a block exists it is written in place, also when the placement returns to the default. Nothing
// is marked dirty or changed here.
void LayoutTree::set_terminal_placement(NodeKey key, const layout::terminal::TerminalPlacement& placement) {
  LayoutNode& n = node_mut(key);
  if (n.extra && n.extra->terminal_placement) {
    if (*n.extra->terminal_placement != placement) *n.extra->terminal_placement = placement;
  } else if (placement != layout::terminal::TerminalPlacement{}) {
    n.extra_mut().terminal_placement = std::make_unique<layout::terminal::TerminalPlacement>(placement);
  }
}

}  // namespace qel_core::layout
