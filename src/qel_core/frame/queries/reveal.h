// The reveal requests, a phase of the frame update after the measurement
// queries: the platform only scrolls a scroll view to an offset, so every
// queued `Reveal` of an element becomes `ScrollTo` requests for the scroll
// views between the element and its window (innermost first), computed
// from the current layout; the other requests keep their order. Offsets
// asked for earlier in the same pass count as the views' current offsets,
// so a second reveal in one view starts from the first one's target.
// Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::queries {

inline constexpr std::string_view kMeasureLogTarget = "qel_core::frame::queries";
inline constexpr std::string_view kNotLaidOutLog = "reveal: view {} is not laid out";

// The phase: nothing when no `Reveal` is queued.
void turn_reveals_into_scrolls(state::CoreState& core);

}  // namespace qel_core::frame::queries
