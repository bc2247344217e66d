// The frame update: one fixed sequence of 35 phases over the core state
// that brings it to a consistent frame. It sends nothing itself; its
// results are the core's outgoing queues (view updates, node requests,
// script events), which the watch step hands on.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

inline constexpr std::string_view kScriptLogTarget = "js";
inline constexpr std::string_view kBindingFailedText = "a binding failed: ";

void frame_update(state::CoreState& core);

}  // namespace qel_core::frame
