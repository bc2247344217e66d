// Lists of keyed entries of the prop application: each entry a key and a
// list of (u32, u32) pairs, in the order the entries came.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace qel_core::commands {

struct KeyEntry {
  std::int32_t key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};

// Takes every entry of `key` out of `list`, keeping the others in their
// order, and answers the first value of each pair of the entries taken,
// entry by entry and pair by pair (empty when no entry has the key).
std::vector<std::uint32_t> take_key_entries(std::vector<KeyEntry>& list, std::int32_t key);

}  // namespace qel_core::commands
