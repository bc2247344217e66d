// Applying an environment record: the core stores it, follows a change of
// font scale, appearance or safe-area insets, publishes the record to the
// components through the ambient signal (`publish_environment`, which ends
// in `core::set_environment`), and hands it to the script.
#pragma once

#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/events/reports/log.h"

namespace qel_core::events::reports {

inline constexpr std::string_view kTooManyLanguages = "an environment record holds more than 8 languages";

// Stores, reacts and publishes `record`, then gives the script (when there
// is one) its snapshot of it.
void apply_environment(state::ScriptDelivery* host, state::CoreState& core, ambient::AmbientEnvironment record);

// The publishing step alone: the root's layout direction and the
// application's appearance lay over the record, then every element that
// depends on the environment is brought up to date with it and the
// components' ambient signal takes it.
void publish_environment(state::CoreState& core, ambient::AmbientEnvironment environment);

}  // namespace qel_core::events::reports
