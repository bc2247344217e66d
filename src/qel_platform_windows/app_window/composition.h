// App windows that draw through a composition of their own: their frames go
// to a chain for composition, which keeps its alpha, so what the views do
// not cover shows what lies behind the window.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/window.h"
#include "qel_platform_windows/shell/resolved_attributes.h"

namespace qel_platform_windows::render {
struct WindowRender;
}

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::app_window {

inline constexpr std::string_view kNoComposition = "window: no composition, the window is opaque: {}";

// A window composes when it is transparent, lets presses through (pointer
// events none or box-none), or asks for a system backdrop on a Windows
// build that draws one.
bool composes(const shell::ResolvedAttributes& attributes);

// Gives a composing window its composition (none for another window). A
// failure is logged at warning level and the window stays opaque.
void attach_composition(os::window::Hwnd hwnd, const shell::ResolvedAttributes& attributes,
                        render::WindowRender& render);

// Whether a composed window of these attributes clears transparent: it is
// transparent, or shows a system backdrop on a build that draws one.
bool clears_transparent(const shell::ResolvedAttributes& attributes);

// The colour a window of the surface clears its frames with (RGBA, red in
// the top byte): transparent (0) for a composed window that clears
// transparent, else the surface's opaque background. A window id of no
// window of the surface asks for the main window.
std::uint32_t background_colour(surface::Surface& surface, std::uint32_t window_id);

}  // namespace qel_platform_windows::app_window
