// Window frames: a window's swap chain and the drawing of its view tree
// into it.
//
// Each app window owns a `WindowRender`: its target (the swap chain on the
// window with its frame wait, made on the UI thread's one graphics device,
// and its geometry cache), made at the first frame and again after the
// device is lost, a frame failed or the device generation moved on, and the
// damage its root view's repaint hook collected since the last frame. The
// hook asks the window for one paint per burst of requests (`invalidate_rect`
// once until the next frame). A frame turns the damage into pixel
// rectangles (the whole window on the first frame, after a resize, a new
// target or when the damage is not rectangles), draws the tree clipped to
// them (one rectangle: an axis-aligned clip; several: a layer masked by
// their union) and presents them. A frame the chain cannot take yet keeps
// its damage and is drawn at the MSG_FRAME_READY the frame wait posts; a
// resized window instead waits up to 50 ms for the chain, so the new size
// shows at once. The window's DPI sets the pixels per DIP.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/gfx/swap_chain.h"
#include "os/window/window.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/render/frame_wait.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

inline constexpr std::string_view kNoSwapChain = "cannot create the swap chain: {}";
inline constexpr std::string_view kResizeFailed = "cannot resize the swap chain: {}";
inline constexpr std::string_view kNoBackBuffer = "cannot get the back buffer: {}";
inline constexpr std::string_view kDrawingFailed = "drawing failed: {}";
inline constexpr std::string_view kPresentFailed = "present failed: {}";
inline constexpr std::string_view kResizedFrameLate = "a resized window's frame in flight was not shown in time";
// How long a resized window waits for its chain.
inline constexpr std::chrono::milliseconds kResizeWait{50};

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
  // The device generation the chain was made under.
  std::uint64_t generation = 0;
  // The damage of the last frame, which is stale in the back buffer: none
  // when that frame changed the whole window (or before the first).
  std::optional<std::vector<PixelRect>> buffers;
  bool drawn = false;  // a frame was presented on this target
};

// A flip chain of two buffers on the window at its client size (1 x 1 for
// an empty client) with a frame latency of 1 and its frame wait, on the
// thread's device. With a composition the chain is one for composition that
// keeps its alpha, shown as the composition's content.
os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(os::window::Hwnd hwnd,
                                                               compose::WindowComposition* composition = nullptr);

// Whether a resized window may draw now: unless the window is hidden,
// minimised or cloaked, the outstanding wait is cancelled and the chain
// waited for up to 50 ms (logging at Debug when it does not come); then the
// ordinary poll.
bool wait_frame_for_resize(WindowTarget& target, os::window::Hwnd hwnd);

struct WindowRender {
  std::unique_ptr<WindowTarget> target;
  surface::PendingRepaint pending;
  // An invalidation is outstanding.
  bool invalidated = false;
  // A frame is being drawn; a request meanwhile is drawn once more after.
  bool rendering = false;
  bool render_again = false;
  // A release of the target asked for during a frame, done after it while
  // the window is not shown.
  bool release_pending = false;
  // The window's composition when it composes (made by the window shell):
  // its frames show through it, with the system backdrop below them.
  std::shared_ptr<compose::WindowComposition> composition;
};

// What one presented frame cost.
struct FrameReport {
  bool presented = false;
  std::chrono::nanoseconds draw{0};
  std::chrono::nanoseconds present{0};
  float coverage = 0;  // of the window, 0 ... 1
};

// Records one repaint request of a window's view tree in `render`; false
// while a frame is being drawn (the request is drawn right after it).
bool collect_repaint(WindowRender& render, const view::RepaintRequest& request);

// Installs on the window's root view a hook that collects its requests
// into `render` and asks `hwnd` for a paint once per burst.
void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd);

// Draws and presents one frame of `root` into the window, over `background`
// (RGBA, red in the top byte; 0 leaves the frame transparent where no view
// draws).
FrameReport render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root,
                                std::uint32_t background);

// Pixels per DIP of the window (its DPI / 96).
float window_scale(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::render
