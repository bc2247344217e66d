// The display backend behind the window system.
//
// The window system keeps every window, queue and message itself; a backend
// only shows windows somewhere and turns the desktop's events into input
// messages. Two exist: headless (the default: nothing leaves the process,
// a blocked queue sleeps on the installed clock source) and a desktop one
// that adds real windows. The runner installs one before the UI thread
// creates its first window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock/source.h"
#include "os/status.h"
#include "os/window/menu.h"
#include "os/window/types.h"

namespace os::window {

// One item of a popup menu that a desktop backend shows.
struct MenuItemView {
  std::u16string text;  // the label: "&" marks, a tab before the shortcut
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  bool submenu = false;
  Ref<menu::MenuBitmap> bitmap;  // the item's picture (MIIM_BITMAP), if any
};

// What the person did with a popup menu the backend shows: nothing yet, an
// item chosen (its index), the menu dismissed, or a step to the menu of the
// bar item before or after (Left, Right).
enum class MenuOutcome : uint8_t { open, chosen, dismissed, previous, next };
struct MenuProgress {
  MenuOutcome outcome = MenuOutcome::open;
  size_t index = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;

  // On a thread whose queue has nothing to hand out: sleeps until `deadline`
  // (the next timer; Instant::max() for none) or until `token` is woken. A
  // desktop backend also wakes for its own events.
  virtual void wait(clock::Instant deadline, clock::WakeToken& token) = 0;
  // Before a queue looks at its input list: moves the desktop's pending
  // events into input messages (post_input).
  virtual void pump_events() {}
  // After a post or send to the queue of `thread_id` from any thread (the
  // queue's token is woken already). Runs with the window system's locks
  // held: it may only signal (push an event), never call the window system.
  virtual void wake(uint32_t thread_id) { (void)thread_id; }

  // On the owning thread, after the window system changed the window.
  virtual void window_shown(Hwnd hwnd) { (void)hwnd; }
  virtual void window_hidden(Hwnd hwnd) { (void)hwnd; }
  virtual void window_moved(Hwnd hwnd, const Rect& window_rect) { (void)hwnd, (void)window_rect; }
  virtual void window_destroyed(Hwnd hwnd) { (void)hwnd; }
  // On the thread that called set_cursor: the cursor to show (null: none).
  virtual void cursor_changed(Hcursor cursor) { (void)cursor; }
  // On the owning thread: the window's big icon (WM_SETICON) changed.
  virtual void window_icon_changed(Hwnd hwnd, Hicon icon) { (void)hwnd, (void)icon; }

  // On the owning thread, after the window's menu bar was painted
  // (menu_drawing's picture of it may have changed).
  virtual void menu_bar_painted(Hwnd hwnd) { (void)hwnd; }

  // On the owning thread, for the tracking loop of a popup menu: shows the
  // items at `at` (screen) over `owner` (the menu of one of its bar items
  // when `bar_item`: Left and Right step along the bar); false when the
  // person's answer does not come from this backend (the scripted
  // responder answers then; the headless backend only keeps the menu's
  // picture). While the menu is open pump_events gives it the mouse and
  // the keys, and menu_progress tells what the person did; close_menu
  // takes it away.
  virtual bool open_menu(std::vector<MenuItemView> items, Point at, Hwnd owner, bool bar_item) {
    (void)items, (void)at, (void)owner, (void)bar_item;
    return false;
  }
  virtual MenuProgress menu_progress() const { return {}; }
  virtual void close_menu() {}
};

// nullptr puts the headless backend back.
void install_backend(std::shared_ptr<Backend> backend);
Backend& backend();

// Queues a formed input message (mouse, keyboard) to the thread owning
// msg.hwnd, as it is. A WM_MOUSEMOVE replaces a waiting one of the same
// window when no other input message stands between them. Any thread;
// ERROR_INVALID_WINDOW_HANDLE for a window that is gone. The devices' input
// (which the owning thread routes and forms) goes through send_input
// (os/window/input.h).
Result<void> post_input(const Msg& msg);

}  // namespace os::window
