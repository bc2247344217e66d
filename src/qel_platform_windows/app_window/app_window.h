// App windows (class QelWindow): the per-window record and the one window
// procedure that serves every application window on the UI thread.
//
// The creator makes a WindowData and passes, as the creation parameter, a
// heap slot holding the window's own reference to it. The procedure keeps
// that slot in the window's GWLP_USERDATA from WM_NCCREATE and frees it at
// WM_NCDESTROY. Readers take a counted reference for as long as they work,
// and only from windows of this thread and process whose class procedure is
// ours. The record's link to its Surface is weak: a message that arrives
// after the surface is gone goes to def_window_proc without touching any
// record.
//
// A message passes the handler's stages in order, each stage answering a
// status: handled (the procedure returns the result), continue (the next
// stage runs) or not handled (def_window_proc runs). The private messages
// MSG_SURFACE_EVENTS and MSG_TICK act on a surface's main window only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/session/session.h"
#include "os/status.h"
#include "os/window/window.h"
#include "qel_platform_windows/input/window_pointer.h"
#include "qel_platform_windows/shell/resolved_attributes.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::render {
struct WindowRender;
}

namespace qel_platform_windows::app_window {

enum class WindowKind : uint32_t { Main = 0, Secondary = 1 };

// What an app window keeps; fields that later window code owns (caption
// buttons, menus) join it with that code.
struct WindowData {
  WindowKind kind = WindowKind::Main;
  // The id of a secondary window in its surface's window list.
  uint32_t window_id = 0;
  std::weak_ptr<surface::Surface> surface;
  // What the window was opened as, and its resolved attributes (a main
  // window: Normal with its defaults).
  shell::WindowKind window_kind = shell::WindowKind::Normal;
  shell::ResolvedAttributes attributes;
  // The taskbar button was taken away (taskbar off): it is taken away
  // again whenever the shell makes it anew.
  bool taskbar_button_removed = false;
  // The frame insets measured while the window was restored, at the DPI
  // of `inset_dpi`.
  std::optional<window_state::FrameInsets> inset_cache;
  uint32_t inset_dpi = 96;
  // The frame around the client area when it was last measured with a
  // client area (a minimised window has none).
  std::optional<window_state::FrameInsets> non_client_cache;
  // Present while the window is full screen.
  std::optional<window_state::FullScreenSave> full_screen;
  // The zoom state the frame's appearance was last set for.
  bool frame_zoomed = false;
  // How the last SC_CLOSE arrived (0 the close button, 1 the keyboard or
  // inside the window, 2 outside it); 255 = none.
  uint8_t close_source = 255;
  // The app-drawn close button sent the coming WM_CLOSE.
  bool close_from_caption_button = false;
  // The app-drawn caption button pressed and the one hovered: 0 none, else
  // HTMINBUTTON, HTMAXBUTTON or HTCLOSE.
  int32_t pressed_caption_button = 0;
  int32_t hovered_caption_button = 0;
  // The frame was last drawn inactive (WM_NCACTIVATE with wParam 0).
  bool inactive = false;
  // Set by WM_SYSKEYDOWN with VK_F4, cleared by a key-up and by WM_CLOSE.
  bool alt_f4_pressed = false;
  // The last press, the buttons holding the capture and the pointer's
  // enter and leave tracking.
  input::WindowPointer pointer;
  // The pointer tracking timer was asked for and has not fired.
  bool frame_requested = false;
  // A typed high surrogate waiting for the low one of its WM_CHAR pair.
  char16_t high_surrogate = 0;
  // The main window waits for the engine before it closes.
  bool close_pending = false;
  // Between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE.
  bool in_size_move = false;
  // The main window's session and display-power registrations, undone at
  // WM_DESTROY.
  bool session_notification = false;
  std::optional<os::session::PowerNotification> power_notification;
  // The title-bar metrics last reported for a further window (height, the
  // caption buttons' width, two zeros); none before the first report.
  std::optional<std::array<float, 4>> reported_title_bar;
  // The owner this modal window keeps disabled while it is shown.
  std::optional<os::window::Hwnd> disabled_owner;
  // The window mode to take when shown, while hidden; 255 = none.
  uint8_t pending_mode = window_state::kNoPendingMode;
  // The mode the script last asked for while the window had another one
  // (window_state::note_requested_mode).
  std::optional<window_state::WindowMode> requested_mode;
  // The surface's main window.
  bool main = false;
  // The window counts among the thread's quit-counting windows: when the
  // last of them is destroyed the message loop ends.
  bool quit_counting = false;
  // Set at WM_NCCREATE.
  bool created = false;
  // The window's target and the damage its root view's hook collected.
  std::shared_ptr<render::WindowRender> render;
};

using WindowDataRef = std::shared_ptr<WindowData>;

enum class Status : uint8_t { NotHandled = 0, Handled = 1, Continue = 2 };
struct Answer {
  Status status = Status::NotHandled;
  os::window::LResult result = 0;
};
constexpr Answer handled(os::window::LResult result) { return {Status::Handled, result}; }
inline constexpr Answer kContinue{Status::Continue, 0};
inline constexpr Answer kNotHandled{Status::NotHandled, 0};

// The class procedure of QelWindow.
os::window::LResult window_proc(os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                os::window::LParam lparam);

// The message handler behind the procedure's entry: the key re-dispatch,
// the WM_DESTROY pre-step, MSG_WAKE_SURFACE, the surface-wide
// notifications, the app-window messages (window_messages.h), the
// keyboard, text and focus messages (keys/keyboard_messages.h), the
// title bar and non-client messages (chrome/non_client.h), the
// secondary-window table and the main table, in this order.
Answer handle_message(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                      os::window::WParam wparam, os::window::LParam lparam);

// How many quit-counting windows of this thread exist.
uint32_t quit_counting_windows();

// The record of an app window of this thread and process; none for any
// other window.
WindowDataRef window_data_of(os::window::Hwnd hwnd);

// The main window's WM_DESTROY: the close timer, the tray icon, the global
// shortcuts and the file-drop registrations of the window go, the surface
// is reset, and its main window handle and render target are released.
void teardown_main(surface::Surface& surface, os::window::Hwnd hwnd);

// The registered shell messages "TaskbarCreated" and "TaskbarButtonCreated",
// each registered once per process.
uint32_t taskbar_created();
uint32_t taskbar_button_created();

// Whether the window is visible and its root window is not minimised.
bool is_drawable(os::window::Hwnd hwnd);

struct MainWindowOptions {
  std::u16string title;
  int32_t width = 800;
  int32_t height = 600;
  // The window's styles follow them (shell::window_styles).
  shell::ResolvedAttributes attributes;
  // Made without the system frame and drawn through a composition target of
  // its own from the start (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX with
  // WS_EX_NOREDIRECTIONBITMAP); the attributes then give it its frame.
  bool frameless_start = false;
};

// Creates the surface's main window (not yet shown) with a main WindowData
// holding the attributes, and stores its handle in the surface's window
// cell. The surface's root view gets the window's repaint hook. The window
// registers for the session's lock and connection changes and the console
// display's power state.
os::Result<os::window::Hwnd> create_main_window(const surface::SurfaceRef& surface, const MainWindowOptions& options);

}  // namespace qel_platform_windows::app_window
