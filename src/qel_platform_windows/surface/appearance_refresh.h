// Carries the surface's light or dark appearance (`Surface::dark`) to what
// the system draws for it: the frames of its windows, the menus of the
// thread and the windows' menu bars; then every window repaints. Menu bars
// are built again only when the menu shows icons (their tint follows the
// appearance), else only redrawn. Hidden and minimised further windows get
// their frame's shade but are not invalidated. UI thread only.
#pragma once

namespace qel_platform_windows::surface {

class Surface;

void apply_appearance(Surface& surface);

}  // namespace qel_platform_windows::surface
