/*
 * Leaves the search for the overlay to the tree's stack code and returns its answer unchanged.
 */
#include "qel_core/overlay/cancel_target.h"

#include "qel_core/tree/overlay_stack.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

std::optional<std::uint32_t> top_cancel_target(const state::CoreState& core, bool for_back) {
  (void)for_back;
  return tree::top_cancelable(core.tree());
}

}  // namespace qel_core::overlay
