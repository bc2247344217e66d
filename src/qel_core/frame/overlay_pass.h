// The overlay pass of the frame update: keeps the style-driven overlay
// layers, the attachment of modals to their parent's view, and every
// overlay's anchor, shown state and the overlay stack in step with the tree
// as the op batch and the earlier phases left it. With no queue filled and
// no flag raised it does nothing beyond its checks.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

inline constexpr const char* kChildInvariant = "child";

void overlay_pass(state::CoreState& core);

}  // namespace qel_core::frame
