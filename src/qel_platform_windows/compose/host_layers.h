// The visual order of a window that shows hosts through visuals of their
// own (web views, video, native components that compose).
//
// Under the composition's root sit, bottom first, the content visual (the
// window's main chain) and then, in paint order, the visuals of the hosts
// placed in the frame interleaved with overlay layers: a host's visual
// covers what was drawn before it, so whatever the view walk draws after a
// host goes to a transparent layer of its own above it. Two hosts with views
// drawn after each give [host 1, layer 0, host 2, layer 1].
//
// Layers persist from frame to frame and are reused in order; a layer's
// chain is made again after device loss and resized with the window, its
// target bitmap made again when the scale changes. After each frame the
// placed hosts are told where they go (and hosts placed in the previous
// frame but not this one that they are gone), the order is rebuilt when it
// changed, and the device commits (also when nothing changed, so a host's
// own visual changes show). UI thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "os/handles.h"
#include "os/status.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::compose {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::compose";
inline constexpr std::string_view kNoLayer = "compose: no layer above the web view: {}";
inline constexpr std::string_view kCommitFailed = "compose: commit failed: {}";
inline constexpr std::string_view kNotMovedBack = "compose: target not moved back below child windows: {}";

using HostRef = qel_util::Rc<view::Host>;

// Called by the view walk before each view: when a host was placed since
// the last layer started, the pass moves onto the next overlay layer (made,
// resized or given a new bitmap as needed), its stack of clips and layers
// carried over, and records how many hosts lie below it. A layer that
// cannot be had leaves the pass on its target ("compose: no layer above the
// web view: ", Warn under the render target); a failure to end the drawing
// on the old target is kept as the pass's first `layer_error`.
void enter_layer_above_host(render::RenderPass& pass);

// After a frame of `window`: tells the hosts of the old `placed` list that
// are not placed any longer, then each placement where it goes; `placed`
// becomes the frame's hosts. With a composition, the visual order is
// rebuilt from the hosts' visuals and the layers `marks` name (a layer
// follows the hosts its mark counts), and committed ("compose: commit
// failed: " at Warn).
void arrange_frame(os::Hwnd window, std::vector<HostRef>& placed, WindowComposition* composition,
                   std::span<const render::RenderPass::HostPlacement> placements, std::span<const std::size_t> marks);

// Makes the window's target again, shown above (true) or below the
// window's child windows; nothing when it already is. On a failure the old
// target stays in place and the error is answered.
os::HrResult<void> set_target_topmost(WindowComposition& composition, bool topmost);
// The target back below the child windows, a failure logged ("compose:
// target not moved back below child windows: ", Warn).
void restore_target_below(WindowComposition& composition);

}  // namespace qel_platform_windows::compose
