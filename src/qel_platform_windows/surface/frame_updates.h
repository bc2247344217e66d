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
#include <span>
#include <vector>
#include <string_view>

#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/animated_values.h"

namespace qel_platform_windows::surface {

void run_frame_updates(Surface& surface);

// The views' step of it: gives the views that lost their bindings their
// own values back, writes the bound values of every dirty view into it (a
// view not mounted yet is sampled at a later step), and keeps the graph's
// `moving_views`: a view whose animated translation moved it stays listed
// for this step and the next, and leaves at the one after, its capture
// forgotten.
void step_view_animations(graph::AnimationGraph& graph, const mount::ViewTable& views);

// A view's bindings sampled: a later binding of an item overwrites an
// earlier one; a transform step past the 16th and unknown kinds drive
// nothing.
view::AnimatedValues sample_bindings(graph::AnimationGraph& graph,
                                     std::span<const qel_core::records::AnimationBinding> bindings);

// Whether a listed view still settles: it moved in this step (`moved` is
// sorted), or its countdown stays above 0 after one more step.
bool still_moving(const std::vector<graph::NodeId>& moved, const mount::ViewTable& views, graph::NodeId node);

}  // namespace qel_platform_windows::surface
