// The order in which the keyboard focus visits a window's views with Tab.
//
// A view comes before its children. A view that is hidden (suppressed, or
// its paint hides it) or that leaves its children out of the focus order
// (`Semantics::focus_excluded`) is listed without them. Children are taken
// in document order, except in a view that orders them by position: a
// scroll view along its axis (a horizontal one by x then y, else by y then
// x), any other view as its `Semantics::focus_axis` says. Equal positions
// keep document order. A view that names another view to follow
// (`Semantics::focus_after`) comes right after that view when the walk
// reaches it later, else after the regular children of its own parent.
//
// The list holds every view the walk reaches; the Tab handling keeps those
// that can take the focus.
#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

struct FocusWalk {
  std::vector<ViewRef> order;
  // The views waiting for the view they follow, by its node id, in the
  // order they were set aside.
  std::unordered_map<NodeId, std::vector<ViewRef>> waiting;
};

// Appends `view` and its subtree in focus order to `walk.order`.
void collect_focus_order(FocusWalk& walk, View& view);

// A child and its position key, for the sort.
struct FocusKey {
  View* view = nullptr;
  float first = 0;
  float second = 0;
};

// Sorts by (first, second), comparing floats by IEEE 754 totalOrder (so a
// NaN position sorts after every number, -0 before +0); stable. Up to 20
// entries by insertion, more by a merge through a scratch buffer on the
// stack up to 512 entries.
void sort_focus_keys(std::span<FocusKey> keys);

}  // namespace qel_platform_windows::view
