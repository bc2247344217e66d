// The bookkeeping of an animation graph that decides, after its values
// changed, which nodes are affected and which views must update: the ids
// that changed since the last collection, each node's dependents, and the
// ids bound to views. The window's animation graph on the UI thread
// collects its changed values through it after every step: there the
// dependents of a value are the views bound to it, and the ids bound to
// views are the views that hold shared records, whose native parts are
// handed values too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel_core::animation {

struct DependentGraph {
  // Changed since the last collection.
  std::vector<std::uint32_t> pending;
  // Kept between collections so that its storage is reused.
  std::vector<std::uint32_t> queue;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> dependents;
  std::unordered_set<std::uint32_t> affected;
  // Ids bound to views, with the view each drives.
  std::unordered_map<std::uint32_t, std::uint32_t> bound_views;
  std::unordered_set<std::uint32_t> views_to_update;
  std::uint64_t changes = 0;
  std::uint64_t collected_changes = 0;
};

// Takes the pending ids and marks their direct dependents affected, and
// those bound to views as views to update; answers the number of pending
// ids taken. Dependents are not followed further.
std::size_t collect_dependents(DependentGraph& graph);

}  // namespace qel_core::animation
