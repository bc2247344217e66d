/*
 * Compares two paths step by step and sorts lists of key indices with that comparison. Short lists
 * go through an insertion sort and longer ones through std::stable_sort; both are stable, so the
 * length of a list never shows in the result.
 */
#include "qel_core/frame/watches/tree_order.h"

#include <algorithm>

#include "qel_util/panic.h"

namespace qel_core::frame::watches {

bool tree_order_before(const TreePaths& paths, const PathKey& a, const PathKey& b) {
  // Testing `a` first makes two absent paths compare as neither before the other, which a strict
  // ordering needs and which leaves them in input order.
  if (!a.present) return false;
  if (!b.present) return true;
  std::span<const std::uint32_t> x = paths.path(a);
  std::span<const std::uint32_t> y = paths.path(b);
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) return x[i] < y[i];
  }
  return x.size() < y.size();
}

void sort_by_tree_order(std::span<std::size_t> positions, const TreePaths& paths) {
  for (std::size_t p : positions) {
    // All positions are checked before one is moved, because `before` indexes the keys unchecked.
    if (p >= paths.keys.size()) qel_util::invariant_stop(kKeyOutOfRangeMessage);
  }
  auto before = [&](std::size_t a, std::size_t b) { return tree_order_before(paths, paths.keys[a], paths.keys[b]); };
  if (positions.size() > kInsertionSortLimit) {
    std::stable_sort(positions.begin(), positions.end(), before);
    return;
  }
  for (std::size_t i = 1; i < positions.size(); ++i) {
    const std::size_t moving = positions[i];
    std::size_t j = i;
    // The strict comparison stops the shift at an equal path, which keeps this branch stable.
    for (; j > 0 && before(moving, positions[j - 1]); --j) positions[j] = positions[j - 1];
    positions[j] = moving;
  }
}

}  // namespace qel_core::frame::watches
