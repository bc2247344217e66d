// Which app windows compose: their frames show through a composition (a
// chain that keeps its alpha) rather than a chain on the window, so that
// what they leave clear shows what lies behind them, and the system
// backdrop can show below their content.
//
// A window composes when it is transparent, lets pointer events through
// (none or box-none), or shows a system backdrop on a Windows build that
// draws one. It is decided once, when the window is made; a window whose
// composition cannot be made stays opaque.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/types.h"
#include "qel_platform_windows/shell/resolved_attributes.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::app_window {

struct WindowData;

inline constexpr const char* kNoComposition = "window: no composition, the window is opaque: {}";

bool composes(const shell::ResolvedAttributes& attributes);

// Makes the window's composition when it composes (logging a failure).
void attach_composition(WindowData& data, os::window::Hwnd hwnd);

// Whether a composed window of these attributes clears transparent: it is
// transparent, or shows a system backdrop on a build that draws one.
bool clears_transparent(const shell::ResolvedAttributes& attributes);

// The colour a window of the surface clears its frames with (RGBA, red in
// the top byte): transparent (0) for a composed window that clears
// transparent, else the surface's opaque background. A window id of no
// window of the surface asks for the main window.
std::uint32_t background_colour(surface::Surface& surface, std::uint32_t window_id);

}  // namespace qel_platform_windows::app_window
