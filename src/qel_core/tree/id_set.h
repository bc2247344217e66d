// IdSet: a set of node ids in the id table's pages: a vector of pages of
// 1,024 one-byte flags (the page of id k is k >> 10, its slot k & 1023),
// each page allocated zeroed when its first id arrives and taken out when
// its last one leaves, one page kept as a spare. The page vector shrinks
// as its last pages go: emptied, its storage is freed when it had room for
// more than 128 pages; otherwise it is cut to its length when it has room
// for more than twice its length plus 128.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qel_core/tree/id_table.h"
#include "qel_core/records/node_id.h"

namespace qel_core::id_table {

inline constexpr std::size_t kKeptPageRoom = 128;

class IdSet {
 public:
  // Marks (`present`) or unmarks one id; marking a marked id, or
  // unmarking an unmarked one, changes nothing.
  void set_present(node_id::NodeId id, bool present);
  void insert(node_id::NodeId id) { set_present(id, true); }
  void erase(node_id::NodeId id) { set_present(id, false); }
  bool contains(node_id::NodeId id) const;

  std::uint64_t len() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t page_count() const { return pages_.size(); }
  std::size_t page_capacity() const { return pages_.capacity(); }
  bool has_spare() const { return spare_ != nullptr; }
  // Reserves room for `pages` pages (for tests of the shrinking rule).
  void reserve_pages(std::size_t pages) { pages_.reserve(pages); }

 private:
  struct Page {
    std::array<std::uint8_t, kPageSize> flags{};
    std::uint32_t count = 0;
  };

  std::vector<std::unique_ptr<Page>> pages_;
  std::uint64_t count_ = 0;
  std::unique_ptr<Page> spare_;
};

}  // namespace qel_core::id_table
