// Surface frame updates: the animation graph's state made visible between
// engine turns.
//
// One call propagates the graph's changed values to their bound targets,
// sends each native-component prop whose value changed since its last send
// (a colour as 0xAARRGGBB), keeps a node whose component does not exist yet
// for the next call, and reports the animations that completed to the
// engine (EngineEvent 40). The graph's cell is held only while the props
// are collected: components are called with no surface cell borrowed, and
// may call back into the surface.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

void run_frame_updates(Surface& surface);

// The views' step of it: writes the bound values of every dirty view into
// it, and gives the views that lost their bindings their own props back; a
// view whose values changed repaints.
void step_view_animations(graph::AnimationGraph& graph, const mount::ViewTable& views);

}  // namespace qel_platform_windows::surface
