/*
 * Brings one bit of the elements' role byte in line with a new list by walking the old and the new
 * list side by side. A pair in the old list only loses the bit, a pair in the new list only gains
 * it, and a pair in both is passed over. The walk needs both lists sorted and free of repeats,
 * which `normalize` provides. An element is queued only when its byte really changed.
 */
#include "qel_core/overlay/role_sets.h"

#include <algorithm>

#include "qel_core/tree/dirty_bits.h"
#include "qel_util/panic.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::overlay {

namespace {

// The role byte travels with the event mask; an inline piece is drawn by
// its text element, whose block is laid out again.
void queue_changed(tree::ElementTree& tree, std::uint32_t key) {
  tree.invalidate_node(key, tree::dirty::kEventMask);
  if (!tree.element(key).inline_text) return;
  std::uint32_t at = tree.element(key).parent;
  while (at != layout::kNoNode && tree.element(at).inline_text) at = tree.element(at).parent;
  if (at != layout::kNoNode && tree.element(at).node_kind == tree::NodeKind::Text) {
    tree.invalidate_node(at, tree::dirty::kTextContent);
  }
}

}  // namespace

void normalize(tree::RoleList& list) {
  std::sort(list.begin(), list.end());
  // `std::unique` drops only neighbouring repeats, so the sort has to come first.
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void apply_state_set(tree::ElementTree& tree, const tree::RoleList& previous, const tree::RoleList& next,
                     std::uint8_t bit) {
  if (previous == next) return;
  auto old_it = previous.begin();
  auto new_it = next.begin();
  const auto enter = [&](const std::pair<std::uint32_t, records::NodeId>& p) {
    if (!tree.contains(p.first)) qel_util::invariant_stop(kInvalidKey);
    tree::ElementNode& n = tree.element_mut(p.first);
    if ((n.overlay_roles & bit) != 0) return;
    n.overlay_roles |= bit;
    queue_changed(tree, p.first);
  };
  const auto leave = [&](const std::pair<std::uint32_t, records::NodeId>& p) {
    // A slot may have passed to another element since the last rebuild; the id check keeps that
    // one's bit from being cleared.
    if (!tree.contains(p.first) || tree.element(p.first).id != p.second) return;
    tree::ElementNode& n = tree.element_mut(p.first);
    if ((n.overlay_roles & bit) == 0) return;
    n.overlay_roles = static_cast<std::uint8_t>(n.overlay_roles & ~bit);
    queue_changed(tree, p.first);
  };
  // With keys 3 and 5 before and 5 and 8 now, 3 leaves, 5 is skipped and 8 enters.
  while (old_it != previous.end() || new_it != next.end()) {
    if (new_it == next.end() || (old_it != previous.end() && *old_it < *new_it)) {
      leave(*old_it++);
    } else if (old_it == previous.end() || *new_it < *old_it) {
      enter(*new_it++);
    } else {
      ++old_it;
      ++new_it;
    }
  }
}

}  // namespace qel_core::overlay
