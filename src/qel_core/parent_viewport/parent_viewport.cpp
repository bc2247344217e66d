/*
 * Keeps viewport registries and elements' scroll states in step: one function takes an element out
 * of its viewport's registry, the other flags a viewport's registered elements dirty.
 */
#include "qel_core/parent_viewport/parent_viewport.h"

#include <algorithm>

#include "qel_util/panic.h"

namespace qel_core::parent_viewport {

void unregister(ViewportState& state, const core::ElementTree& tree, std::uint32_t key) {
  const auto found = state.scroll.find(key);
  if (found == state.scroll.end()) return;
  ScrollState& s = found->second;
  // Read before the clear, because the refresh at the end depends on it.
  const bool had_entries = !s.entries.empty();
  s.entries.clear();
  // Unlinking before the checks below means a repeated call for this key returns early, even if
  // the viewport has already left the tree.
  const std::optional<std::uint32_t> viewport = std::exchange(s.viewport, std::nullopt);
  if (!viewport || !tree.contains(*viewport)) return;
  const auto registry = state.registries.find(*viewport);
  if (registry == state.registries.end()) return;
  std::erase(registry->second, key);
  if (had_entries) state.refresh.push_back(*viewport);
}

std::size_t mark_registered_dirty(ViewportState& state, std::uint32_t viewport) {
  const auto registry = state.registries.find(viewport);
  if (registry == state.registries.end()) return 0;
  for (const std::uint32_t key : registry->second) {
    // Every registered element keeps its scroll state while it is listed.
    const auto s = state.scroll.find(key);
    if (s == state.scroll.end()) qel_util::invariant_stop(kScroll);
    s->second.dirty = true;
  }
  return registry->second.size();
}

}  // namespace qel_core::parent_viewport
