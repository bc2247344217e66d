// Taking an application off its surface: the surface reset.
//
// The reset leaves the surface, its main window and its root view in place
// and empty: the session-end hold ended, the engine's handle and thread
// released (the thread stopped and joined), the surface event receiver
// gone (the engine's sink then discards what it sends), the view tree
// emptied with the root view entered again under node id 1 with default
// props, the window tables' focus, pointer and drop records empty, the
// frame loop's marks cleared and the deferred callbacks dropped unrun; then
// the window's size is read again, the metrics published and the window
// repainted. It runs at the main window's WM_DESTROY, at the session's end,
// at every engine start and after the app run's message loop.
//
// While code further up the stack uses the view tree or the window tables
// the reset cannot run: it is posted once to the UI thread's dispatcher (a
// closure holding the surface's key) and runs when that closure does; a
// second request meanwhile posts nothing.
#pragma once

#include <cstdint>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

void reset_app_state(Surface& surface);

// The deferred reset's closure: resets the surface with `key` when it still
// exists and its deferred flag is still set.
void run_deferred_reset(uint64_t key);

}  // namespace qel_platform_windows::surface
