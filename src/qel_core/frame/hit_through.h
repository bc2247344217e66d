// Whether the pointer should reach a window root's content at all: a
// window whose content takes no pointer input lets presses through to what
// lies behind it. The overlay step asks after each change of the tree and
// applies what changed.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

struct HitThroughChange {
  std::uint32_t root = 0;
  node_id::NodeId content = 0;
  bool interactive = false;
  friend bool operator==(const HitThroughChange&, const HitThroughChange&) = default;
};

// The change of the window root's hit-through state against what its
// pointer override record holds; none when nothing changed. Content is
// interactive when a node from it up to its window's node takes presses or
// drags, or sets a pointer mode.
std::optional<HitThroughChange> hit_through_change(const core::CoreState& core, std::uint32_t key);

}  // namespace qel_core::overlay
