/*
 * Keeps the two sides of a viewport link in step: the scroll state that names its viewport, and
 * the viewport's registry that lists the element. The unlinking functions edit both sides of the
 * shared ViewportState and leave dirty flags and a refresh queue behind for later work. The rest
 * of the code turns a list's unsupported settings into one-time warnings and limits scroll offsets
 * to a range.
 */
#include "qel_core/tree/parent_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/tree/element_tree.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

void unregister(ViewportState& state, const tree::ElementTree& tree, std::uint32_t key) {
  const auto found = state.scroll.find(key);
  if (found == state.scroll.end()) return;
  ScrollState& s = found->second;
  // Read before the entries are cleared, because it decides at the end whether the viewport is
  // queued for a refresh.
  const bool had_entries = !s.entries.empty();
  s.entries.clear();
  // The link is cleared before the checks below, so the element ends up unlinked even when the
  // viewport or its registry is already gone.
  const std::optional<std::uint32_t> viewport = std::exchange(s.viewport, std::nullopt);
  if (!viewport || !tree.contains(*viewport)) return;
  const auto registry = state.registries.find(*viewport);
  if (registry == state.registries.end()) return;
  // Removes every copy of the key, so a registry of a, b, a becomes just b. An emptied registry
  // stays in the map.
  std::erase(registry->second, key);
  if (had_entries) state.refresh.push_back(*viewport);
}

void forget_child(ViewportState& state, std::uint32_t parent, std::uint32_t child) {
  const auto found = state.scroll.find(parent);
  if (found == state.scroll.end()) return;
  ScrollState& s = found->second;
  bool changed = std::erase(s.entries, child) != 0;
  // All the slots are scanned without stopping at a match, since one child may fill several of
  // them.
  for (std::uint32_t& slot : s.child_slots) {
    if (slot == child) {
      slot = layout::kNoNode;
      changed = true;
    }
  }
  if (changed) s.dirty = true;
}

void forget_element(ViewportState& state, const tree::ElementTree& tree, std::uint32_t key) {
  if (const auto found = state.scroll.find(key); found != state.scroll.end()) {
    if (found->second.active) {
      // Must run before the record is erased below, because unregister finds the viewport and the
      // entries through it.
      unregister(state, tree, key);
    } else if (found->second.viewport) {
      // An inactive state contributes nothing, but a registry must not keep
      // the key of an element that is gone.
      if (const auto registry = state.registries.find(*found->second.viewport);
          registry != state.registries.end()) {
        std::erase(registry->second, key);
      }
    }
    state.scroll.erase(key);
  }
  if (const auto registry = state.registries.find(key); registry != state.registries.end()) {
    for (const std::uint32_t linked : registry->second) {
      const auto s = state.scroll.find(linked);
      // A listed element may by now have no state, no link or a link to another viewport; such a
      // state is left as it is.
      if (s == state.scroll.end() || s->second.viewport != key) continue;
      s->second.viewport.reset();
      s->second.dirty = true;
    }
    state.registries.erase(registry);
  }
  // Comes after the unregister call above, which can add to this queue.
  if (!state.refresh.empty()) std::erase(state.refresh, key);
  if (!state.parent_lists.empty() && std::erase(state.parent_lists, key) != 0) state.parent_lists_changed = true;
}

std::size_t mark_registered_dirty(ViewportState& state, std::uint32_t viewport) {
  const auto registry = state.registries.find(viewport);
  if (registry == state.registries.end()) return 0;
  for (const std::uint32_t key : registry->second) {
    // Every registered element keeps its scroll state while it is listed.
    const auto s = state.scroll.find(key);
    // A listed key without a scroll state breaks the registry's invariant and is not skipped.
    if (s == state.scroll.end()) qel_util::invariant_stop(kScroll);
    s->second.dirty = true;
  }
  return registry->second.size();
}

namespace {

struct IgnoredGroup {
  std::uint8_t bit;
  std::string_view text;
  std::string_view reason;
};
constexpr std::string_view kOwnScrollView = "it needs a scroll view of its own (viewport=\"own\")";
constexpr std::string_view kParentScrolls = "the scroll view around the list scrolls it";
// Each of the eight refusal bits has one row. A bit without a row would be recorded as reported
// with no warning logged.
constexpr IgnoredGroup kIgnoredGroups[] = {
    {kRefusedInverted, "`inverted`", kOwnScrollView},
    {kRefusedMaintainVisible, "`maintainVisibleContentPosition`", kOwnScrollView},
    {kRefusedAlignment, "`alignment`", kOwnScrollView},
    {kRefusedScrollEvents, "`onScroll` and the other scroll events", kParentScrolls},
    {kRefusedScrollValue, "`scrollValue`", kParentScrolls},
    {kRefusedRefresh, "`refreshing`, `onRefresh`, `pullValue` and `refreshIndicator`", kParentScrolls},
    {kRefusedScrollBehaviour,
     "paging, snapping, `contentInset`, `scrollbarInset`, `contentOffset`, `bounces`, `scrollsToTop`, "
     "`smoothWheel`, `wheelLineHeight`, `scrollable` and `keyboardDismissMode`",
     kParentScrolls},
    {kRefusedScrollbar, "`scrollbar`", kParentScrolls},
};

}  // namespace

std::uint8_t listened_refusals(std::uint64_t listened) {
  // ScrollEnd (6), Scroll to MomentumEnd (33 to 37); Refresh (4).
  constexpr std::uint64_t kScrollEvents = (std::uint64_t{1} << 6) | (std::uint64_t{0x1F} << 33);
  // The masks test single listener bits: a set holding only bit 35 gives 0x08, and one holding
  // bits 4 and 6 gives 0x28.
  constexpr std::uint64_t kRefresh = std::uint64_t{1} << 4;
  std::uint8_t bits = 0;
  if (listened & kScrollEvents) bits |= kRefusedScrollEvents;
  if (listened & kRefresh) bits |= kRefusedRefresh;
  return bits;
}

std::uint8_t report_ignored_settings(std::uint32_t list_id, std::uint8_t settings, std::uint8_t& reported) {
  // With settings 0x09 and reported 0x01, fresh is 0x08 and reported becomes 0x09, so a second
  // call with the same settings logs nothing and returns 0. The caller must keep `reported`
  // between calls.
  const std::uint8_t fresh = settings & static_cast<std::uint8_t>(~reported);
  reported |= fresh;
  for (const IgnoredGroup& group : kIgnoredGroups) {
    if (fresh & group.bit) QEL_WARN(kLogTarget, fmt::runtime(kIgnoresFormat), list_id, group.text, group.reason);
  }
  return fresh;
}

float clamp_to_range(float value, float min, float max) {
  // Order matters: a NaN minimum takes the maximum, then a NaN maximum takes the minimum. With NaN
  // and 60 both become 60, so any number gives 60. The minimum is still NaN afterwards only when
  // both were, and then the value passes through.
  if (std::isnan(min)) min = max;
  if (std::isnan(max)) max = min;
  if (std::isnan(min)) return value;
  // std::clamp is undefined when the low bound exceeds the high one, so a range of 80 to 20
  // returns 80 here.
  if (!(min <= max)) return min;
  return std::clamp(value, min, max);
}

float clamp_to_range(float value, const ScrollRange& range) {
  // An unknown range holds 0 and 0 by default, and clamping to it would pull every offset to 0.
  if (!range.known) return value;
  return clamp_to_range(value, range.min, range.max);
}

}  // namespace qel_core::tree
