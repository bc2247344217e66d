// Surface visibility, environment and redraw.
//
// A window is showing when it is visible and its root is not minimised; it
// is on screen when, besides, the shell has not cloaked it (another virtual
// desktop). The surface's lifecycle follows: hidden (2) when no window of
// it is on screen or the session is locked, disconnected, ending or its
// display is off; else active (0) or inactive (1) by whether the
// application is in front. Publishing the window metrics stores the
// environment with that lifecycle (and the window's pixel ratio) and sends
// it to the engine when it changed, then brings the surface's resources in
// line: a window that stops showing gives its render target back, one that
// shows again is repainted whole, vertical-blank ticks run only while a
// window is on screen, and once no window of the thread can be seen the
// thread gives its graphics caches and memory back (once per hidden period).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/window/win_events.h"
#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

inline constexpr std::string_view kAppLogTarget = "qel_platform_windows::app";
inline constexpr std::string_view kWorkingSetNotEmptied = "could not empty the working set: {}";

// The system's accent colours, each RGBA (red in the highest byte).
struct AccentColours {
  std::uint32_t accent = 0;
  std::uint32_t accent_light = 0;
  friend bool operator==(const AccentColours&, const AccentColours&) = default;
};

// The UI thread's session and display conditions, kept by the window
// procedure from the system's notifications.
struct ThreadConditions {
  bool session_locked = false;
  bool session_disconnected = false;
  bool display_off = false;
  bool session_ending = false;
  std::optional<bool> application_active;  // unknown until first reported
  // None when the palette could not be read.
  std::optional<AccentColours> accent;
};
ThreadConditions& thread_conditions();

bool is_showing(os::window::Hwnd hwnd);
bool is_on_screen(os::window::Hwnd hwnd);

std::uint8_t lifecycle_state(Surface& surface, std::uint8_t previous);
// Puts the display first in the list of recent displays, the others after
// it in their order without it, at most eight in all.
void remember_display(qel_core::ambient::RecentDisplays& recent, std::uint64_t display);
// The main window's state for the environment record: where it is, where
// it goes back to when restored (its placement) and its mode, with the
// flag that its placement changed since the first report (set once the
// placement or mode differs from `previous`, and kept). `previous` when the
// window cannot be read.
std::optional<qel_core::ambient::WindowState> window_state_record(
    os::window::Hwnd hwnd, const std::optional<qel_core::ambient::WindowState>& previous);
// Stores the environment, with the main window's state, the display it is
// on now and its pixel ratio; when it changed, sends it to the engine.
void commit_environment(Surface& surface, qel_core::ambient::AmbientEnvironment environment);
void publish_window_metrics(Surface& surface);
void update_visibility(Surface& surface);

// WM_SIZE and WM_DPICHANGED of the main window: a minimised window gives
// its resources back; an empty client area stores its size and does no
// more; otherwise, when the size in DIPs or the scale changed, the engine
// learns the new logical size (the window's size in the environment and as
// the root's size), the window waits briefly for the engine's frame at that
// size and is drawn again whole. Its visibility is brought up to date.
inline constexpr float kScaleEpsilon = 1.1920929e-7f;
void on_main_window_resized(Surface& surface, os::window::Hwnd hwnd);

// The window-event procedure of the cloak events: a window of this process
// (a main window, or the popup window of one of its overlays) was cloaked or
// uncloaked (another virtual desktop), so the surface owning it publishes
// its metrics again. Events for child objects are ignored.
void cloak_event_hook(os::window::Hwineventhook hook, std::uint32_t event, os::window::Hwnd hwnd,
                      std::int32_t id_object, std::int32_t id_child, std::uint32_t thread, std::uint32_t time);
// Registers the cloak events' hook for this thread, once (again after it
// was removed).
void install_cloak_hook();
// Removes this thread's cloak hook, when it has one: the thread's last
// window registered for session and power notifications went.
void remove_cloak_hook();
bool cloak_hook_installed();

// A whole-window repaint: the pending damage becomes a full redraw and the
// window is asked for one paint (or, while it draws, for one more frame).
void request_redraw(Surface& surface);
void request_redraw_all(Surface& surface);

}  // namespace qel_platform_windows::surface
