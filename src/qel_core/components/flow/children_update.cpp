/*
 * Applies a new child list to a flow: the entry is taken out of the flow table, its rows are
 * matched or built, the entry is stored again, and the nodes are brought into their parent. The
 * last step depends on where the flow stands: a slot fill is handed over, another component's host
 * gets the nodes among its children, and any other parent goes through `place_under_element`. That
 * function tries the cheapest way first, from doing nothing to moving nodes one by one. Placing
 * rows can release the owner, so pointers to it must not be carried across that step.
 */
#include "qel_core/components/flow/children_update.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "qel_core/commands/batch.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/flow/reorder.h"
#include "qel_core/components/instances/root_mount.h"
#include "qel_core/components/rows/row_walks.h"
#include "qel_util/log.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

namespace {

bool has_children_outlet(const std::vector<ViewRow>& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const ViewRow& row) { return row.kind == RowKind::ChildrenOutlet; });
}

// How many leading entries keep the previous row at their position.
size_t unchanged_prefix(const std::vector<ViewRow>& previous, const components::ChildList& children) {
  const size_t n = std::min(previous.size(), children.size());
  size_t prefix = 0;
  // A builder ends the run, as does a key out of position: previous rows a, b, c against keeps of
  // a and c give 1.
  while (prefix < n) {
    const auto* keep = std::get_if<components::Keep>(&children[prefix]);
    if (!keep || !row_key_eq(previous[prefix].key, keep->key)) break;
    ++prefix;
  }
  return prefix;
}

// The owner's children placement holds only while its target is still
// there.
void check_children_placement(ComponentState& state, NodeId owner_host, ComponentInstance& owner) {
  const NodeId target = owner.children_target;
  switch (owner.children_placement) {
    case ChildrenPlacement::Plain:
      // A target that is the owner's own host needs no liveness check, because the owner was just
      // found under it.
      if (target != owner_host && !state.dispatcher().is_live(target)) owner.children_placement = ChildrenPlacement::NotPlaced;
      break;
    case ChildrenPlacement::HandedOn:
      if (!state.is_host(target)) owner.children_placement = ChildrenPlacement::NotPlaced;
      break;
    default: break;
  }
}

}  // namespace

bool owner_alive(const r::OptionalHandle& owner) {
  if (!owner.present()) return false;
  // Without a current runtime the answer is false, so a builder is dropped rather than run under
  // an unknown scope.
  const r::ReactiveRuntime* runtime = r::try_current_runtime();
  return runtime && runtime->live(owner.handle());
}

void insert_logged(ComponentState& state, NodeId parent, NodeId child, std::optional<NodeId> anchor) {
  commands::OpResult result =
      state.send({messages::InsertChild{anchor ? 1u : 0u, anchor.value_or(records::kNoNode), parent, child}});
  if (!result) QEL_ERROR(commands::kBatchLogTarget, fmt::runtime(commands::kInvalidOpLog), to_string(result.error()));
}

std::optional<size_t> place_under_element(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                                          std::optional<NodeId> anchor) {
  commands::Dispatcher& d = state.dispatcher();
  tree::ElementTree& tree = d.tree_mut();
  const size_t n = nodes.size();
  std::optional<size_t> position;
  if (std::optional<uint32_t> parent_key = d.key_of(parent)) {
    // The positions and comparisons below index this array directly, so a stale one is compacted
    // first.
    if (tree.element(*parent_key).children_stale) tree.compact_children(*parent_key);
    const auto& children = tree.element(*parent_key).children;
    if (!anchor) {
      position = children.size();
    } else if (std::optional<uint32_t> anchor_key = d.key_of(*anchor); anchor_key && !children.empty()) {
      position = find_child_index(children, *anchor_key);
    }
    // The nodes must fill the slots right before `position`: with children x, a, b, z, anchor z at
    // 3 and two nodes, slots 1 and 2 are compared. The size check keeps the unsigned subtraction
    // from wrapping.
    if (position && *position >= n) {
      bool in_place = true;
      for (size_t i = 0; i < n && in_place; ++i) in_place = tree.element(children[*position - n + i]).id == nodes[i];
      if (in_place) return std::nullopt;
    }
  }

  // Fresh means that every node is known and has no parent yet. One such node short, and the list
  // takes the reordering paths.
  const bool fresh = std::all_of(nodes.begin(), nodes.end(), [&](NodeId id) {
    std::optional<uint32_t> key = d.key_of(id);
    return key && tree.element(*key).parent == layout::kNoNode;
  });
  if (fresh) {
    // Going forward before one fixed anchor keeps the order: a lands before z, then b between a
    // and z. `position`, read before the insertions, is thus where the first new node stands.
    for (NodeId id : nodes) insert_logged(state, parent, id, anchor);
    return position;
  }
  // A refused batch falls through to the per-node path, which then has to do the whole placement.
  if (n > kPerNodeLimit && batched_reorder(state, parent, nodes, anchor)) return std::nullopt;

  place_node_by_node(state, parent, nodes, anchor, position.value_or(0));
  return std::nullopt;
}

