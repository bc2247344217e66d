// Which elements the core positions on their own, apart from their
// parent's flow: screens, modals, header items, input accessories and
// overlays by kind, and elements lifted into an overlay layer or made as a
// view's built-in scroll bar.
#pragma once

#include "qel_core/tree/cull.h"

namespace qel_core::frame::lists {

inline bool separately_positioned_kind(core::NodeKind kind) { return core::layout::cull::own_layer_kind(kind); }

inline bool separately_positioned(const core::ElementNode& n) {
  return separately_positioned_kind(n.node_kind) || n.overlay_layer || n.builtin_bar;
}

}  // namespace qel_core::frame::lists
