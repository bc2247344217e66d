// The further windows of a surface: windows, dialogs, panels, popups and
// overlays that the script opens (class QelWindow), each bound to the view
// of its window element and kept in the surface's window list as an
// `AppWindow`.
//
// The desktop requests of a window element reach `handle_request` after
// the view batch that carried them: `OpenWindow` makes the window (hidden,
// with the styles and defaults of its kind, its owner, its initial size,
// position and mode), makes its element's view the root of its own view
// tree with a repaint hook of its own, and arms its first show: the
// engine's settle report (after everything queued before the window
// opened) posts MSG_WINDOW_STATE, timer 1 (500 ms) shows it anyway. The
// other requests act on an open window: attributes, window commands, the
// popup menu requests (served by the menu code when it exists).
//
// A modal window disables its owner while it is shown; the owner is
// enabled again when the last modal window over it is hidden or closed.
// Closing a window (its element's view released, or the surface reset)
// takes it out of the list, releases its owner, dismisses its dialogs
// (each answers -1 once), releases its view tree's link and its render
// target, and destroys it. A further window opened with the app's icon
// file shows it (window/icons.h).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "os/window/types.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/app_window/window_metrics.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {
struct WindowRender;
}

namespace qel_platform_windows::app_window {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::app_window";
inline constexpr const char* kCannotCreate = "window: cannot create a window: {}";
inline constexpr const char* kNoWindowFor = "window: no window for {}";
inline constexpr const char* kNoView = "window: no view {}";

// The reason a window event gives for a window hidden with its owner.
inline constexpr uint8_t kHiddenWithOwner = 3;

// The first-show timer of a new window.
inline constexpr uintptr_t kFirstShowTimer = 1;
inline constexpr uint32_t kFirstShowMs = 500;
// The window-state report timer.
inline constexpr uintptr_t kStateTimer = 2;
// A default_size smaller than one point on a side gives this size.
inline constexpr float kDefaultWidth = 480;
inline constexpr float kDefaultHeight = 360;

// The first-show states.
inline constexpr uint8_t kNotShown = 0;
inline constexpr uint8_t kShowing = 1;
inline constexpr uint8_t kShown = 2;

struct AppWindow {
  std::optional<os::window::Hwnd> owner;
  // The window element's view, the root of the window's view tree.
  view::ViewRef root_view;
  os::window::Hwnd hwnd{};
  // The window's target and the damage its root view's hook collected
  // (shared with its WindowData).
  std::shared_ptr<render::WindowRender> render;
  // The client size the surface was last told, physical pixels.
  int32_t client_width = 0;
  int32_t client_height = 0;
  uint32_t window_id = 0;
  // The window's DPI / 96.
  float scale = 1;
  // The size a live resize last drew and presented, physical pixels.
  std::optional<std::pair<int32_t, int32_t>> live_resize_mark;
  // The client size in logical pixels the surface was last told.
  std::optional<std::pair<float, float>> content_size;
  // The metrics last reported to the engine.
  MetricsCache metrics;
  // The state last sent to the engine; none before the first.
  std::optional<qel_core::ambient::WindowState> last_state;
  uint8_t first_show = kNotShown;
  bool focus_when_shown = false;
  bool modal = false;
  bool placed = false;
  bool hidden = false;
  bool closed = false;
};

using AppWindowRef = std::shared_ptr<AppWindow>;

// Serves one desktop request of the window with `window_id`; `view` is the
// window element's view (none when it is gone). Window 1, the main window,
// takes its window commands (a Close destroys it through a posted
// MSG_DESTROY_WINDOW) and Quit.
void handle_request(surface::Surface& surface, uint32_t window_id, const view::ViewRef& view,
                    const qel_core::messages::WindowCommand& request);

// The batch's requests of further windows, in order (mount's
// `WindowTables::window_requests`), then the windows whose element views
// were released.
void serve_window_requests(surface::Surface& surface);

// The record of the open window with that id (none for 1, the main window).
AppWindowRef window_record_by_id(surface::Surface& surface, uint32_t window_id);
// The root view of the window with that id: 1 is the main window's root.
view::ViewRef window_by_id(surface::Surface& surface, uint32_t window_id);
// The size in logical pixels of a window's root view: the window's client
// size, since the core never gives a window's root a frame; a root that has
// a frame of its own (or a view that roots no window) answers its frame.
view::Vec2 window_root_size(surface::Surface& surface, const view::View& root);
// The root view and handle of the window an accessibility root id names:
// 1 the main window, else the further window with that id; none when there
// is no such window (or the main window has no handle yet).
struct RootWindow {
  view::ViewRef root;
  os::window::Hwnd hwnd{};
  // The window's logical-to-physical scale: the surface's for the main
  // window, else the window's DPI / 96.
  float scale = 1;
};
std::optional<RootWindow> window_for_root(surface::Surface& surface, uint32_t root_id);
// The window that shows the view: a further window's, else the main one.
os::window::Hwnd hwnd_for_view(surface::Surface& surface, view::View& view);

// The window that owns a system dialog (a file or image picker) the
// surface opens: the further window that is the foreground window, when
// visible; else the main window's root window, when visible; else the
// first visible further window; none when no window of the surface shows.
std::optional<os::window::Hwnd> dialog_owner(surface::Surface& surface);

// A modal window with an owner disables the owner while it is shown (an
// owner another shown modal window already disabled stays so).
void disable_modal_owner(surface::Surface& surface, AppWindow& window);
// Enables the owner the window disabled, unless another open modal window
// still keeps it disabled.
void release_modal_owner(surface::Surface& surface, AppWindow& window);

// Hides a further window once: its owner is enabled again, the window is
// hidden and the script learns it (window event 3 with the reason); the
// windows it owns are hidden with it and let go (`release_owned_windows`).
void hide_window(surface::Surface& surface, uint32_t window_id, uint8_t reason);

// The further windows that `owner` owns, in list order, lose it: each is
// hidden first (reason 3, its own owned windows with it) when `hide`, else
// its own owned windows are let go first; then its owner link is cleared,
// in the window and in its record, so that it outlives its owner.
void release_owned_windows(surface::Surface& surface, os::window::Hwnd owner, bool hide);

// Closes a window taken out of the surface's list. The windows it owns
// survive it: hidden with it unless it was hidden already (which let them
// go then).
void close_window(surface::Surface& surface, AppWindow& window);
// Takes every window out of the surface's list and closes it.
void close_all_windows(surface::Surface& surface);

// The first show (MSG_WINDOW_STATE or timer 1, whichever comes first; the
// later one does nothing): the surface's waiting events are drained, then
// the window's frame is drawn and the window shown, unless it was hidden
// meanwhile; its state is reported once either way. A window closed before
// or by the drain shows nothing and reports nothing.
void first_show(surface::Surface& surface, AppWindow& window);

// The window's new client size (physical pixels): the size and scale are
// stored; unless the window is minimised (a side of 0), a content size in
// device-independent pixels that differs from the one sent last is
// reported to the engine (window metrics with zero insets, see
// window_metrics.h). Only for a window that hosts content (placed, with a
// root view).
void apply_client_size(surface::Surface& surface, AppWindow& window, int32_t width, int32_t height);

// While a frameless, transparent or client-drawn window is dragged larger,
// its content follows the drag: a new size at least as large as the last
// one on both sides is handed to the window and drawn at once (`rect` is
// the window rectangle, or the client rectangle when `is_client_rect`). A
// shrinking drag draws nothing until the window has its size. Only for a
// shown window that is neither maximised nor full screen.
void render_live_resize(surface::Surface& surface, uint32_t window_id, const os::window::Rect& rect,
                        bool is_client_rect);

// Quits at once: the session-end hold ends (its block reason removed), the
// main window is destroyed through a posted MSG_DESTROY_WINDOW and the
// message loop is asked to end.
void quit_now(surface::Surface& surface);
// Posts MSG_DESTROY_WINDOW to the main window.
void post_destroy_main(surface::Surface& surface);

// Fills the window's client area with its plain background colour, so that
// area a resize exposes is not left empty until the next frame; nothing
// for a window that clears transparent.
void fill_resized_background(surface::Surface& surface, uint32_t window_id, os::window::Hwnd hwnd);

// Draws the window's frame when it is visible and not minimised.
void render_app_window(surface::Surface& surface, AppWindow& window);

}  // namespace qel_platform_windows::app_window
