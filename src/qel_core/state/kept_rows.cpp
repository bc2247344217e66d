/*
 * Works out afresh on each call which list rows must stay. It first collects the nodes to hold,
 * then climbs from each to the root and, at the lists it meets, turns the child it came through
 * into a row number. The resulting pairs are grouped by list and handed over, and the lists served
 * are remembered on the core so that the next call can empty those that drop out.
 */
#include "qel_core/state/kept_rows.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::state {

namespace {

// The row of `list` whose element is `row_id`: the item a current slot
// shows (the slot is bound and shows its bound item).
std::optional<std::uint32_t> row_index_of(const commands::ListState& list, records::NodeId row_id) {
  for (const list::CellSlot& slot : list.slots) {
    // A slot bound to item 3 that still shows item 7 does not match, so its row is not kept.
    if (slot.node == row_id && slot.bound_item && slot.content_item == slot.bound_item) return *slot.bound_item;
  }
  return std::nullopt;
}

}  // namespace

void keep_rows(CoreState& core) {
  const tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t>& retained = core.retained_nodes;
  retained.clear();
  for (records::NodeId id : core.reported_ids) {
    if (const std::optional<std::uint32_t> key = tree.find(id)) retained.push_back(*key);
  }
  const tree::classes::FocusRecord& focus = tree.class_context().focus;
  // Only the focused node's own entry keeps the rows beside its row.
  std::optional<std::size_t> focused_at;
  // The key must still exist and still carry the recorded id; otherwise it could stand for another
  // element.
  if (focus.focused_not_root && tree.contains(focus.key) && tree.element(focus.key).id == focus.id) {
    // A position, not a key: the same node may also stand earlier in the vector as a reported id,
    // and that entry brings no neighbours.
    focused_at = retained.size();
    retained.push_back(focus.key);
  }
  // The overlays placed against an anchor, by key.
  for (const auto& [key, record] : tree.overlays().records) {
    if (record.shown && record.anchor_state && tree.contains(key)) retained.push_back(key);
  }

  // (list key, row) pairs in the order found.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const auto& lists = core.dispatcher.lists();
  for (std::size_t i = 0; i < retained.size(); ++i) {
    const std::uint32_t node = retained[i];
    const bool is_focused = focused_at == i;
    std::uint32_t child = node;
    // `child` trails one step behind `at`, so at a list it is the row element. The climb goes on
    // past the first list: a node in row 2 of a list that itself sits in row 3 of another yields a
    // pair for both.
    for (std::uint32_t at = tree.element(node).parent; at != layout::kNoNode; at = tree.element(at).parent) {
      const auto found = lists.find(at);
      if (found != lists.end() && found->second) {
        const commands::ListState& list = *found->second;
        if (const std::optional<std::uint32_t> row = row_index_of(list, tree.element(child).id)) {
          pairs.emplace_back(at, *row);
          if (is_focused) {
            // The bounds keep the unsigned row from wrapping: in a list of 10, focus in row 0 adds
            // only row 1, and focus in row 9 only row 8.
            if (*row > 0) pairs.emplace_back(at, *row - 1);
            if (*row + 1 < list.count) pairs.emplace_back(at, *row + 1);
          }
        }
      }
      child = at;
    }
  }

  std::vector<std::uint32_t> kept_lists;
  kept_lists.reserve(pairs.size());
  for (const auto& pair : pairs) kept_lists.push_back(pair.first);
  // Sorted for the binary search below, and without duplicates so that a list is served once.
  std::sort(kept_lists.begin(), kept_lists.end());
  kept_lists.erase(std::unique(kept_lists.begin(), kept_lists.end()), kept_lists.end());
  auto& mutable_lists = core.dispatcher.lists();
  for (std::uint32_t previous : core.kept_row_lists) {
    if (std::binary_search(kept_lists.begin(), kept_lists.end(), previous)) continue;
    const auto found = mutable_lists.find(previous);
    // A list that has since gone from the dispatcher is skipped.
    if (found != mutable_lists.end() && found->second) found->second->set_kept_items({});
  }
  for (std::uint32_t list_key : kept_lists) {
    std::vector<std::uint32_t> rows;
    for (const auto& [key, row] : pairs) {
      // Rows go over in the order found and may repeat: focus in row 4 gives 4, 3, 5.
      if (key == list_key) rows.push_back(row);
    }
    mutable_lists.at(list_key)->set_kept_items(std::move(rows));
  }
  core.kept_row_lists = std::move(kept_lists);
}

}  // namespace qel_core::state
