// Scroll-state records of elements and the registries of their viewports:
// an element inside a scrolling viewport contributes entries to it and is
// listed in the viewport's registry. The helpers take an element out of its
// viewport when it goes away and mark every registered element dirty.
//
// The scroll range of a scroll view or list, its clamp, the offset it will
// have once its pending scroll is applied, and the pending scroll itself,
// which the core's own scroll moves (scroll anchoring, lists in a parent
// viewport) record for the scroll requests of the watch step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/layout/layout_tree.h"

namespace qel_core::tree {

class ElementTree;

inline constexpr const char* kScroll = "scroll";

struct ScrollState {
  // The entries the element contributed to its viewport.
  std::vector<std::uint32_t> entries;
  // The viewport element's key; none when unlinked.
  std::optional<std::uint32_t> viewport;
  bool dirty = false;
  bool active = false;
  // Three single children of the element that its scrolling refers to
  // (layout::kNoNode for none).
  std::array<std::uint32_t, 3> child_slots{layout::kNoNode, layout::kNoNode, layout::kNoNode};
};

struct ViewportState {
  // Scroll-state records and viewport registries by element key.
  std::map<std::uint32_t, ScrollState> scroll;
  std::map<std::uint32_t, std::vector<std::uint32_t>> registries;
  // Viewports whose contributed entries changed.
  std::vector<std::uint32_t> refresh;
  // The lists that lay out in their scrolling parent's viewport
  // (viewport="parent"), by element key, and whether that set changed.
  std::vector<std::uint32_t> parent_lists;
  bool parent_lists_changed = false;
};

// Unlinks the element from its viewport: its entries are dropped, it leaves
// the viewport's registry, and a viewport that lost entries is queued for a
// refresh. An element without a scroll-state record changes nothing.
void unregister(ViewportState& state, const tree::ElementTree& tree, std::uint32_t key);

// A child left the element: every reference to it in the element's scroll
// state is cleared (its entries dropped, its slots set to none), and a
// change marks the state dirty. An element without a scroll state changes
// nothing.
void forget_child(ViewportState& state, std::uint32_t parent, std::uint32_t child);

// The element is removed: an active scroll state is unregistered from its
// viewport, then the scroll state goes; when the element is a viewport, the
// elements of its registry lose their link to it (and are marked dirty) and
// the registry goes; the element leaves the refresh list and the lists in
// parent-viewport mode.
void forget_element(ViewportState& state, const tree::ElementTree& tree, std::uint32_t key);

// Marks the scroll state of every element in the viewport's registry dirty
// and returns their number; a viewport without a registry gives 0.
std::size_t mark_registered_dirty(ViewportState& state, std::uint32_t viewport);

// A list that lays out inside its scrolling parent's viewport
// (viewport="parent") ignores the settings that need a scroll view of its
// own and those of the scroll view around it. Bits of a list's
// refused-settings word, one per group of settings.
inline constexpr std::uint8_t kRefusedInverted = 0x01;
inline constexpr std::uint8_t kRefusedMaintainVisible = 0x02;
inline constexpr std::uint8_t kRefusedAlignment = 0x04;
inline constexpr std::uint8_t kRefusedScrollEvents = 0x08;
inline constexpr std::uint8_t kRefusedScrollValue = 0x10;
inline constexpr std::uint8_t kRefusedRefresh = 0x20;
inline constexpr std::uint8_t kRefusedScrollBehaviour = 0x40;
inline constexpr std::uint8_t kRefusedScrollbar = 0x80;
inline constexpr std::string_view kLogTarget = "qel_core::tree";
inline constexpr std::string_view kIgnoresFormat = "List {} (viewport=\"parent\") ignores {}: {}";
inline constexpr std::string_view kViewportFixedFormat =
    "List {}: `viewport` is fixed when the list is made; the change is ignored (render a new list)";

// The groups a list uses by listening: scroll events (ScrollEnd, and
// Scroll to MomentumEnd) and Refresh, from the first word of its listened
// set.
std::uint8_t listened_refusals(std::uint64_t listened);

// Logs one warning for each group of `settings` that is not yet in
// `reported` and adds it there; answers the groups it logged.
std::uint8_t report_ignored_settings(std::uint32_t list_id, std::uint8_t settings, std::uint8_t& reported);

// The scroll offsets a scroll view or list allows along its axis; `known`
// is false while the view has no laid-out length.
struct ScrollRange {
  bool known = false;
  float min = 0;
  float max = 0;
  friend bool operator==(const ScrollRange&, const ScrollRange&) = default;
};

// The kinds of a scroll view's pending scroll (ScrollViewRecord::
// pending_kind): move to the target; apply the adjustment and animate to
// the target; apply the adjustment only; none.
inline constexpr std::uint8_t kMoveToTarget = 0;
inline constexpr std::uint8_t kAdjustAndAnimate = 1;
inline constexpr std::uint8_t kAdjustOnly = 2;
inline constexpr std::uint8_t kNoPendingScroll = 0xFF;

// The value limited to the range; unchanged when the range is not known.
// A range whose minimum exceeds its maximum gives its minimum, and a NaN
// bound gives way to the other, so no report can stop the thread.
float clamp_to_range(float value, const ScrollRange& range);
float clamp_to_range(float value, float min, float max);


}  // namespace qel_core::tree
