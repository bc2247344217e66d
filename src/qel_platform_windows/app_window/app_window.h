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

#include <cstdint>
#include <memory>
#include <string>

#include "os/status.h"
#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::render {
struct WindowRender;
}

namespace qel_platform_windows::app_window {

enum class WindowKind : uint32_t { Main = 0, Secondary = 1 };

// What an app window keeps; fields that later window code owns (click
// counting, frame insets, attributes beyond these, caption buttons, menus)
// join it with that code.
struct WindowData {
  WindowKind kind = WindowKind::Main;
  // The id of a secondary window in its surface's window list.
  uint32_t window_id = 0;
  std::weak_ptr<surface::Surface> surface;
  // Attribute flags: a main window starts with all of these set.
  bool resizable = true;
  bool movable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool focusable = true;
  bool activate = true;
  bool close_on_press = true;
  bool close_on_escape = false;
  bool close_on_blur = false;
  bool taskbar = true;
  bool ignore_pointer = false;
  // How the last SC_CLOSE arrived; 255 = none.
  uint8_t close_source = 255;
  // The window mode to report while hidden; 255 = none.
  uint8_t pending_mode = 255;
  // The surface's main window: its destruction quits the message loop.
  bool main = false;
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

// The class procedure of QelWindow.
os::window::LResult window_proc(os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                os::window::LParam lparam);

// The message handler behind the procedure's entry.
Answer handle_message(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                      os::window::WParam wparam, os::window::LParam lparam);

// The record of an app window of this thread and process; none for any
// other window.
WindowDataRef window_data_of(os::window::Hwnd hwnd);

// Whether the window is visible and its root window is not minimised.
bool is_drawable(os::window::Hwnd hwnd);

struct MainWindowOptions {
  std::u16string title;
  int32_t width = 800;
  int32_t height = 600;
};

// Creates the surface's main window (not yet shown) with a main WindowData,
// and stores its handle in the surface's window cell. The surface's root
// view gets the window's repaint hook.
os::Result<os::window::Hwnd> create_main_window(const surface::SurfaceRef& surface, const MainWindowOptions& options);

}  // namespace qel_platform_windows::app_window
