// The ordered child-id list of a component host, and the host record's
// helpers that keep it.
//
// Ids sit in a ring in their order. A list built with 17 or more ids gets a
// hash set of them beside the ring, so membership tests of large hosts need
// not scan; removal searches the position from both ends at once and closes
// the gap by moving the shorter side.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"

namespace qel_core::element::child_ids {

inline constexpr std::string_view kOutOfBoundsMessage = "out of bounds access";
// Lists of at least this many ids keep a hash set.
inline constexpr size_t kHashedFrom = 17;

// What an insertion did: whether the id stood in the list before (and was
// taken out first), and whether it went in before the anchor, at `position`.
struct InsertOutcome {
  bool removed = false;
  bool before_anchor = false;
  size_t position = 0;
};

class ChildIdList {
 public:
  ChildIdList() = default;
  explicit ChildIdList(std::vector<uint32_t> ids);

  // Puts the id in before the anchor when `before` is set and the anchor
  // stands in the list (after the id itself was taken out), else at the
  // back. An id already present moves: the list keeps one copy.
  InsertOutcome insert(uint32_t id, bool before, uint32_t anchor);
  // The first position holding the id; the hash set, when there is one,
  // only rules absence out.
  std::optional<size_t> position(uint32_t id) const;
  // Whether the ids at start, start + 1, ... equal `ids` in order; false
  // when the run would pass the end.
  bool slice_equals(size_t start, std::span<const uint32_t> ids) const;
  // Appends the ids in order.
  void append_to(std::vector<uint32_t>& out) const;
  std::vector<uint32_t> to_vec() const;

  // Removes the id; answers where it was.
  std::optional<size_t> remove(uint32_t id);
  bool contains(uint32_t id) const;
  // The id's position, searched from the front and the back alternately.
  std::optional<size_t> find(uint32_t id) const;

  size_t size() const { return ring_.size(); }
  bool hashed() const { return set_ != nullptr; }
  const std::deque<uint32_t>& ids() const { return ring_; }

 private:
  std::deque<uint32_t> ring_;
  std::unique_ptr<std::unordered_set<uint32_t>> set_;
};

// What a host keeps in its callback slot: nothing, a boxed one-shot
// callback (dropped uncalled with the record), or a shared value.
using CallbackSlot = std::variant<std::monostate, reactive::CleanupBox, reactive::ValueRef>;

struct ComponentHost {
  ChildIdList children;
  std::unordered_map<uint32_t, uint8_t> bytes;
  CallbackSlot callback;
};

// One item of a side record entry as the reorder test reads it: its kind
// decides which of three bytes holds the value that blocks reordering.
struct ReorderItem {
  uint16_t kind = 0;
  uint8_t flag = 0;         // leading flag byte (kind 75)
  uint8_t paired_byte = 0;  // kinds 73 and 74
  uint8_t plain_byte = 0;   // kinds below 73, and kind 79
  uint8_t flagged_byte = 0; // kind 75, when its flag is 0
};
struct ReorderEntry {
  std::vector<ReorderItem> items;
};

}  // namespace qel_core::element::child_ids

namespace qel_core::element::reactive {

// Whether the component runtime's batched child reordering must leave the
// node alone: some item holds 2 or 46 in the byte its kind uses.
bool reorder_blocked(const std::vector<child_ids::ReorderEntry>& side_record);

// Forgets an id in the host record: its list and its byte map.
void forget_child_id(child_ids::ComponentHost& host, uint32_t id);

// {id, byte} in ring order; the byte is the host's value plus 1, or 0 when
// the host has none for the id.
std::vector<std::pair<uint32_t, uint8_t>> list_child_ids(const child_ids::ComponentHost& host);

}  // namespace qel_core::element::reactive

namespace qel_core::element::core {

// Keeps the pairs whose first element differs from `key`, in order, and sets
// `changed` (also when nothing was removed).
template <class P, class T>
void purge_pairs(std::vector<std::pair<P*, T>>& pairs, bool& changed, const P* key) {
  std::erase_if(pairs, [key](const std::pair<P*, T>& p) { return p.first == key; });
  changed = true;
}

}  // namespace qel_core::element::core
