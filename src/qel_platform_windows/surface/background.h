// Whether the surface's main window lets what lies behind it show through
// where its views draw nothing. Only a composed window (or a frame drawn
// into a chain that keeps its alpha) can: an opaque chain always covers the
// window. Such a window shows through when it is transparent, and when it
// asks for a system backdrop on a Windows build that draws one (22621 and
// later).
#pragma once

#include <cstdint>

namespace qel_platform_windows::surface {

class Surface;

// The first Windows build that draws a system backdrop behind a window.
inline constexpr uint32_t kFirstBackdropBuild = 22621;

bool has_see_through_background(Surface& surface);

}  // namespace qel_platform_windows::surface
