// The culling axis index: for a container whose children lie one after the
// other along an axis, the sorted starts and ends of the children, so that
// culling finds the visible children by binary search, and the range of
// children that have platform views. When any child could appear outside
// its laid-out box (a transform, a layer of its own, a fixed position, no
// layout), there is no index and culling checks the children one by one.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "qel_core/animation/reach.h"
#include "qel_core/style/transform_values.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

inline constexpr std::uint32_t kNoChild = 0xFFFFFFFF;

struct AxisIndex {
  std::vector<float> starts;
  std::vector<float> ends;
  std::uint32_t count = 0;
  // The first child with a platform view and one past the last; kNoChild
  // and 0 when none has one. The second pair is the culling pass's copy.
  std::uint32_t first_mounted = kNoChild, last_mounted = 0;
  std::uint32_t first_mounted_work = kNoChild, last_mounted_work = 0;
  bool horizontal = false;
};

// Kinds the core positions on their own, in a layer of their own: screens,
// modals, header items, input accessories and overlays.
bool own_layer_kind(NodeKind kind);

// Whether a child keeps to its laid-out box for culling: it has a layout
// node, paints in its parent's layer (no layer kind, overlay layer or top
// layer), is in the flow, and has no fixed or sticky position and no
// transform step at all.
bool stays_in_box(const ElementNode& child);

// Fills `index` with the children of `container` along x (`horizontal`) or
// y: `box(child)` gives a child's (x, y, width, height) and `shown(child)`
// whether it counts in the mounted range. The storage of `index` is
// reused. False (the index then holds no children) when a child could
// appear outside its box or the boxes do not follow each other.
template <class Box, class Shown>
bool fill_axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal, AxisIndex& index, Box box,
                     Shown shown);

// The index of the children of `container` along x (`horizontal`) or y,
// from their frames, with the children that have views as mounted.
std::optional<AxisIndex> axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal);

void invalid_child_key();

// ---- the cull watch ----------------------------------------------------------
//
// Most elements can be culled by their layout box alone, and a subtree of
// such elements as one piece. A few cannot: elements that may draw outside
// their box (a transform that does more than move them, a layer or
// position of their own, the kinds that draw on their own) and elements
// whose look changes without a layout change (pressed, hovered, focused,
// animated, following another element). Each element keeps whether it is
// such a watched element, and each subtree how many it holds
// (`subtree_totals(0)`), so that the cull pass takes out only subtrees that
// hold none.

// How far the element's transform can move it from its layout box along x
// and y: the sum of its translation steps' magnitudes (a fraction of the
// width or height times that size), an animated step counting the larger
// magnitude of the range `reach` gives its value. None when the transform
// does more than move the element (a step of another kind away from its
// identity value, a fraction of a size not laid out yet, an animated step
// of another kind or without a bounded range, or no `reach` to ask), and
// for a sticky element. (0, 0) without transform.
std::optional<std::array<float, 2>> translation_extent(const ElementNode& node, const animation::ReachTable* reach);

// The part of the watch test for an element with a layout node: a layer or
// position of its own, the kinds the core positions apart (a built-in
// scroll bar among them), a follower of another element's geometry, or a
// transform that is no translation.
bool watch_by_layout(const ElementNode& node);

// Whether the element is watched: scroll views, lists and the kinds from
// inputs on always; others when they are animated, follow another
// element, are active, hovered, focused or hold focus, or (with a layout
// node) when watch_by_layout says so.
bool cull_watch_test(const ElementNode& node);

// Recomputes the element's watched flag; on a change adds or takes one
// from its cull-watch count and its ancestors' (up to the first that
// paints in a layer of its own).
void update_node_visibility(ElementTree& tree, std::uint32_t key);

// Whether the element's transform holds a step of either kind.
bool has_step_of_kind(const ElementNode& node, style::StepKind a, style::StepKind b);
// Whether the element's transform holds a step measured in a fraction of
// its size, whose extent follows the laid-out size.
bool has_fraction_step(const ElementNode& node);

template <class Box, class Shown>
bool fill_axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal, AxisIndex& index, Box box,
                     Shown shown) {
  if (!tree.contains(container)) invalid_child_key();
  const ElementNode& parent = tree.element(container);
  index.horizontal = horizontal;
  index.starts.clear();
  index.ends.clear();
  index.count = 0;
  index.first_mounted = kNoChild;
  index.last_mounted = 0;
  index.starts.reserve(parent.children.size());
  index.ends.reserve(parent.children.size());
  float previous_start = -std::numeric_limits<float>::infinity();
  float previous_end = previous_start;
  bool ordered = true;
  for (std::uint32_t key : parent.children) {
    if (!tree.contains(key)) invalid_child_key();
    const ElementNode& child = tree.element(key);
    if (!stays_in_box(child)) {
      ordered = false;
      break;
    }
    const auto [x, y, width, height] = box(child);
    if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y)) {
      ordered = false;
      break;
    }
    const float start = horizontal ? x : y;
    const float end = start + (horizontal ? width : height);
    if (start < previous_start || end < previous_end) {
      ordered = false;
      break;
    }
    const std::uint32_t at = index.count++;
    index.starts.push_back(start);
    index.ends.push_back(end);
    if (shown(child)) {
      if (index.first_mounted == kNoChild) index.first_mounted = at;
      index.last_mounted = at + 1;
    }
    previous_start = start;
    previous_end = end;
  }
  if (!ordered) {
    index.starts.clear();
    index.ends.clear();
    index.count = 0;
    index.first_mounted = kNoChild;
    index.last_mounted = 0;
  }
  index.first_mounted_work = index.first_mounted;
  index.last_mounted_work = index.last_mounted;
  return ordered;
}

}  // namespace qel_core::tree
