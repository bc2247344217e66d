// Size estimates: a plain view that stands in for content not laid out yet
// takes the rounded average size of its laid-out siblings, so that scroll
// extents do not jump when the content arrives. A tolerance keeps the
// estimate from flickering, and a one-step memory stops two sizes from
// alternating frame after frame. A frame whose estimate changed lays out
// and culls again in its next run instead of culling against stale sizes.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::lists {

// The provisional height of a view when its estimate starts.
inline constexpr float kInitialEstimate = 44.0f;

// Starts the estimate of a plain view (once): flags it, registers its
// record and gives it the provisional height.
void mark_size_estimated(state::CoreState& core, std::uint32_t key);

// Starts the estimates of the views the script marked since the last
// frame (node command 88: the placeholders of rows not rendered yet). A
// view outside every culling scope stops its estimate at once: no cull
// pass would ever bring it near.
void start_marked_estimates(state::CoreState& core);

// The estimate pass. Answers whether an estimate changed; then the layout,
// the anchors and another frame are requested.
bool update_size_estimates(state::CoreState& core);

// The first call for an element stops its estimate: a callback waiting
// for it in `size_estimate_index` moves to the frame callbacks, else its id
// joins `paused_estimates`.
void pause_estimate(state::CoreState& core, std::uint32_t key);

// Whether `value` is close to the estimate `estimate`: within 5 % of it,
// and never closer than 1 point.
bool close_to_estimate(float value, float estimate);

}  // namespace qel_core::frame::lists
