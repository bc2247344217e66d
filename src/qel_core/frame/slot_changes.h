// The slot phase of the frame update: every provided slot whose providers
// changed is settled, in the order of its queued changes (see
// state/slot_providers.h). Runs right after the component pass.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

inline constexpr std::string_view kNoProviderEntry = "no entry found for key";
inline constexpr std::string_view kSlotMessage = "a slot";

// Also lists the frame update's slot-host rows (`CoreState::slot_host_rows`)
// from the slots that still have a provider.
void settle_slot_changes(state::CoreState& core);

// Whether the element is one of this frame update's slot-host rows.
bool is_slot_host_row(const state::CoreState& core, std::uint32_t key);

}  // namespace qel_core::frame
