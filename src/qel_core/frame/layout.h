// The layout stage and the root layout of the frame update, and the
// geometry refresh that turns stored layouts into the frames the UI thread
// gets (SetFrame), snapped to device pixels.
#pragma once

#include <array>
#include <cstdint>

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

inline constexpr const char* kRootLayout = "root layout";

// Pointer-event modes, the dirty-node flush and, when anything asked for
// layout, the relayout of the queued relayout boundaries.
void layout_stage(core::CoreState& core);

// Lays the root out against the window size when nothing kept its layout,
// then refreshes the geometry of what changed.
void root_layout(core::CoreState& core);

// Lays each built-in scroll bar out as a root of its own, sized to its
// view's box less the view's bar insets and placed at the top-left inset,
// and refreshes its geometry. A bar whose view and size did not change is
// not laid out again.
void layout_scroll_bars(core::CoreState& core);

// The element's frame in its parent view's coordinates; queues SetFrame
// when it differs from the one sent.
void set_node_frame(core::CoreState& core, std::uint32_t key, const std::array<float, 4>& frame);

// The frames of an element's children from its window rectangle (an
// attachment placed in its text, say), whether or not their layout changed.
void refresh_children_geometry(core::CoreState& core, std::uint32_t key);

// A coordinate snapped to whole device pixels through a 1/64 grid.
float snap_to_device(float value, float scale);

}  // namespace qel_core::frame
