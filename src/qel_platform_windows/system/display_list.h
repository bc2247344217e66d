// The screens as the engine sees them: the public part of every screen of
// the UI thread's screen list (screens/screens.h), in its order.
#pragma once

#include <vector>

#include "qel_core/ambient/ambient.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::system {

// Fills the thread's screen list first when it is still absent.
std::vector<qel_core::ambient::Display> display_list();

// Sends the list to the surface's engine as its screens report; nothing
// without an engine.
void send_display_list(surface::Surface& surface);

}  // namespace qel_platform_windows::system
