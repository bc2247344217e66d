// Window frames: a window's swap chain and the drawing of its view tree
// into it.
//
// Each app window owns a `WindowRender`: its target (the swap chain with
// its frame wait, made on the UI thread's one graphics device, and its
// geometry cache), made at the first frame and again after the device is
// lost, a frame failed or the device generation moved on, and the damage
// its root view's repaint hook collected since the last frame. A window
// with a composition of its own draws into a chain for composition shown
// by it, which keeps the frame's alpha; any other window into an opaque
// chain on the window. The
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
#include <utility>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/gfx/swap_chain.h"
#include "os/window/window.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/render/frame_wait.h"
#include "qel_platform_windows/render/host_placement.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

// The main window's failure texts, then those of the other app windows.
inline constexpr std::string_view kNoSwapChain = "cannot create the swap chain: {}";
inline constexpr std::string_view kResizeFailed = "cannot resize the swap chain: {}";
inline constexpr std::string_view kNoBackBuffer = "cannot get the back buffer: {}";
inline constexpr std::string_view kDrawingFailed = "drawing failed: {}";
inline constexpr std::string_view kNoWindowSwapChain = "cannot create a window's swap chain: {}";
inline constexpr std::string_view kWindowResizeFailed = "cannot resize a window's swap chain: {}";
inline constexpr std::string_view kNoWindowBackBuffer = "cannot get a window's back buffer: {}";
inline constexpr std::string_view kWindowDrawingFailed = "drawing a window failed: {}";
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
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // The device generation the chain was made under.
  std::uint64_t generation = 0;
  // The damage of the last frame, which is stale in the back buffer: none
  // when that frame changed the whole window (or before the first).
  std::optional<std::vector<PixelRect>> buffers;
  bool drawn = false;  // a frame was presented on this target
  // The window pass of the last frame drawn on this target (0 before it).
  std::uint64_t last_pass = 0;
  // A chain for composition shown by the window's composition (its alpha
  // kept), else a chain on the window itself (opaque).
  bool composition = false;
};

// A flip chain of two buffers at `size` pixels (none: the window's client
// size, 1 x 1 for an empty client) with a frame latency of 1 and its frame
// wait, on the thread's device. With a composition, a premultiplied chain
// for composition stretched over the composition's content visual (made
// under its root on first use, kept after) and committed; without one, an
// opaque chain on the window.
os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(
    os::window::Hwnd hwnd, compose::WindowComposition* composition = nullptr,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::nullopt);

// Whether a resized window may draw now: unless the window is hidden,
// minimised or cloaked, the outstanding wait is cancelled and the chain
// waited for up to 50 ms (logging at Debug when it does not come); then the
// ordinary poll.
bool wait_frame_for_resize(WindowTarget& target, os::window::Hwnd hwnd);

struct WindowRender;

// The root view's repaint hook reaches its window's render through this
// link, which the render clears as it goes, so a request costs one load
// and takes no count on the render: the count's atomic update stalled on a
// cache line another thread wrote, in each of a resize's 10,000 requests.
// The link has its cache line to itself.
struct alignas(64) RenderLink {
  WindowRender* render = nullptr;
};

struct WindowRender {
  WindowRender() = default;
  WindowRender(const WindowRender&) = delete;
  WindowRender& operator=(const WindowRender&) = delete;
  ~WindowRender();

  std::unique_ptr<WindowTarget> target;
  // The surface's main window (its failure texts), or another app window.
  bool main_window = false;
  // The views whose backdrop filter was drawn, as frames touched them; a
  // view only this list still holds is gone.
  std::vector<view::ViewRef> backdrop_filter_views;
  surface::PendingRepaint pending;
  // An invalidation is outstanding.
  bool invalidated = false;
  // A frame is being drawn; on the main window a request meanwhile is
  // drawn once more after it (through a posted MSG_FRAME_READY).
  bool rendering = false;
  bool render_again = false;
  // A release of the target asked for during a frame, done after it while
  // the window is not shown.
  bool release_pending = false;
  // The first frame with the application's views was drawn (the main
  // window's).
  bool page_drawn = false;
  // The hosts the last frame placed, and the window's composition: made
  // with the window when it composes (transparent, passing pointers on, a
  // backdrop), else by the first host that composes in it.
  FrameHosts hosts;
  // Made by the first repaint hook installed for the window.
  std::shared_ptr<RenderLink> link;
};

// What one presented frame cost.
struct FrameReport {
  bool presented = false;
  std::chrono::nanoseconds draw{0};
  std::chrono::nanoseconds present{0};
  float coverage = 0;  // of the window, 0 ... 1
  // The canvas replays' share of the drawing.
  std::chrono::nanoseconds canvas{0};
  // The graphics device was lost in this frame and made again.
  bool device_lost = false;
};

// Drops the window's target; a composed window's content visual lets go of
// its chain, so a released chain is not shown any longer.
void drop_target(WindowRender& render);

// Removes the views only `kept` still holds, then appends each touched
// view not in it yet.
void merge_touched_views(std::vector<view::ViewRef>& kept, std::vector<view::ViewRef> touched);

// Records one repaint request of a window's view tree in `render`; false
// while a frame is being drawn (the request is drawn right after it).
bool collect_repaint(WindowRender& render, const view::RepaintRequest& request);

// Installs on the window's root view a hook that collects its requests
// into `render` and asks `hwnd` for a paint once per burst.
void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd);

// Draws and presents one frame of `root` into the window, over `background`
// (RGBA, red in the top byte; 0 leaves a composed window transparent where
// no view draws). A failed drawing (the dirty clip's geometries, a layer's
// end, the end of the drawing) is logged and the whole window asked for
// again; a lost device or a failed present drops the target and the device.
// `shader_views` are the surface's views whose shader samples what lies
// behind them: a damage rectangle that touches one draws and presents it
// whole. `surface_key` is the key of the surface drawn, which the motion
// cache's captures keep.
FrameReport render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root,
                                std::uint32_t background,
                                qel_js::borrow::BorrowCell<std::vector<view::WeakView>>* shader_views = nullptr,
                                std::uint64_t surface_key = 0);

// Pixels per DIP of the window (its DPI / 96).
float window_scale(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::render
