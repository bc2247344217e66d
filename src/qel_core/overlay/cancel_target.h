// The overlay that a back press or a cancel (Escape's key command on the
// root, the cancel shortcut) closes: the topmost overlay of the shown
// stack that is shown and listens to onCancel. The platform event router
// queues onCancel for it (events/platform_route.h), through the core's
// `cancel_target` hook. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::overlay {

// The element key of that overlay; none when no shown overlay listens to
// onCancel. `for_back` asks for a back press; overlay records keep no mark
// that sets an overlay apart from back presses, so both ask the same.
std::optional<std::uint32_t> top_cancel_target(const state::CoreState& core, bool for_back);

}  // namespace qel_core::overlay
