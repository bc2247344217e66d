/*
 * Moves the text on to the core's dispatcher, without another copy.
 */
#include "qel_core/state/warn_once.h"

#include "qel_core/state/core_state.h"

namespace qel_core::core {

void warn_once(CoreState& core, std::string text) { core.dispatcher.warn_once(std::move(text)); }

}  // namespace qel_core::core
