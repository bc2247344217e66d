// The display backend behind the window system.
//
// The window system keeps every window, queue and message itself; a backend
// only shows windows somewhere and turns the desktop's events into input
// messages. Two exist: headless (the default: nothing leaves the process,
// a blocked queue sleeps on the installed clock source) and a desktop one
// that adds real windows. The runner installs one before the UI thread
// creates its first window.
#pragma once

#include <memory>
#include <string_view>

#include "os/clock/source.h"
#include "os/status.h"
#include "os/window/types.h"

namespace os::window {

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
