// The slot phase of the frame update: every provided slot whose providers
// changed is settled, in the order of its queued changes (see
// core/slot_providers.h). Runs right after the component pass.
#pragma once

#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

inline constexpr std::string_view kNoProviderEntry = "no entry found for key";
inline constexpr std::string_view kSlotMessage = "a slot";

void settle_slot_changes(core::CoreState& core);

}  // namespace qel_core::frame
