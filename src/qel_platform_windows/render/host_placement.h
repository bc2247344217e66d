// The hosts a window's frame placed, carried to the next frame: the hosts
// that drew into it with their pixel bounds (content with windows of its
// own follows them), the composited hosts in paint order, and the window's
// composition with the link that is set while hosts compose in it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "os/handles.h"
#include "qel_platform_windows/compose/host_layers.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/render/render_pass.h"

namespace qel_platform_windows::render {

struct WindowedHost {
  compose::HostRef host;
  view::HostPixels rect;
};

struct FrameHosts {
  std::vector<WindowedHost> windowed;
  std::vector<compose::HostRef> placed;
  // The window's composition: made with a window that composes, else by
  // the first host that composes in it.
  compose::WindowCompositionRef composition;
  // Set while hosts compose in the window: frames are then drawn whole,
  // with layers above the hosts.
  std::weak_ptr<compose::WindowComposition> layer_link;
};

// The composition the layer link leads to, while it lives.
inline compose::WindowCompositionRef layer_link(const FrameHosts& hosts) { return hosts.layer_link.lock(); }
// A window pass with a layer link starts overlay layers of `composition`
// (w x h pixels) above the hosts it places.
void begin_frame_layers(RenderPass& pass, compose::WindowComposition* composition, std::uint32_t w, std::uint32_t h);

// The frame's drawn hosts, each host once (its first placement): each is
// told its rectangle. A host of the last frame that is not among them
// stays placed when its old rectangle meets no rectangle of `drawn` (the
// frame did not draw where it was); otherwise it is told it is gone, before
// the placed ones are told.
void place_native_hosts(os::Hwnd window, std::vector<WindowedHost>& windowed,
                        std::span<const RenderPass::NativePlacement> placements,
                        const std::optional<std::vector<PixelRect>>& drawn);

// What a window's frame hands on after its present: the drawn hosts
// placed, the composited ones and the layers arranged.
struct FramePlacements {
  std::vector<RenderPass::NativePlacement> native;
  std::vector<RenderPass::HostPlacement> hosts;
  std::vector<std::size_t> marks;
};
// Moves the pass's lists out.
FramePlacements take_placements(RenderPass& pass);
// The layer link follows the frame: set while it places composited hosts
// (answering true when that starts, for a whole frame with layers next),
// cleared after a frame without them, so such frames cost nothing more.
bool place_frame_hosts(FrameHosts& hosts, os::Hwnd window, const FramePlacements& frame,
                       const std::optional<std::vector<PixelRect>>& drawn);

}  // namespace qel_platform_windows::render
