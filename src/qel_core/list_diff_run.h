// The longest strictly increasing run of a sequence of old positions: the
// children of a reordered view that can keep their place, so that only the
// others move.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qel_core::list_diff {

// A child present before and after a reorder: its index in the new order
// and its position in the old one.
struct PositionPair {
  std::uint64_t new_index = 0;
  std::uint64_t old_position = 0;
};

struct IncreasingRun {
  // Per input pair, the input index of its predecessor in the run ending
  // there; -1 for none.
  std::vector<std::int32_t> predecessors;
  std::size_t length = 0;
  // The input index of the run's last member; -1 for an empty input.
  std::int32_t last = -1;
};

// Patience method over the old positions, strictly increasing.
IncreasingRun increasing_run(std::span<const PositionPair> pairs);

}  // namespace qel_core::list_diff
