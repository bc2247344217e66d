// The Surface: the UI thread's record of one application and its windows.
//
// A surface ties the application to its main window: the view tree that the
// engine's frames build, the ends of the channels to and from the engine, the
// engine thread itself, the ticker that paces frames and the frame loop's
// marks. It lives on the UI thread only and is shared there by reference
// (std::shared_ptr; the windows and the registry hold weak references, so a
// window never keeps its surface alive). The records that other threads hold
// too (the window cell, `pending_post`, the engine records, the frame
// statistics) are counted atomically.
//
// Each surface has a key from a process-wide counter starting at 1. Windows,
// closures and timers that must find their surface later keep the key, and
// the thread's registry answers it (`surface_for_window`). Fields that code
// re-enters sit in borrow cells; a conflicting borrow stops the thread.
//
// Releasing the last reference runs the release sequence: the registry entry
// (and any dead ones) go first, then the fields in declaration order, so the
// engine thread is stopped and joined before its handle, the event receiver
// and the window parts are released, and the ticker is stopped and joined.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "os/clock/source.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/records/element_event.h"
#include "qel_core/messages/engine_event.h"
#include "qel_engine/perf.h"
#include "qel_engine/surface_event/surface_event.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/graph/animation_graph.h"
#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/input/wheel_state.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/popup/popup_window.h"
#include "qel_platform_windows/view/image_state.h"
#include "qel_platform_windows/surface/engine_thread.h"
#include "qel_platform_windows/ticker/ticker.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/channel.h"

namespace qel_platform_windows::app_window {
struct AppWindow;
}
namespace qel_platform_windows::menu {
struct MenuState;
}

namespace qel_platform_windows::keys {
struct KeyRecord;
}

namespace qel_platform_windows::surface {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::surface";

using qel_js::borrow::BorrowCell;
// A per-frame callback's answer: 0 drops the callback, 1 keeps it with its
// flag cleared, 2 keeps it with its flag set, asking for a frame at `value`
// (seconds since the surface's origin).
struct FrameAnswer {
  uint8_t keep = 0;
  double value = 0;
};

// Called at each frame tick with the tick's time; it keeps what it needs of
// its surface (its key) itself.
struct FrameCallback {
  std::move_only_function<FrameAnswer(double now)> call;
  uint8_t flag = 0;
  double value = 0;
};

// The surface's own frame series between two statistics summaries.
struct FrameSeries {
  std::vector<std::chrono::nanoseconds> tick, drain, paint, present, canvas;
  // The share of the window each frame repainted (0 ... 1).
  std::vector<float> drawn;
  // Process CPU time with the instant it was read, over the last second.
  std::deque<std::pair<std::chrono::nanoseconds, std::chrono::steady_clock::time_point>> cpu_samples;
  std::optional<std::chrono::steady_clock::time_point> last_summary;
};

// What the surface keeps of the session's end (the UI thread only).
// `hold_state`: 2 idle, 0 the application was asked to quit and has not
// answered, 1 the session's end is held (bit 0: a block reason may be
// shown and is removed when the hold ends). `hold_generation` counts the
// asks and holds, so that a time-out or a posted end acts on its own hold
// only.
struct SessionEnd {
  static constexpr uint8_t kIdle = 2;
  static constexpr uint8_t kAsked = 0;
  static constexpr uint8_t kHolding = 1;
  uint8_t hold_state = kIdle;
  uint64_t hold_generation = 0;
  // The application's quit-request options; only the first byte is read
  // (1: the session's end may be held or asked about).
  std::array<uint8_t, 2> hold_request{};
  // The application decides about quitting itself.
  bool app_decides_quit = false;
  // The app run has entered its message loop.
  bool run_loop_ready = false;
};

using SurfaceEventReceiver = qel_util::Receiver<qel_engine::surface_event::SurfaceEvent>;
using SurfaceEventSender = qel_util::Sender<qel_engine::surface_event::SurfaceEvent>;

// The main window's handle, shared with the engine's sink, which reads it on
// the engine thread; null while there is no window.
class WindowCell {
 public:
  os::window::Hwnd get() const { return os::window::Hwnd{value_.load(std::memory_order_acquire)}; }
  void set(os::window::Hwnd hwnd) { value_.store(hwnd.value, std::memory_order_release); }

 private:
  std::atomic<uint64_t> value_{0};
};

// The surface's link to its shader device: not asked for, waiting for the
// answer (published from any thread: the flag is set after the value was
// sent), or settled (none: the surface has no shader device).
struct ShaderDeviceLink {
  struct Pending {
    std::optional<qel_util::Receiver<uint8_t>> answer;
    std::shared_ptr<std::atomic<bool>> published;
  };
  struct Settled {
    std::shared_ptr<const uint8_t> kind;
  };
  std::variant<std::monostate, Pending, Settled> state;
};
// The shader device record a settled link hands out: its kind byte.
using SharedShaderDevice = std::shared_ptr<const uint8_t>;

class Surface {
 public:
  Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  // The release sequence (see the file comment).
  ~Surface();

