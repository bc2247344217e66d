/*
 * Applies a batch of row patches to one flow: each patch's builders become fresh rows through
 * place_rows, and these take the place of the row that carries the patch's placeholder key. The
 * flow's entry is moved out of state.flows for the whole batch and put back at the end, so lookups
 * by its id find nothing in between. A patch first tries a one-for-one swap in the element tree.
 * If that is refused, the new nodes go in while the old ones still mark the place, or, for a flow
 * inside a fill, the fill is handed over once after the loop. Anchors that named the old node are
 * moved on both paths, and the old row is disposed of last.
 */
#include "qel_core/components/rows/row_update.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "qel_core/commands/tree_error.h"
#include "qel_core/tree/child_order.h"
#include "qel_core/components/flow/children_update.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/flow/reorder.h"
#include "qel_core/components/instances/root_mount.h"
#include "qel_core/components/rows/row_walks.h"
#include "qel_core/components/rows/teardown.h"

namespace qel_core::components::inline rows {

namespace {

constexpr char kIndexedKeyFirst = '\x01';
constexpr char kIndexedKeyLast = 'p';

// Only keys that begin with \x01 and end in 'p' count: "\x01" "3p" is indexed, while "\x01" "3.0"
// and "plain" are not. A row with any other key can be found only through its hint.
bool indexed_key(const RowKey& key) {
  const std::string_view k = key.view();
  return key.present() && !k.empty() && k.front() == kIndexedKeyFirst && k.back() == kIndexedKeyLast;
}

RowKeyIndex& key_index_of(FlowEntry& entry) {
  // Built on the first lookup whose hint misses, so a batch with exact hints never pays for this
  // scan of the rows.
  if (!entry.key_index) {
    entry.key_index = std::make_unique<RowKeyIndex>();
    for (size_t i = 0; i < entry.rows.size(); ++i) {
      const RowKey& key = entry.rows[i].key;
      if (!indexed_key(key)) continue;
      entry.key_index->held.push_back(key);
      // try_emplace keeps the first entry, so of two rows with the same key the earlier one is
      // indexed.
      entry.key_index->rows.try_emplace(entry.key_index->held.back().view(), i);
    }
  }
  return *entry.key_index;
}

// The row's index: its hint when the row there carries the key, else the
// key index's entry when that still names a row with the key.
std::optional<size_t> find_row(FlowEntry& entry, const RowKey& key, uint64_t hint) {
  // The hint is compared by key and not just by range, because rows may have moved since the patch
  // was made.
  if (hint < entry.rows.size() && row_key_eq(entry.rows[hint].key, key)) return hint;
  RowKeyIndex& index = key_index_of(entry);
  auto it = index.rows.find(key.view());
  // An indexed position is checked for range and key again before use, so an entry that no longer
  // fits gives "not found" and not a wrong row.
  if (it == index.rows.end() || it->second >= entry.rows.size()) return std::nullopt;
  if (!row_key_eq(entry.rows[it->second].key, key)) return std::nullopt;
  return it->second;
}

// Called when one row replaces one row: no other row moves, so the other indexed positions stay
// right and only the replaced key has to go.
void forget_key(FlowEntry& entry, const RowKey& key) {
  if (entry.key_index && key.present()) entry.key_index->rows.erase(key.view());
}

// What the rows from `from` on give first as the place to insert before;
// else the flow's own anchor.
Anchor anchor_from(ComponentState& state, const FlowEntry& entry, size_t from, const ComponentInstance* instance) {
  for (size_t j = from; j < entry.rows.size(); ++j) {
    // A nested flow is returned as it is, even when it has no nodes now. resolve_anchor later
    // steps through an empty flow to that flow's own anchor.
    if (entry.rows[j].kind == RowKind::Flow) return {Anchor::Kind::Flow, entry.rows[j].flow_id};
    if (std::optional<NodeId> first = row_first_node(state, entry.rows[j], instance)) return {Anchor::Kind::Node, *first};
  }
  return entry.anchor;
}

// The anchors that the rows before `p` hold and that still name `old`
// (the owner's children, a fill, a nested flow's) move to `replacement`;
// the walk stops at the first row that has a node of its own.
void repoint_anchors(ComponentState& state, const FlowEntry& entry, size_t p, NodeId old, Anchor replacement,
                     ComponentInstance* instance) {
  const Anchor stale{Anchor::Kind::Node, old};
  // The walk runs backwards from p - 1. `continue` here goes on to the next earlier row, while the
  // `return` at a row with a node ends the walk, since what stands before that row is placed
  // against that row's node and not against `old`.
  for (size_t j = p; j-- > 0;) {
    const ViewRow& row = entry.rows[j];
    switch (row.kind) {
      case RowKind::Flow:
        if (FlowEntry* nested = state.flows.find(row.flow_id); nested && nested->anchor == stale) {
          nested->anchor = replacement;
        }
        continue;
      case RowKind::ChildrenOutlet:
        if (instance && instance->children_anchor == stale) instance->children_anchor = replacement;
        continue;
      case RowKind::SlotOutlet:
        if (Fill* fill = instance ? instance->fill(row.name.view()) : nullptr; fill && fill->anchor == stale) {
          fill->anchor = replacement;
        }
        continue;
      case RowKind::SlotFill:
      case RowKind::ChildrenHolder: continue;
      default:
        if (row.node != 0) return;
        continue;
    }
  }
}

// The cheap test on the row alone: a single element with a node, no child rows and no text state.
// The element itself is checked afterwards in replace_child_in_place.
bool fast_path_row(const ViewRow& row) {
  return row.kind == RowKind::Element && row.node != 0 && row.child_rows.empty() && !(row.state && row.state->text);
}

}  // namespace

// Runs all its checks before the one call that swaps, d.replace_child, so after a false result the
// old element is still in place and the caller can take the general path. The old element must be
// a bare view without children, and the new one must be unparented and lie in the normal layout.
bool replace_child_in_place(ComponentState& state, NodeId parent, NodeId old, NodeId fresh, size_t row,
                            uint64_t& position_hint) {
  commands::Dispatcher& d = state.dispatcher();
  tree::ElementTree& tree = d.tree_mut();
  const std::optional<uint32_t> o = d.key_of(old);
  // An element that is also known as a slot node or a slot target host is refused, because the
  // swap does not touch those tables.
  if (!o || tree.element(*o).id != old || state.slot_nodes.contains(old) || state.slot_target_hosts.contains(old)) {
    return false;
  }
  const std::optional<uint32_t> p = d.key_of(parent);
  const std::optional<uint32_t> n = d.key_of(fresh);
  if (!p || !n || old == records::kRootNode || fresh == records::kRootNode) return false;
  // Stale child entries are compacted first, since the index search and the swap below work on
  // positions in this array.
  if (tree.element(*p).children_stale) tree.compact_children(*p);
  if (!d.pending_text().empty() && d.deferred_child(*p)) return false;
  // Named shared elements and overlays keep records of their elements that
  // a swap would leave behind; such trees take the general path.
  if (!tree.shared().names.empty() || tree.overlays().records.contains(*o)) return false;

  const tree::ElementNode& pn = tree.element(*p);
  // A list's rows are roots of their own, not layout children to swap.
  if (pn.node_kind == tree::NodeKind::Text || pn.node_kind == tree::NodeKind::List || !pn.layout ||
      tree.viewports().scroll.contains(*p)) {
    return false;
  }
  const tree::ElementNode& on = tree.element(*o);
  const bool plain_leaf = on.parent == *p && on.node_kind == tree::NodeKind::View && on.layout && !on.inline_text &&
                          !on.top_layer && !tree::ElementTree::keeps_layout_apart(on) &&
                          tree::node_stacking(on) == std::pair{0, false} && on.children.empty() && !on.extra &&
                          !on.interaction() && !on.placement_pending && !on.scroll_view() && !on.scope &&
                          tree::takes_part_in_layout(tree, *o, on);
  if (!plain_leaf) return false;
  const tree::ElementNode& nn = tree.element(*n);
  switch (nn.node_kind) {
    case tree::NodeKind::TextNode:
    case tree::NodeKind::Screen:
    case tree::NodeKind::Modal:
    case tree::NodeKind::HeaderItem:
    case tree::NodeKind::InputAccessory:
    case tree::NodeKind::Overlay:
      return false;
    default: break;
  }
  // The new element must not have a parent yet, and must stack and take part in layout like the
  // leaf it replaces, or one slot in each list would not describe the change.
  if (nn.parent != layout::kNoNode || !nn.layout || nn.top_layer || tree::ElementTree::keeps_layout_apart(nn) ||
      tree::node_stacking(nn) != std::pair{0, false} || !tree::takes_part_in_layout(tree, *n, nn)) {
    return false;
  }
  uint64_t depth = 0;
  // The climb does two jobs: it refuses a `fresh` that is `parent` itself or one of its ancestors,
  // which would close a cycle, and it counts the levels. A parent with two ancestors gives depth
  // 3.
  for (uint32_t k = *p; k != layout::kNoNode; k = tree.element(k).parent) {
    if (k == *n) return false;
    ++depth;
  }
  uint64_t height = nn.height;
  // The stored height is tried first, and the exact one is worked out only when the stored one
  // would break the depth limit.
  if (depth + height > commands::kMaxDepth) height = tree.exact_height(*n);
  if (depth + height > commands::kMaxDepth) return false;

  const auto& children = pn.children;
  // The sum saturates: if adding `row` wraps around, the guess becomes UINT64_MAX, fails the range
  // check and leaves the work to the search.
  const uint64_t hinted = position_hint + row < position_hint ? UINT64_MAX : position_hint + row;
  std::optional<size_t> index;
  if (hinted < children.size() && children[hinted] == *o) {
    index = hinted;
  } else {
    index = find_child_index(children, *o);
  }
  if (!index) return false;
  // The hint is the child index less the row index. Row 2 found at child 7 leaves 5, so a later
  // patch for row 3 tries child 8 first. When the child index is below the row index the hint
  // falls back to 0.
  position_hint = *index >= row ? *index - row : 0;
  const layout::ChildKeys& layout_children = tree.layout_tree().node(*pn.layout).children;
  const layout::NodeKey old_layout = *on.layout;
  // The layout children need not line up with the child array, so the child index is only a first
  // guess and find_key_near looks for the layout node from there.
  size_t layout_index = *index;
  if (layout_index >= layout_children.size() || layout_children[layout_index] != old_layout) {
    auto [found, at] = tree::find_key_near(layout_children, old_layout, *index);
    if (!found) return false;
    layout_index = at;
  }
  d.replace_child(*p, *index, layout_index, *o, *n);
  return true;
}

void apply_rows_update(ComponentState& state, uint32_t flow_id, std::vector<components::RowPatch> patches) {
  FlowEntry* found = state.flows.find(flow_id);
  if (!found) return;
  const NodeId owner_host = found->owner_host;
  // Without its owner the flow has nothing to update, so its entry is erased and the patches are
  // dropped.
  if (!state.find(owner_host)) {
    (void)state.flows.erase(flow_id);
    return;
  }
  // From here on `found` must not be used, as its entry is erased. All changes go to the local
  // `entry` until the put at the end.
  FlowEntry entry = std::move(*found);
  (void)state.flows.erase(flow_id);
  const NodeId parent = entry.parent;
  // True when the parent is a component host other than the owner. New nodes are then added to
  // that host's children and not inserted into the tree directly.
  const bool under_instance = parent != owner_host && state.is_host(parent);
  const bool in_fill = entry.fill_name.present();
  // Compared after the loop: if anything was disposed of in between, the owner is queued for
  // pruning.
  const uint64_t disposals = state.disposal_count;
  bool fill_changed = false;
  const ComponentInstance* noted = state.find(owner_host);
  const ChildrenPlacement placement_before = noted->children_placement;
  const NodeId target_before = noted->children_target;
  const Anchor anchor_before = noted->children_anchor;

  for (components::RowPatch& patch : patches) {
    ComponentInstance* owner = state.find(owner_host);
    // The owner is looked up again for each patch, since work done for an earlier one may have
    // removed it.
    if (!owner) break;
    if (!owner_alive(patch.owner)) continue;
    std::optional<size_t> at = find_row(entry, patch.placeholder_key, patch.row_index);
    if (!at) continue;
    const size_t p = *at;

    std::vector<ViewItem> items;
    items.reserve(patch.entries.size());
    for (components::ChildEntry& e : patch.entries) {
      auto* built = std::get_if<components::Built>(&e);
      // Entries without a builder are skipped. If none is left, `fresh` is empty and the row is
      // removed.
      if (!built || !built->builder) continue;
      items.emplace_back(BuilderItem{std::move(*built->builder), OwnerScope::under(patch.owner)});
    }
    Placement rebuilt = place_rows(state, parent, {}, std::move(items), owner_host, owner);
    std::vector<ViewRow>& fresh = rebuilt.rows;

    // The swap is tried only for one row against one row, outside fills and foreign hosts.
    // replace_child_in_place stands last in the chain because it changes the tree when it
    // succeeds.
    const bool fast = !in_fill && !under_instance && fresh.size() == 1 &&
                      (fresh[0].kind == RowKind::Element || fresh[0].kind == RowKind::Component ||
                       fresh[0].kind == RowKind::List) &&
                      fresh[0].node != 0 && fast_path_row(entry.rows[p]) &&
                      replace_child_in_place(state, parent, entry.rows[p].node, fresh[0].node, p, entry.position_hint);
    if (fast) {
      forget_key(entry, patch.placeholder_key);
      ViewRow old = std::exchange(entry.rows[p], std::move(fresh[0]));
      // Row p already holds the new content here, so anchor_from starts at p and earlier anchors
      // move to the new node.
      repoint_anchors(state, entry, p, old.node, anchor_from(state, entry, p, owner), owner);
      dispose_row(state, std::move(old));
      continue;
    }

    // The place after this row, taken before the rows change. It is the fallback for nested flows
    // at the end of the new rows, and the insertion point when the old row has no node under the
    // parent.
    const Anchor row_end = anchor_from(state, entry, p + 1, owner);
    link_flow_anchors(state, fresh, owner, row_end);
    record_view_placements(state, fresh, rebuilt.children, parent, !under_instance, owner, row_end);
    std::vector<NodeId> nodes = rows_node_ids(state, fresh, owner);
    ViewRow old = std::move(entry.rows[p]);
    const std::optional<NodeId> old_first = row_first_node(state, old, owner);
    if (fresh.size() == 1) {
      forget_key(entry, patch.placeholder_key);
      entry.rows[p] = std::move(fresh[0]);
    } else {
      // With zero or several new rows the later rows shift, which would make the indexed positions
      // wrong. The index is dropped, and the next missed hint builds it anew.
      entry.key_index.reset();
      const auto pos = entry.rows.begin() + static_cast<std::ptrdiff_t>(p);
      entry.rows.erase(pos);
      entry.rows.insert(entry.rows.begin() + static_cast<std::ptrdiff_t>(p), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
    }
    // If the row became empty, position p now holds the next row, so the earlier anchors pass on
    // to what follows or to the flow's own anchor.
    if (old_first) repoint_anchors(state, entry, p, *old_first, anchor_from(state, entry, p, owner), owner);

    // In a fill the nodes are not inserted here: the flag leads to a single hand_over_fill after
    // all patches.
    if (in_fill) {
      dispose_row(state, std::move(old));
      fill_changed = true;
      continue;
    }
    commands::Dispatcher& d = state.dispatcher();
    if (!under_instance) {
      std::optional<NodeId> before;
      std::optional<uint32_t> old_key = old_first ? d.key_of(*old_first) : std::nullopt;
      std::optional<uint32_t> parent_key = d.key_of(parent);
      // The old node marks the place only while it is really a child of this parent; otherwise the
      // end of the row decides.
      if (old_key && parent_key && d.tree().element(*old_key).parent == *parent_key) {
        before = *old_first;
      } else {
        before = resolve_anchor(state, row_end);
      }
      // Each node goes before the same mark, so a, b, c before x end up as a, b, c, x.
      for (NodeId id : nodes) insert_logged(state, parent, id, before);
    } else {
      std::optional<NodeId> before;
      const ComponentInstance* host = state.find(parent);
      if (old_first && host && host->children.contains(*old_first)) {
        before = *old_first;
      } else {
        before = resolve_anchor(state, row_end);
      }
      insert_into_host_children(state, parent, nodes, before.has_value(), before.value_or(0));
      for (NodeId id : nodes_of(state, old)) remove_child_from_host(state, parent, id);
    }
    // Comes after the inserts because the old first node may be the mark they were placed against.
    dispose_row(state, std::move(old));
  }

  if (state.disposal_count != disposals) state.instances_to_prune.insert(owner_host);
  // The owner's observers hear of its children placement only when the
  // patches changed it.
  if (ComponentInstance* owner = state.find(owner_host);
      owner && (owner->children_placement != placement_before || owner->children_target != target_before ||
                owner->children_anchor != anchor_before)) {
    publish_children_placed(state, owner_host, *owner, placement_before, target_before);
  }
  // Copied before the entry is moved back into the table, because hand_over_fill still needs the
  // name.
  const StrRef fill_name = entry.fill_name;
  state.flows.put(flow_id, std::move(entry));
  if (fill_changed && state.find(owner_host)) hand_over_fill(state, parent, fill_name, owner_host);
}

}  // namespace qel_core::components::rows
