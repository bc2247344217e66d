// The overlay step's part of tooltips: a tooltip element that could not be
// moved into its host's overlay when the prop was set is tried once more
// (a failure is logged, and the element stays where it was), and the hosts
// of shown tooltips have their overlays placed again.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::overlay {

inline constexpr std::string_view kOverlayLogTarget = "qel_core::core::overlay";

void host_tooltip_elements(state::CoreState& core);

}  // namespace qel_core::overlay
