/*
 * Publishes one table of input-method callbacks through an atomic pointer; the focus and
 * default-composition calls do nothing, or answer 0, while the table or the entry they need is
 * null.
 */
#include "os/window/ime_hooks.h"

#include <atomic>

namespace os::window {
namespace {

std::atomic<const ImeHooks*> g_ime_hooks{nullptr};

}  // namespace

// Release pairs with the acquire loads below, so a thread that sees the pointer also sees the
// filled table.
void install_ime_hooks(const ImeHooks* hooks) { g_ime_hooks.store(hooks, std::memory_order_release); }

namespace detail {

void ime_focus_changed(Hwnd hwnd, bool gained) {
  const ImeHooks* hooks = g_ime_hooks.load(std::memory_order_acquire);
  if (hooks && hooks->focus_changed && hwnd) hooks->focus_changed(hwnd, gained);
}

LResult ime_default_composition(Hwnd hwnd, WParam wparam, LParam lparam) {
  const ImeHooks* hooks = g_ime_hooks.load(std::memory_order_acquire);
  return hooks && hooks->default_composition ? hooks->default_composition(hwnd, wparam, lparam) : 0;
}

}  // namespace detail
}  // namespace os::window
