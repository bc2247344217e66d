// List windows and parent viewports: after culling, every virtualised list
// brings its window up to date. Rows that hold the top provider of a slot
// whose content is not placed stay mounted wherever the window is (pinned
// rows); lists that scroll themselves update against their own viewport;
// a list that an ancestor scrolls (viewport="parent") finds that ancestor
// (the nearest scroll view or self-scrolling list on its axis, or a
// viewport that does not scroll: the window or a separately positioned
// ancestor) and updates against the ancestor's viewport as the list sees
// it. Scrollers are searched again only when the set of such lists changed
// or the layout ran.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/frame/list_layout.h"

namespace qel_core::frame::lists {

void update_list_windows(state::CoreState& core, bool layout_ran);

// The viewport of a list that an ancestor scrolls, as the list sees it;
// none when it cannot be described in this frame (no layout, a broken
// chain, a NaN position, a scroll range not known yet).
std::optional<frame::ParentViewportInfo> parent_viewport_of(const state::CoreState& core, std::uint32_t list_key,
                                                            const commands::ListState& list);

}  // namespace qel_core::frame::lists