  // Fields in release order.
  // The main window's root view.
  view::ViewRef root_view;
  // Node id to view (the root view is entered under node id 1) with the
  // state of the batch being applied; borrowed while the view tree is in
  // use.
  BorrowCell<mount::MountState> mount_table;
  // The window-side tables that mounting keeps up to date.
  BorrowCell<mount::WindowTables> window_tables;
  // How the image views load their images (`window_tables` points at it).
  std::unique_ptr<view::ImageLoads> image_loads;
  BorrowCell<std::optional<EngineThread>> engine_thread;
  BorrowCell<std::optional<EngineHandle>> engine_handle;
  // Link texts received before the engine existed; taken by the engine start.
  std::vector<std::string> pending_links;
  BorrowCell<std::optional<SurfaceEventReceiver>> event_receiver;
  // True while a MSG_SURFACE_EVENTS is on its way or a drain runs.
  BorrowCell<std::shared_ptr<std::atomic<bool>>> pending_post;
  const std::shared_ptr<WindowCell> window_cell = std::make_shared<WindowCell>();
  // The window metrics part of the environment handed to the core.
  qel_core::ambient::AmbientEnvironment environment;
  // The application's icon file, given to every window it opens.
  std::optional<std::filesystem::path> icon_path;
  // The main window's client size in pixels and its pixels per DIP, as its
  // last WM_SIZE or WM_DPICHANGED read them.
  std::int32_t main_pixel_width = 0;
  std::int32_t main_pixel_height = 0;
  float main_scale = 1;
  BorrowCell<std::optional<qel_core::messages::KeyTablesRecord>> pending_key_tables;
  // Present while frame statistics are on.
  BorrowCell<std::shared_ptr<qel_engine::perf::PerfStats>> frame_stats;
  BorrowCell<FrameSeries> frame_series;
  ticker::TickerHandle ticker;
  std::vector<std::move_only_function<void()>> deferred_callbacks;
  // Optional receivers of ErrorText and Notify; nothing in the runner sets
  // them.
  std::function<void(std::string_view)> error_hook;
  std::function<void()> notify_hook;
  // Called after each frame a window of the surface presented; the app
  // run's close switch counts them.
  std::function<void()> frame_hook;
  // The animation graph and the native components its props reach.
  BorrowCell<graph::AnimationGraph> graph;
  // The native components the application's views may name, with the names
  // already reported as not registered (installed together at start-up),
  // and the host of each native view by node id.
  BorrowCell<native::ComponentTables> native_components;
  BorrowCell<native::HostTable> native_hosts;
  // The input code's pending target between events.
  BorrowCell<view::ViewRef> pending_target;
  // The pointers that are down, the pinch between two of them and the
  // pointer dispatch's other state.
  input::PointerState pointer;
  // The wheel's latches, precise sequence and zoom.
  input::WheelState wheel;
  // The further windows the script opened, in the order they opened.
  BorrowCell<std::vector<std::shared_ptr<app_window::AppWindow>>> app_windows;
  // The overlays shown in popup windows of their own, and the work area
  // last reported for each visible window.
  BorrowCell<std::vector<popup::PopupWindowRef>> overlay_windows;
  BorrowCell<std::vector<popup::WorkAreaEntry>> work_areas;
  BorrowCell<ShaderDeviceLink> device_link;
  // The views whose shader samples what lies behind them: a frame whose
  // damage touches one draws and presents it whole.
  BorrowCell<std::vector<view::WeakView>> shader_views;
  // The menus: the application menu, the menu bars, the popup menu
  // (made by the menu code on first use).
  std::shared_ptr<menu::MenuState> menus;

  // Plain fields.
  const uint64_t key;
  // The UI thread's dispatcher window, the target of this surface's closures.
  os::window::Hwnd dispatcher{};
  uint8_t dark = 0;
  uint8_t primary = 0;
  SessionEnd session_end;
  // The count the application's taskbar badge shows (0: none), applied
  // again to a taskbar button made anew.
  uint32_t badge_count = 0;
  // A reset was posted (its view tree was in use) and has not run yet.
  bool reset_deferred = false;