void place_node_by_node(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                        std::optional<NodeId> anchor, size_t position) {
  commands::Dispatcher& d = state.dispatcher();
  const tree::ElementTree& tree = d.tree();
  // Each check first tries the slot just before where the following node
  // now stands.
  size_t hint = position;
  // Backwards, so that the node each one is placed before has already been dealt with. `i-- > 0`
  // also ends the loop at once for an empty list.
  for (size_t i = nodes.size(); i-- > 0;) {
    const std::optional<NodeId> before = i + 1 == nodes.size() ? anchor : std::optional<NodeId>(nodes[i + 1]);
    const std::optional<size_t> check = hint > 0 ? std::optional<size_t>(hint - 1) : std::nullopt;
    if (!is_child_in_place(state, parent, nodes[i], before.has_value(), before.value_or(0), check)) {
      insert_logged(state, parent, nodes[i], before);
    }
    // Stays 0, meaning no slot to try, when the node or the parent can't be looked up.
    hint = 0;
    const std::optional<uint32_t> key = d.key_of(nodes[i]);
    const std::optional<uint32_t> parent_key = d.key_of(parent);
    if (key && parent_key) {
      // Read again after the insertion, which may have changed the array. A node found at slot 4
      // makes the next check try slot 3.
      const auto& children = tree.element(*parent_key).children;
      if (check && *check < children.size() && children[*check] == *key) {
        hint = *check;
      } else if (std::optional<size_t> at = find_child_index(children, *key)) {
        hint = *at;
      }
    }
  }
}

void apply_children_update(ComponentState& state, uint32_t flow_id, components::ChildList children) {
  FlowEntry* found = state.flows.find(flow_id);
  if (!found) return;
  const NodeId owner_host = found->owner_host;
  ComponentInstance* owner = state.find(owner_host);
  if (!owner) {
    // The view is forgotten with its owner.
    (void)state.flows.erase(flow_id);
    return;
  }
  // The entry stays out of the table while its rows are placed.
  FlowEntry entry = std::move(*found);
  (void)state.flows.erase(flow_id);
  entry.key_index.reset();
  std::vector<ViewRow> previous = std::move(entry.rows);

  // Kept from before the placement, so that `publish_children_placed` can be given the old state
  // beside the new one.
  const ChildrenPlacement placement_before = owner->children_placement;
  const NodeId target_before = owner->children_target;
  const size_t prefix = unchanged_prefix(previous, children);
  // Both sizes must match: going from a, b, c to a, b has a prefix of 2 that covers the new list,
  // yet c must be withdrawn.
  const bool unchanged = prefix == previous.size() && prefix == children.size();
  // Where the owner's children go is worked out again when the previous
  // rows placed them; an unchanged list keeps it.
  if (!unchanged && has_children_outlet(previous)) owner->children_placement = ChildrenPlacement::NotPlaced;

  std::vector<ViewRow> rows;
  ChildrenPlaced outlet;
  if (unchanged) {
    rows = std::move(previous);
  } else {
    std::vector<ViewItem> items;
    items.reserve(children.size() - prefix);
    for (size_t i = prefix; i < children.size(); ++i) {
      if (auto* keep = std::get_if<components::Keep>(&children[i])) {
        items.emplace_back(KeepMarker{std::move(keep->key)});
        continue;
      }
      auto& built = std::get<components::Built>(children[i]);
      // A child whose owner scope is gone is released here, unbuilt.
      if (!built.builder || !owner_alive(built.owner)) continue;
      items.emplace_back(BuilderItem{std::move(*built.builder), OwnerScope::under(built.owner)});
    }
    children.clear();
    // Only the rows after the prefix are offered for reuse; the prefix stays in `previous` and is
    // never handed to the placement.
    std::vector<ViewRow> tail(std::make_move_iterator(previous.begin() + static_cast<std::ptrdiff_t>(prefix)),
                              std::make_move_iterator(previous.end()));
    previous.resize(prefix);
    // A changed count means that something was disposed while the rows were placed, which queues
    // the owner's host for pruning.
    const uint64_t disposals = state.disposal_count;
    Placement placed = place_rows(state, entry.parent, std::move(tail), std::move(items), owner_host, owner);
    if (state.disposal_count != disposals) state.instances_to_prune.insert(owner_host);
    rows = std::move(previous);
    rows.reserve(rows.size() + placed.rows.size());
    std::move(placed.rows.begin(), placed.rows.end(), std::back_inserter(rows));
    outlet = placed.children;
    // The placement counted from the end of the prefix: with a prefix of 3, its row 1 is row 4 of
    // the full list.
    outlet.row_index += prefix;
  }
  // The placement may have released the owner.
  owner = state.find(owner_host);
  // Returning here leaves the entry out of the table, so the flow is forgotten along with its
  // owner.
  if (!owner) return;

  // Needed for an unchanged list too, whose placement was kept above without a look at its target.
  check_children_placement(state, owner_host, *owner);
  const bool under_instance = entry.parent != owner_host && state.is_host(entry.parent);
  link_flow_anchors(state, rows, owner, entry.anchor);
  record_view_placements(state, rows, outlet, entry.parent, !under_instance, owner, entry.anchor);
  std::vector<NodeId> nodes = rows_node_ids(state, rows, owner);
  publish_children_placed(state, owner_host, *owner, placement_before, target_before);

  entry.rows = std::move(rows);
  // Copied out first, because the entry is moved into the table below and these are still needed
  // afterwards.
  const NodeId parent = entry.parent;
  const StrRef fill_name = entry.fill_name;
  const Anchor anchor = entry.anchor;
  FlowEntry& stored = state.flows.put(flow_id, std::move(entry));
  // An unchanged list outside a fill still goes on, as its nodes may no longer stand in place
  // under the parent.
  if (unchanged && fill_name.present()) return;

  if (fill_name.present()) {
    // The flow stands in a slot fill of the host `parent`.
    hand_over_fill(state, parent, fill_name, owner_host);
    return;
  }
  const std::optional<NodeId> resolved = resolve_anchor(state, anchor);
  if (under_instance) {
    insert_into_host_children(state, parent, nodes, resolved.has_value(), resolved.value_or(0));
    return;
  }
  // Written through `stored`, since the local entry has been moved from; without an answer the
  // earlier hint stays.
  if (std::optional<size_t> at = place_under_element(state, parent, nodes, resolved)) stored.position_hint = *at;
}

}  // namespace qel_core::components::flow
