// Page changes drawn by a transition shader. A screen whose header options
// carry a transition shader has its stack's page changes drawn by that
// shader once the surface's shader device is ready: both pages are
// recorded as pictures, and a view of the stack's size, placed over the
// pages, hosts the shader's drawing of the change between them
// (`shader::ShaderTransitionHost`). The view is the change's transition
// view and leaves with the change.
#pragma once

#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/navigation/navigation_state.h"

namespace qel_platform_windows::navigation {

// The page shown while the shader has drawn no frame: the page the change
// ends on (the sides are the outgoing page first, then the incoming one).
inline constexpr std::uint8_t kShaderFallbackSide = 1;

// Starts `change` as a shader's transition when the header options it
// holds (`PageChange::page_options`: the incoming page's, or going back
// the outgoing one's) name a transition shader, the surface's shader device is ready
// (`WindowTables::shader_device`) and both pages can be recorded: the
// change then takes the transition's length and its transition view
// (`PageChange::transition`; a previous one is detached). Answers whether
// it did; any other change is left as it was.
bool start_shader_transition(mount::WindowTables& tables, PageChange& change);

}  // namespace qel_platform_windows::navigation
