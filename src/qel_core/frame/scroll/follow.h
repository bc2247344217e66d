// Follow: a follower tracks the visible rectangle of another element, its
// target, along one axis: it takes the target's visible start and extent
// on that axis, less its two insets, and keeps its own laid-out position
// and extent on the other axis. What counts is the part of the target that
// shows through every scroll view between it and the follower's parent;
// with no target showing, the follower keeps its laid-out box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::scroll {

// The target's visible rectangle in the coordinates of `frame_parent`
// (the follower's parent), or none when it does not show there.
std::optional<std::array<float, 4>> visible_in(const state::CoreState& core, std::uint32_t target,
                                               std::uint32_t frame_parent);

// The follow phase of the frame update: runs when followers exist and the
// layout ran in this frame (`laid_out`) or a frame or follow record changed.
void follow_targets(state::CoreState& core, bool laid_out);

}  // namespace qel_core::frame::scroll
