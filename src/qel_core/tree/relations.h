// The node relations table: the references from one element to others that
// some props hold (the elements an element controls, its active
// descendant, what describes it, its scroll edge element). A reference
// cannot be resolved when the prop is set (the target may be made later in
// the batch, or removed afterwards), so the table keeps each element's
// references in one entry, made on its first reference and removed as soon
// as it holds none; the frame update resolves them each frame and writes
// the result into the element's accessibility record (`write_resolved`).
//
// The entries sit in a dense vector with a hash index from element key to
// position; a removal moves the last entry into the hole, so entry order
// carries no meaning. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"

namespace qel_core::core {
class ElementTree;
}

namespace qel_core::core::relations {

using SharedText = std::shared_ptr<const std::string>;

// A reference to another element: by the script's node id, or by a shared
// cell whose node id is written when the target is made (0 until then).
// In a single-valued slot kind kEmpty means the slot is unset.
inline constexpr std::uint32_t kById = 0;
inline constexpr std::uint32_t kByCell = 1;
inline constexpr std::uint32_t kEmpty = 2;

struct ViewRef {
  std::uint32_t kind = kEmpty;
  node_id::NodeId id = 0;
  element::reactive::ValueRef cell;

  static ViewRef by_id(node_id::NodeId id) { return {kById, id, {}}; }
  bool empty() const { return kind == kEmpty; }
};

// One element's references. `description` holds the element's
// `accessibilityDescription` while `described_by` is set, for the resolver
// to combine with the described-by target; it keeps no entry alive.
struct RelationEntry {
  std::vector<ViewRef> controls;
  ViewRef active_descendant;
  ViewRef described_by;
  ViewRef scroll_edge;
  // The word `scrollEdgeElement` carries with its reference (the edge).
  std::uint64_t scroll_edge_word = 0;
  SharedText description;
  std::uint32_t key = 0;

  // No reference left: the setters remove such an entry at once.
  bool empty() const {
    return controls.empty() && active_descendant.empty() && described_by.empty() && scroll_edge.empty();
  }
};

class NodeRelations {
 public:
  // The key's entry, or null.
  const RelationEntry* get(std::uint32_t key) const;
  RelationEntry* get(std::uint32_t key);
  // The key's entry, made empty (owner key set) when it has none.
  RelationEntry& entry_or_insert(std::uint32_t key);
  // Drops the key's entry, if any: the last entry moves into its place.
  void remove(std::uint32_t key);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // In storage order (no meaning beyond it).
  const std::vector<RelationEntry>& entries() const { return entries_; }

 private:
  struct KeyHash {
    std::size_t operator()(std::uint32_t k) const { return std::size_t(k) * 0x9E3779B97F4A7C15ull; }
  };
  std::vector<RelationEntry> entries_;
  std::unordered_map<std::uint32_t, std::size_t, KeyHash> index_;
};

// What the frame update resolved an element's references to, as the
// element's accessibility record keeps it: the controlled elements' keys,
// the active descendant's and the describing element's keys, and the
// scroll edge element's key with its mode (kNoScrollEdge: none).
inline constexpr std::uint8_t kNoScrollEdge = 2;
struct ResolvedRelations {
  std::vector<std::uint32_t> controls;
  std::optional<std::uint32_t> active_descendant;
  std::optional<std::uint32_t> described_by;
  std::uint32_t scroll_edge = 0;
  std::uint8_t scroll_edge_mode = kNoScrollEdge;
};

// Which single-valued reference `set_reference` sets.
enum class Slot : std::uint8_t { ActiveDescendant, DescribedBy };

// Sets (a non-empty reference) or clears one slot. Setting `DescribedBy`
// on an element without one takes the element's plain description into the
// entry; clearing it writes the entry's description back as the plain one
// (marking the element when the text differs). A cleared entry that holds
// nothing more is removed and the element's resolved values are cleared.
void set_reference(ElementTree& tree, NodeRelations& table, std::uint32_t key, Slot slot, ViewRef ref);
// Replaces the controlled elements; an empty list on an element without an
// entry makes none.
void set_controls(ElementTree& tree, NodeRelations& table, std::uint32_t key, std::vector<ViewRef> refs);
// Sets (ref not empty, with its word) or clears the scroll edge element.
void set_scroll_edge(ElementTree& tree, NodeRelations& table, std::uint32_t key, ViewRef ref, std::uint64_t word);
// While the element's described-by reference is set, its description goes
// to the entry: true when it did (the plain description is left alone).
bool attach_description(NodeRelations& table, std::uint32_t key, const SharedText& text);
// Stores resolved values (and the description, when one is given) in the
// element's accessibility record; marks the element when anything changed.
void write_resolved(ElementTree& tree, std::uint32_t key, const ResolvedRelations& resolved,
                    const std::optional<SharedText>& description = std::nullopt);
bool resolved_equal(const ResolvedRelations& a, const ResolvedRelations& b);

}  // namespace qel_core::core::relations
