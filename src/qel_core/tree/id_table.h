// IdTable: from a script NodeId to the element slab key of its element. Ids
// are dense small numbers, so the table is a vector of pages of 1,024
// entries, each page allocated when its first id arrives and released when
// its last one leaves (one released page is kept as a spare). An entry is
// the key alone: the all-ones word, which no slab key reaches, marks an
// unused one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::tree {

inline constexpr std::size_t kPageSize = 1024;
inline constexpr const char* kReservedIdValue = "id table value reserved";

class IdTable {
 public:
  // Maps `id` to `value`, replacing an earlier value. The all-ones value
  // stands for an unused entry: mapping to it stops the thread with
  // kReservedIdValue.
  void insert(records::NodeId id, std::uint32_t value);
  [[gnu::always_inline]] std::optional<std::uint32_t> get(records::NodeId id) const {
    const std::size_t page = id / kPageSize;
    if (page >= pages_.size() || !pages_[page]) return std::nullopt;
    const std::uint32_t value = pages_[page]->entries[id % kPageSize];
    if (value == kUnused) return std::nullopt;
    return value;
  }
  // Forgets `id`; an id that is not in the table changes nothing.
  void remove(records::NodeId id);

  std::uint64_t len() const { return count_; }
  std::size_t page_count() const { return pages_.size(); }
  std::size_t page_capacity() const { return pages_.capacity(); }
  bool has_spare() const { return spare_ != nullptr; }

 private:
  static constexpr std::uint32_t kUnused = 0xFFFFFFFF;
  struct Page {
    Page() { entries.fill(kUnused); }
    std::array<std::uint32_t, kPageSize> entries;
    std::uint64_t count = 0;
  };

  std::vector<std::unique_ptr<Page>> pages_;
  std::uint64_t count_ = 0;
  std::unique_ptr<Page> spare_;
};

}  // namespace qel_core::tree
