// Replacing the view-scrollbar hooks at run time: the makers of the
// built-in scroll bars (the library's default bar, and bars given as a
// component type) change, and every built-in bar is made again with the
// new ones. A bar the application's own maker made stays; its view is
// still listed for the frame update's bar pass, which keeps it. The pass
// (`update_bars`) makes the new bars. Engine thread only.
#pragma once

#include "qel_core/state/core_state.h"

namespace qel_core::state {

// Stores the new makers, then, for every live scroll view, list and text
// input in slab order, detaches a bar made by the hooks and marks the view
// for its scroll settings (an input for its props), and lists every such
// element for the bar pass.
// Installing the same makers again makes every built-in bar again. The
// app-wide theme (boxed, or none) replaces the previous one.
void replace_scrollbar_hooks(CoreState& core, tree::ScrollbarMaker view_hook, tree::ScrollbarMaker typed_hook,
                             reactive::ValueRef theme = nullptr);

}  // namespace qel_core::state