  // The frame loop's marks (UI thread only).
  bool draining = false;
  bool drain_again = false;
  // The engine asked for a frame; the next tick asks it for one.
  bool frame_requested = false;
  // Set by a synchronous resize until the engine's ResizeDone arrives.
  bool waiting_for_resized_frame = false;
  // The main window's logical client size whose layout the page's first
  // frame waits for (resize_wait.h), and the timer that ends the wait.
  std::optional<std::pair<float, float>> first_frame_awaits;
  uintptr_t first_frame_timer = 0;
  // The drain's batch, kept between drains so that its room is reused.
  std::vector<qel_engine::surface_event::SurfaceEvent> drain_batch;
  // A batch since the automation events were last raised changed what
  // automation clients see.
  bool accessibility_update_seen = false;
  // The element that automation clients focused without the keyboard focus
  // (one that cannot take it); replaced by the next such focus.
  std::optional<qel_core::records::NodeId> accessibility_focus;
  // The surface's frame work (MSG_WAKE_SURFACE) is running.
  bool timer_busy = false;
  // One of its windows is in a size/move loop.
  bool in_size_move = false;
  // A shader-device poll met a busy view and waits for its retry timer.
  bool shader_retry_armed = false;

  // Frame pacing: the surface measures time in seconds from `origin`, on
  // the process's installed clock (a manual one in tests).
  std::chrono::steady_clock::time_point origin = os::clock::source().now();
  double last_tick_time = 0;
  BorrowCell<std::vector<FrameCallback>> frame_callbacks;
  // One wake timer outstanding at most, for `wake_deadline`.
  bool wake_scheduled = false;
  double wake_deadline = 0;
  // The change counter's value at the last whole-window redraw request.
  std::uint64_t redraw_stamp = 0;
  // A left press on an app-drawn drag region of a window's title bar,
  // waiting to become the system's move loop or a click.
  struct TitleBarDrag {
    view::ViewRef view;
    os::window::Hwnd hwnd;
    os::window::Point screen;  // the press point, screen pixels
    float x = 0, y = 0;        // and in client logical pixels
    os::window::LParam lparam = 0;
  };
  BorrowCell<std::optional<TitleBarDrag>> title_bar_drag;
  // The window whose caption right-press the app took (its context menu):
  // the matching release is swallowed too.
  std::optional<os::window::Hwnd> caption_right_press;
  // The time of the last key event sent (ms since `origin`): key event
  // times never go back.
  double key_event_time = 0;
  // The windows' key capture lists and the key scopes' states, as the
  // engine last told them.
  key_bindings::KeyCaptureTables key_capture;
  // See every key-down of the surface's windows (the window's id, 1 the
  // main window) before the key dispatch, in order; the first that answers
  // true takes the key.
  std::vector<std::function<bool(Surface&, qel_core::records::NodeId, const keys::KeyRecord&)>> key_interceptors;
  // A key-down opened a context menu: the WM_CONTEXTMENU the key goes on
  // to make is swallowed. The next key-down other than a modifier clears it.
  bool context_menu_key = false;
  // A key-down with Alt held was handled: the window procedure drops the
  // WM_SYSCHAR it makes, and the Alt key's release is handled too (it
  // clears the flag).
  bool swallow_syschar = false;
};

using SurfaceRef = std::shared_ptr<Surface>;

// Makes a surface with the next key, its root view entered under node id 1,
// and enters it in this thread's registry.
SurfaceRef make_surface();

// A strong reference to the live surface with `key`, or none.
SurfaceRef surface_for_window(uint64_t key);

// Enters `surface` under its key, replacing an entry already there.
void enter_surface(const SurfaceRef& surface);

// Every live surface of this thread.
std::vector<SurfaceRef> live_surfaces();

// The number of registry entries, dead ones included.
size_t registry_size_for_testing();

// The surface that RunOnUi callables run with; null outside one.
Surface* current_surface();
// Installs `surface` as the thread's current surface until destroyed.
class CurrentSurfaceScope {
 public:
  explicit CurrentSurfaceScope(Surface* surface);
  ~CurrentSurfaceScope();
  CurrentSurfaceScope(const CurrentSurfaceScope&) = delete;
  CurrentSurfaceScope& operator=(const CurrentSurfaceScope&) = delete;

 private:
  Surface* previous_;
};

// Sends one element event to the surface's engine; without an engine the
// value is dropped. A press, an accessibility action or a menu event first
// releases the input code's pending target.
void send_engine_event(Surface& surface, qel_core::records::NodeId node, qel_core::records::EventKind kind,
                       qel_core::records::EventPayload value);

// Sends any other engine message (an interaction state, a scroll report)
// through the surface's engine link; without one it is dropped.
void send_engine_message(Surface& surface, qel_core::messages::EngineEvent event);

// Releases the surface's engine: the engine thread is stopped and joined,
// then its handle and the surface event receiver are released.
void release_engine(Surface& surface);

}  // namespace qel_platform_windows::surface
