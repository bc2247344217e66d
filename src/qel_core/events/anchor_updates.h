// Keeping overlays in place when their anchors move behind the overlay
// code's back: a scroll view's new offset moves every element inside it,
// so the overlays anchored to those elements are placed again; and the
// anchors that the platform or the embedding host describes by an id (a
// rectangle or a point) are set, changed or removed here. Engine thread
// only.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::events {

// The id under which the main window's anchor rectangle is reported.
inline constexpr std::int32_t kMainWindowAnchor = 1;

// A placed overlay anchored to an element that is mounted, shown and lies
// inside the subtree of `scrolled_key`.
bool anchored_in_subtree(const state::CoreState& core, std::uint32_t overlay_key, std::uint32_t scrolled_key);

// The scroll view `scrolled_key` moved its content: every shown overlay
// anchored inside it forgets the anchor its placement used and is placed
// again by the next frame update. Answers how many overlays that touched.
std::uint32_t replace_after_scroll(state::CoreState& core, std::uint32_t scrolled_key);

// Sets (an anchor), changes or removes (none) the external anchor `id`.
// An unchanged report (same kind, equal numbers; NaN never equals) and the
// removal of an unknown id do nothing. A change asks the overlays placed
// against that anchor to be placed again. Answers whether the stored
// anchors changed.
bool set_external_anchor(state::CoreState& core, std::int32_t id, std::optional<tree::ExternalAnchor> anchor);

}  // namespace qel_core::events
