/*
 * Keeps each element's outgoing references in a dense table and moves their resolved form into the
 * element's accessibility record. The setters create an entry on the first reference and finish a
 * clear by dropping an entry that holds none, which also resets the resolved values. A description
 * is held in the entry while the described-by reference is set and returns to the record when that
 * is cleared. Setting a reference marks nothing dirty; marks come from writing resolved values or
 * a changed description back.
 */
#include "qel_core/tree/relations.h"

#include <utility>

#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/element_tree.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

namespace {

constexpr const char* kBadPosition = "a relation index past its entries";

// Makes the record on first use, so callers that may have nothing to write compare first and call
// this afterwards.
AccessibilityRecord& accessibility_mut(ElementNode& node) {
  if (!node.accessibility()) node.side_mut().accessibility = std::make_unique<AccessibilityRecord>();
  return *node.accessibility();
}

// After a setter changed an entry: an entry left empty goes, and the
// element loses what its references resolved to.
void drop_if_empty(ElementTree& tree, NodeRelations& table, std::uint32_t key) {
  const RelationEntry* entry = table.get(key);
  if (!entry || !entry->empty()) return;
  // `entry` must not be used after this: its place now holds the moved last entry or nothing. The
  // key is passed by value and stays good.
  table.remove(key);
  write_resolved(tree, key, ResolvedRelations{});
}

}  // namespace

// ---- the table -------------------------------------------------------------

const RelationEntry* NodeRelations::get(std::uint32_t key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  if (it->second >= entries_.size()) qel_util::invariant_stop(kBadPosition);
  return &entries_[it->second];
}

RelationEntry* NodeRelations::get(std::uint32_t key) {
  return const_cast<RelationEntry*>(std::as_const(*this).get(key));
}

// The reference holds only until the next insertion or removal, as either can move entries in the
// vector.
RelationEntry& NodeRelations::entry_or_insert(std::uint32_t key) {
  if (RelationEntry* found = get(key)) return *found;
  // The size before the append is the position the new entry gets, so this has to run before
  // `emplace_back`.
  index_.emplace(key, entries_.size());
  RelationEntry& entry = entries_.emplace_back();
  entry.key = key;
  return entry;
}

void NodeRelations::remove(std::uint32_t key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  const std::size_t position = it->second;
  index_.erase(it);
  if (position >= entries_.size()) qel_util::invariant_stop(kBadPosition);
  // With keys 10, 20, 30, removing 10 moves 30 from position 2 to 0 and points its index there.
  // The last entry skips this step, since the index write would bring its erased key back.
  if (position + 1 != entries_.size()) {
    entries_[position] = std::move(entries_.back());
    index_[entries_[position].key] = position;
  }
  entries_.pop_back();
}

// ---- the setters ---------------------------------------------------------------

void set_reference(ElementTree& tree, NodeRelations& table, std::uint32_t key, Slot slot, ViewRef ref) {
  ElementNode& node = tree.element_mut(key);
  if (!ref.empty()) {
    RelationEntry& entry = table.entry_or_insert(key);
    // Taken only when the slot goes from unset to set. Changing the target later keeps the entry's
    // text, which `attach_description` may have replaced since. The record's own description stays
    // as it was.
    if (slot == Slot::DescribedBy && entry.described_by.empty()) {
      // From now on the element's description waits here for the resolver
      // to combine it with the describing element.
      entry.description = node.accessibility() ? node.accessibility()->description : nullptr;
    }
    (slot == Slot::ActiveDescendant ? entry.active_descendant : entry.described_by) = std::move(ref);
    return;
  }
  RelationEntry* entry = table.get(key);
  if (!entry) return;
  ViewRef& field = slot == Slot::ActiveDescendant ? entry->active_descendant : entry->described_by;
  const bool was_set = !field.empty();
  field = ViewRef{};
  // Without `was_set`, clearing an unset slot on an entry kept by other references would overwrite
  // the plain description with the entry's null one.
  if (slot == Slot::DescribedBy && was_set) {
    SharedText description = std::exchange(entry->description, nullptr);
    AccessibilityRecord& record = accessibility_mut(node);
    if (!messages::shared_texts_equal(record.description, description)) {
      record.description = std::move(description);
      tree.invalidate_node(key, tree::dirty::kAccessibility);
    }
  }
  drop_if_empty(tree, table, key);
}

void set_controls(ElementTree& tree, NodeRelations& table, std::uint32_t key, std::vector<ViewRef> refs) {
  // An empty list for an element that has an entry goes on: it replaces the old list, and the
  // entry is dropped if nothing else is left.
  if (refs.empty() && !table.get(key)) return;
  table.entry_or_insert(key).controls = std::move(refs);
  drop_if_empty(tree, table, key);
}

void set_scroll_edge(ElementTree& tree, NodeRelations& table, std::uint32_t key, ViewRef ref, std::uint64_t word) {
  if (!ref.empty()) {
    RelationEntry& entry = table.entry_or_insert(key);
    entry.scroll_edge = std::move(ref);
    entry.scroll_edge_word = word;
    return;
  }
  RelationEntry* entry = table.get(key);
  if (!entry) return;
  entry->scroll_edge = ViewRef{};
  entry->scroll_edge_word = 0;
  drop_if_empty(tree, table, key);
}

// A null text is stored too and becomes the plain description when the reference is cleared.
bool attach_description(NodeRelations& table, std::uint32_t key, const SharedText& text) {
  if (table.empty()) return false;
  RelationEntry* entry = table.get(key);
  if (!entry || entry->described_by.empty()) return false;
  entry->description = text;
  return true;
}

bool resolved_equal(const ResolvedRelations& a, const ResolvedRelations& b) {
  // With no scroll edge on both sides the keys don't count: mode 2 with key 0 equals mode 2 with
  // key 7.
  const bool edge_equal = a.scroll_edge_mode == b.scroll_edge_mode &&
                          (a.scroll_edge_mode == kNoScrollEdge || a.scroll_edge == b.scroll_edge);
  return edge_equal && a.controls == b.controls && a.active_descendant == b.active_descendant &&
         a.described_by == b.described_by;
}

// Without `description` the stored resolved text is left alone; a given null pointer clears it.
void write_resolved(ElementTree& tree, std::uint32_t key, const ResolvedRelations& resolved,
                    const std::optional<SharedText>& description) {
  ElementNode& node = tree.element_mut(key);
  static const ResolvedRelations kUnset;
  // A missing record compares as unset values, so writing unset relations to such an element
  // returns below without making a record.
  const ResolvedRelations& current = node.accessibility() ? node.accessibility()->relations : kUnset;
  const bool same_relations = resolved_equal(current, resolved);
  const bool same_text =
      !description || messages::shared_texts_equal(
                          node.accessibility() ? node.accessibility()->resolved_description : nullptr, *description);
  if (same_relations && same_text) return;
  AccessibilityRecord& record = accessibility_mut(node);
  if (!same_relations) record.relations = resolved;
  if (description) record.resolved_description = *description;
  tree.invalidate_node(key, tree::dirty::kAccessibility);
}

}  // namespace qel_core::tree
