// The environment reports of the UI thread: a new environment record of
// the main window (tag 43, and the surface's shared record, tag 47) and
// the request to apply the stored record again with shaders suppressed
// (tag 44). Records that differ from the one in force only in the window's
// rectangles (the window is moving or being resized) are held back for
// 150 ms, so that a burst of them is applied once when it ends; the
// per-turn step applies the held record when its time has come. Each
// report only records state and invalidates; the next frame does the work.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/events/reports/environment_apply.h"
#include "qel_core/records/time.h"

namespace qel_core::events::reports {

// How long a record that only moves the window waits for the next one.
inline constexpr records::Duration kEnvironmentHoldOff{0, 150'000'000};

// Tags 43 and 47: the platform's environment record.
void environment_report(state::ScriptDelivery* host, state::CoreState& core, ambient::AmbientEnvironment record);

// Tag 44: shaders are suppressed from now on; the stored record, when it
// offered shaders, is applied again without them.
void environment_refresh(state::ScriptDelivery* host, state::CoreState& core);

// The per-turn step: a held-back record whose hold-off has ended becomes
// current and is applied.
void apply_due_environment(state::ScriptDelivery* host, state::CoreState& core);

// When the held-back record is due (none when nothing is held back).
std::optional<records::Instant> environment_due(const state::CoreState& core);

}  // namespace qel_core::events::reports
