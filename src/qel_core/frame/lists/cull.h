// The cull pass: a scroll view registered for culling keeps views only for
// the children near its visible area. A child that lies wholly outside the
// far band (three viewport lengths beyond each edge) has its view taken out
// and its subtree unmounted; a culled child that comes into the near band
// (one viewport length beyond each edge) is mounted again at its paint
// position with its frames. The gap between the bands keeps a child at the
// edge from flickering in and out. Children whose boxes lie one after the
// other along the axis are found by binary search over the culling axis
// index; otherwise every child is checked. An estimated child that comes
// near stops its estimate.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state.h"

namespace qel_core::frame::lists {

// How far the bands reach beyond the visible area, in viewport lengths.
inline constexpr float kNearBand = 1.0f;
inline constexpr float kFarBand = 3.0f;

// Lists a scroll view for the cull pass (once); other elements are left.
void register_cull_container(state::CoreState& core, std::uint32_t key);

// Registers the scroll views made since the last pass, then culls and
// mounts the children of every registered one. Raises `cull_changed` when a
// view was taken out or put back.
void cull_pass(state::CoreState& core);

// Attaches the element and its detached ancestors to the window's view
// tree, outermost first: from the element up, the elements that wait to be
// mounted (culled by their scroll view, or held back for paced attaching)
// are mounted with their subtrees and their frames sent. Answers the
// element's mounted flag: false when the walk meets an element without a
// parent (a subtree off the tree), or an element that its text block
// attaches or that is a span of its text; false for the key of no node.
bool mount_chain(state::CoreState& core, std::uint32_t key);

// Phase 17's end: the cull pass when no estimate changed and either a frame
// was asked for or scroll views are registered.
void run_first_cull(state::CoreState& core, bool estimate_changed);

// After sticky positioning: takes `cull_again` and culls once more when it
// was set, no estimate changed and scroll views are registered.
void run_second_cull(state::CoreState& core, bool estimate_changed);

}  // namespace qel_core::frame::lists
