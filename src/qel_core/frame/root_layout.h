// Queries of the frame update's root layout: overlays, screens, modals and
// header items are laid out as roots of their own, and the step asks
// whether a root lost its layout, what style a root of a fixed size has,
// which header items a screen shows, how much space lies below a node in
// its window or modal, and how big the stack holding a screen is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_layout/style.h"

namespace qel_core::core::inline layout {

// Whether the layout node's cache holds no final layout (as invalidation
// leaves it).
bool lacks_final_layout(const LayoutTree& tree, NodeKey layout_key);

// The layout engine's default node style with a fixed width and height.
qel_layout::LayoutStyle fixed_size_root_style(float width, float height);

// The mounted header items among the children, in child order, with their
// side (0 or 1); items of other sides are left out.
std::vector<std::pair<std::uint32_t, std::uint8_t>> header_items(const CoreState& core,
                                                                 std::span<const std::uint32_t> child_keys);

// The free space between the node's top and the bottom line of the window
// or modal that holds it; 0 inside screens, header items, input
// accessories, overlays and fixed or out-of-layout subtrees.
float space_below(const CoreState& core, std::uint32_t key);

// The laid-out size of the node's parent when that is a stack with a
// layout node; none otherwise.
std::optional<std::pair<float, float>> parent_stack_size(const CoreState& core, std::uint32_t key);

}  // namespace qel_core::core::layout
