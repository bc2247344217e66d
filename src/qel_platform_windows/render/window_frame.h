// Window frames: a window's swap chain and the drawing of its view tree
// into it.
//
// Each app window owns a `WindowRender`: its target (device, swap chain on
// the window, device context, geometry cache), made at the first frame and
// again after the device is lost or a frame failed, and the damage its root
// view's repaint hook collected since the last frame. The hook asks the
// window for one paint per burst of requests (`invalidate_rect` once until
// the next frame). A frame draws the tree clipped to the bounds of its dirty
// rectangles (the whole window on the first frame, after a resize, a new
// target or a whole-window request), then presents those rectangles. A frame
// the chain cannot take yet keeps its damage and is drawn at the
// MSG_FRAME_READY the frame wait posts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/gfx/swap_chain.h"
#include "os/window/window.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/render/frame_wait.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

inline constexpr std::string_view kNoHardwareDevice = "no hardware Direct3D device ({}); drawing with WARP";
inline constexpr std::string_view kDeviceLost = "the graphics device was lost; recreating it";
inline constexpr std::string_view kTargetFailed = "render: no window target ({})";
inline constexpr std::string_view kFrameFailed = "render: the frame failed ({})";

struct WindowTarget {
  os::Ref<os::gfx::Device> device;
  os::Ref<os::gfx::SwapChain> chain;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::Factory> factory;
  // Closed before the chain is released.
  std::unique_ptr<FrameWait> frame_wait;
  GeometryCache geometries;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // The damage of the last frame, which is stale in the back buffer: none
  // when that frame changed the whole window (or before the first).
  std::optional<std::vector<PixelRect>> buffers;
  bool drawn = false;  // a frame was presented on this target
};

// A device (hardware, else WARP with one warning), a flip chain of two
// buffers on the window at its client size (1 x 1 for an empty client)
// with a frame latency of 1 and its frame wait, and a context.
os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(os::window::Hwnd hwnd);

// Damage collected by the root view's hook between frames.
struct PendingDamage {
  bool whole = false;
  std::vector<DipRect> areas;
  std::vector<view::ViewRef> views;
  bool invalidated = false;
};

struct WindowRender {
  std::unique_ptr<WindowTarget> target;
  PendingDamage pending;
};

// Installs on the window's root view a hook that collects its requests
// into `render` and asks `hwnd` for a paint once per burst.
void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd);

// The view's rectangle in window DIPs (frames and extra offsets up the
// parent chain).
DipRect window_rect(const view::View& view);

// Draws `view` and its subtree at its parent's window origin (ox, oy) under
// the opacity of its ancestors.
void draw_subtree(RenderPass& pass, view::View& view, float ox, float oy);

// Draws and presents one frame of `root` into the window; answers whether
// it presented.
bool render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root);

}  // namespace qel_platform_windows::render
