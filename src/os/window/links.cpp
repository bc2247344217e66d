// Parents, owners and the enabled state.
#include "os/window/links.h"

#include <algorithm>

#include "os/window/geometry.h"
#include "os/window/input.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

// Whether `inner` is `outer` or lies inside it (its parents lead there).
bool window_lies_within(Hwnd outer, Hwnd inner) {
  for (Hwnd h = inner; h;) {
    if (h == outer) return true;
    const Window* w = own(h);
    if (w == nullptr) return false;
    h = w->parent;
  }
  return false;
}

}  // namespace

Hwnd detail::root_window(Hwnd hwnd) {
  Hwnd h = hwnd;
  for (;;) {
    const Window* w = own(h);
    if (w == nullptr || !w->parent) return h;
    h = w->parent;
  }
}

bool is_window_enabled(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr && (w->style & WS_DISABLED) == 0;
}

bool enable_window(Hwnd hwnd, bool enable) {
  Window* w = own(hwnd);
  if (w == nullptr) return false;
  const bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (was_disabled != enable) return was_disabled;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  if (w->top_level()) z_publish(*w);
  if (!enable) {
    ThreadQueue& q = *w->queue;
    if (q.focus && window_lies_within(hwnd, q.focus)) set_focus(Hwnd{});
    if (q.capture && window_lies_within(hwnd, q.capture)) release_capture();
  }
  send_to(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

Hwnd get_ancestor(Hwnd hwnd, uint32_t kind) {
  const Window* w = own(hwnd);
  if (w == nullptr) return Hwnd{};
  switch (kind) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return root_window(hwnd);
    case GA_ROOTOWNER: {
      Hwnd h = root_window(hwnd);
      // Owners form a chain (an owner cycle cannot be made, but a handle
      // set through GWLP_HWNDPARENT is not checked: stop after a lap).
      for (size_t steps = 0; steps < 4096; ++steps) {
        const Window* r = own(h);
        if (r == nullptr || !r->owner || own(r->owner) == nullptr) break;
        h = root_window(r->owner);
      }
      return h;
    }
    default: return Hwnd{};
  }
}

Hwnd get_window(Hwnd hwnd, uint32_t relation) {
  const Window* w = own(hwnd);
  if (w == nullptr || relation != GW_OWNER) return Hwnd{};
  return w->owner;
}

Result<Hwnd> set_parent(Hwnd hwnd, Hwnd parent) {
  Window* w = own(hwnd);
  if (w == nullptr || w->message_only) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  Window* p = nullptr;
  if (parent) {
    p = own(parent);
    if (p == nullptr || p->message_only) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
    if (window_lies_within(hwnd, parent)) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  const Hwnd old = w->parent;
  if (old == parent) return old;
  {
    std::lock_guard lock(desktop().mutex);
    if (Window* o = find_locked(old)) std::erase(o->children, hwnd);
    // Behind its new siblings, as a window created there would be.
    if (p != nullptr) p->children.push_back(hwnd);
    w->parent = parent;
    if (!old) std::erase_if(desktop().z_order, [hwnd](const ZEntry& e) { return e.hwnd == hwnd; });
  }
  if (!parent) z_insert(*w);
  set_window_dpi(*w, p != nullptr ? p->dpi.load() : dpi_for_rect(w->rect, w->dpi));
  return old;
}

}  // namespace os::window
