/*
 * Keeps the list of windows with a taskbar button and posts each the registered message when its
 * button is made. Windows enter the list when shown and leave it when destroyed or when the
 * taskbar stops. One mutex guards the list and the running flag, and posts are made after it is
 * released.
 */
#include "os/window/taskbar_buttons.h"

#include <algorithm>
#include <mutex>

#include "os/window/queue.h"
#include "os/window/registered_messages.h"
#include "os/window/window_values.h"

namespace os::window {
namespace {

std::mutex g_buttons_mutex;
std::vector<Hwnd> g_buttons;  // guarded by g_buttons_mutex
bool g_taskbar_running = true;  // guarded by g_buttons_mutex

void post_button_created(Hwnd hwnd) {
  // A window destroyed meanwhile cannot take the post; nothing to do then.
  (void)post_message(hwnd, register_window_message(kTaskbarButtonCreated), 0, 0);
}

}  // namespace

bool has_taskbar_button(Hwnd hwnd) {
  std::lock_guard lock(g_buttons_mutex);
  return std::ranges::find(g_buttons, hwnd) != g_buttons.end();
}

std::vector<Hwnd> taskbar_button_windows() {
  std::lock_guard lock(g_buttons_mutex);
  return g_buttons;
}

void recreate_taskbar_buttons() {
  // Walks a copy, so the mutex is free while posting.
  for (Hwnd hwnd : taskbar_button_windows()) post_button_created(hwnd);
}

void detail::taskbar_window_shown(Hwnd hwnd, uint32_t ex_style, Hwnd owner) {
  // WS_EX_APPWINDOW outweighs both an owner and WS_EX_TOOLWINDOW.
  const bool gets_button = (ex_style & WS_EX_APPWINDOW) != 0 || (!owner && (ex_style & WS_EX_TOOLWINDOW) == 0);
  if (!gets_button) return;
  {
    std::lock_guard lock(g_buttons_mutex);
    // A window shown again is already listed and gets no second post.
    if (!g_taskbar_running || std::ranges::find(g_buttons, hwnd) != g_buttons.end()) return;
    g_buttons.push_back(hwnd);
  }
  post_button_created(hwnd);
}

void testing::set_taskbar_running(bool running) {
  std::lock_guard lock(g_buttons_mutex);
  g_taskbar_running = running;
  if (!running) g_buttons.clear();
}

void detail::taskbar_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(g_buttons_mutex);
  std::erase(g_buttons, hwnd);
}

}  // namespace os::window
