// NodeTable: the context's table from a script NodeId to its Node record.
//
// Ids are 1 (the root) and the even numbers from 2, so the table is keyed by
// id / 2 in two levels: page id >> 11, slot (id >> 1) & 1023. Pages are made
// on demand and one released page is kept as a spare, so a script that makes
// and drops nodes at a steady rate stops allocating once its pages exist.
// Emptied pages at the end of the page list are dropped, and the list's
// capacity follows its length down (freed when no page is left and more
// than 128 entries were reserved; cut to the length when it exceeds twice
// the length plus 128), so a burst of nodes does not pin its memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel_js::dom {
struct NodeRecord;
}

namespace qel_js::inline ui::node_table {

inline constexpr size_t kPageSlots = 1024;

class NodeTable {
 public:
  // Registers `record` under `id`, replacing what was there.
  void set(uint32_t id, dom::NodeRecord* record);
  // The record under `id`, or null.
  dom::NodeRecord* get(uint32_t id) const;
  // Clears the entry when it still holds `record`.
  void clear_if(uint32_t id, const dom::NodeRecord* record);
  size_t size() const { return used_; }
  // The page list's length and reserved capacity, and whether a spare page
  // is kept.
  size_t page_count() const { return pages_.size(); }
  size_t page_capacity() const { return pages_.capacity(); }
  bool has_spare() const { return spare_ != nullptr; }

 private:
  struct Page {
    std::array<dom::NodeRecord*, kPageSlots> slots{};
    size_t used = 0;
  };
  std::vector<std::unique_ptr<Page>> pages_;
  std::unique_ptr<Page> spare_;
  size_t used_ = 0;
};

}  // namespace qel_js::ui::node_table
