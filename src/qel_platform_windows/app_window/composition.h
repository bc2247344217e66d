// App windows that draw through a composition of their own: their frames go
// to a chain for composition, which keeps its alpha, so what the views do
// not cover shows what lies behind the window.
#pragma once

#include <string_view>

#include "os/window/window.h"
#include "qel_platform_windows/shell/resolved_attributes.h"

namespace qel_platform_windows::render {
struct WindowRender;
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

}  // namespace qel_platform_windows::app_window
