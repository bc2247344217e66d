// Showing, positioning and activation.
#include <algorithm>

#include "os/window/backend.h"
#include "os/window/geometry.h"
#include "os/window/ime_hooks.h"
#include "os/window/metrics.h"
#include "os/window/state.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window.h"

namespace os::window {
namespace detail {
namespace {

// Sends the deactivation of `old` in favour of `next`: a window of this
// thread that takes over (`within`), or another program's window or none,
// after which no window of the thread is active.
void deactivate(ThreadQueue& q, Hwnd old, Hwnd next, bool within) {
  // With `within` set this stops after the two activation messages: the caller then sets q.active
  // itself, and the focus stays for it to move. Otherwise the thread's active window, the
  // foreground and the focus are given up too.
  Window* w = own(old);
  if (w == nullptr) return;
  // Read before the first message, because the procedure may destroy the window; w isn't used
  // after that call.
  const bool minimized = w->state == ShowState::minimized;
  call_proc(*w, WM_NCACTIVATE, 0, 0);
  // The high word of wParam tells a minimised window: 0x10000 when it is, 0 when not.
  send_to(old, WM_ACTIVATE, WA_INACTIVE | (minimized ? 0x10000u : 0u), static_cast<LParam>(next.value));
  if (within) return;
  q.active = Hwnd{};
  uint64_t expected = old.value;
  // The foreground changes only if it still names `old`; a window that took it during the messages
  // above keeps it.
  desktop().foreground.compare_exchange_strong(expected, next.value);
  send_to(old, WM_ACTIVATEAPP, 0, 0);
  if (q.focus && root_window(q.focus) == old) {
    const Hwnd lost = q.focus;
    // Cleared before the messages, so a procedure that asks for the focus meanwhile finds none.
    q.focus = Hwnd{};
    detail::ime_focus_changed(lost, false);
    send_to(lost, WM_KILLFOCUS, 0, 0);
  }
}

// Searches from the back of the thread's list for a top-level window that is visible, not
// minimised and not going away. Gives a null handle if there is none.
Hwnd next_to_activate(const ThreadQueue& q, Hwnd leaving) {
  for (auto it = q.windows.rbegin(); it != q.windows.rend(); ++it) {
    const Window* w = *it;
    if (w->hwnd != leaving && !w->destroyed && !w->destroying && w->top_level() && w->visible() &&
        w->state != ShowState::minimized) {
      return w->hwnd;
    }
  }
  return Hwnd{};
}

Rect screen_rect(const Window& w) { return screen_rect_of(w); }

// Maximised on the window's monitor; tracked as large as the whole
// desktop.
MinMaxInfo default_min_max(const Window& w) {
  const MonitorAreas areas = monitor_areas_for_window(w);
  const Rect work = areas.work;
  const Rect screen = virtual_screen();
  const Insets frame = frame_insets(w.style & WS_THICKFRAME, 0, false, w.dpi);
  MinMaxInfo mmi{};
  // The frame hangs over the work area's edges, so the client area fills it. With a work area of
  // 1920 by 1040 at 0,0 and 8 pixels of frame on each side, the size is 1936 by 1056 and the
  // position -8,-8.
  mmi.max_size = Point{work.width() + frame.left + frame.right, work.height() + frame.top + frame.bottom};
  mmi.max_position = Point{work.left - frame.left, work.top - frame.top};
  mmi.min_track_size = Point{get_system_metrics_for_dpi(SM_CXMINTRACK, w.dpi),
                             get_system_metrics_for_dpi(SM_CYMINTRACK, w.dpi)};
  // The desktop plus the frame on both sides and a little: as large as any
  // caller asks for.
  constexpr int32_t kSlack = 4;
  mmi.max_track_size = Point{screen.width() + frame.left + frame.right + kSlack,
                             screen.height() + frame.top + frame.bottom + kSlack};
  return mmi;
}

}  // namespace

Rect screen_rect_of(const Window& w) {
  // w.rect is relative to the window's coordinate origin, so the origin is added to both corners.
  const Point o = coordinate_origin(w);
  return Rect{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
}

void activate(ThreadQueue& q, Hwnd hwnd, uint32_t how) {
  // Also ends recursion: q.active is set before the activation messages go out, so a procedure
  // that calls set_focus from WM_ACTIVATE comes back here and returns.
  if (q.active == hwnd) return;
  const Hwnd old = q.active;
  if (old) deactivate(q, old, hwnd, true);
  // Looked up only now, since the old window's procedure has just run and may have destroyed this
  // one.
  Window* w = own(hwnd);
  if (w == nullptr) return;
  q.active = hwnd;
  // The active window comes to the front and is the desktop's foreground.
  z_raise(hwnd, kHwndTop);
  set_foreground(hwnd);
  // Sent only if no window of the thread was active, the counterpart of the WM_ACTIVATEAPP in
  // deactivate; a switch between two windows of the thread sends neither.
  if (!old) call_proc(*w, WM_ACTIVATEAPP, 1, 0);
  if (own(hwnd) == nullptr) return;
  call_proc(*w, WM_NCACTIVATE, 1, 0);
  // Each procedure call may destroy the window, so its handle is checked again before the next
  // message.
  if (own(hwnd) == nullptr) return;
  call_proc(*w, WM_ACTIVATE, how, static_cast<LParam>(old.value));
}

void deactivate_and_activate_next(ThreadQueue& q, Hwnd hwnd) {
  if (q.active != hwnd) return;
  const Hwnd next = next_to_activate(q, hwnd);
  // activate also sends the old window's deactivation, so only the branch without a successor
  // calls deactivate itself.
  if (next) activate(q, next);
  else deactivate(q, hwnd, Hwnd{}, false);
}

void deactivate_for_other_program(ThreadQueue& q, Hwnd other) {
  if (q.active) deactivate(q, q.active, other, false);
  set_foreground(other);
}

MinMaxInfo min_max_defaults(const Window& w) { return default_min_max(w); }

// The one path for moving, sizing, showing, hiding and reordering a window. It calls the window's
// procedure at several points, and each may destroy the window or position it again, so w is
// looked up anew after them. False means that the window went, or that following the monitor's DPI
// stopped the move.
bool position(Window& w0, Hwnd insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  const Hwnd hwnd = w0.hwnd;
  ThreadQueue& q = *w0.queue;
  if (w0.message_only) return true;
  // Counts the calls for this window, so that an outer call can notice a nested one made by a
  // procedure.
  ++w0.position_serial;
  WindowPos wp{hwnd, insert_after, x, y, cx, cy, flags};
  // Ignored arguments are replaced by the present values, so the procedure sees a complete
  // rectangle and new_rect below can be built without looking at the flags.
  if ((flags & SWP_NOMOVE) != 0) wp.x = w0.rect.left, wp.y = w0.rect.top;
  if ((flags & SWP_NOSIZE) != 0) wp.cx = w0.rect.width(), wp.cy = w0.rect.height();
  if ((flags & SWP_NOSENDCHANGING) == 0) {
    // The procedure may edit wp in place; the position and size used below are read from it.
    call_proc(w0, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&wp));
  }
  Window* w = own(hwnd);
  if (w == nullptr) return false;
  if ((wp.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    // Onto a monitor of another DPI: WM_DPICHANGED before the move
    // completes; a procedure that moved the window itself ended the move.
    bool dpi_changed = false;
    // Taken after WM_WINDOWPOSCHANGING, so only positioning done during the DPI change counts as
    // the procedure's own move.
    const uint32_t serial = w->position_serial;
    if (!follow_monitor_dpi(*w, Rect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)}, dpi_changed)) {
      return false;
    }
    if ((w = own(hwnd)) == nullptr) return false;
    if (w->position_serial == serial) {
      // The frame of the new DPI makes a new client area.
      if (dpi_changed) wp.flags |= SWP_FRAMECHANGED;
    } else {
      constexpr uint32_t kGeometryOnly = SWP_NOZORDER | SWP_NOACTIVATE;
      // A call that asked for nothing but a move or size is finished: the procedure's own
      // placement stands.
      if ((flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED)) == 0 &&
          (flags & kGeometryOnly) == kGeometryOnly) {
        return true;
      }
      // What else the call asks for still happens, where the window is now.
      wp.x = w->rect.left, wp.y = w->rect.top, wp.cx = w->rect.width(), wp.cy = w->rect.height();
      // Keeps the steps below from putting the old target over the place the procedure chose.
      wp.flags |= SWP_NOMOVE | SWP_NOSIZE;
    }
  }
  // Both are changes of state, not requests: showing a visible window or hiding a hidden one sets
  // neither.
  const bool showing = (flags & SWP_SHOWWINDOW) != 0 && !w->visible();
  const bool hiding = (flags & SWP_HIDEWINDOW) != 0 && w->visible();
  // The style changes before the activation test below, which reads visible(): a window shown by
  // this call can be activated by it, and one being hidden can't.
  if (showing) w->style |= WS_VISIBLE;
  if (hiding) w->style &= ~WS_VISIBLE;
  if ((flags & SWP_NOACTIVATE) == 0 && w->visible() && w->top_level() && q.active != hwnd) {
    activate(q, hwnd);
    if ((w = own(hwnd)) == nullptr) return false;
  }
  // Read after the activation, whose messages may have moved the window.
  const Rect old_rect = w->rect;
  const Rect old_client = w->client;
  // A negative size becomes empty: x = 10 with cx = -5 gives a right edge of 10.
  const Rect new_rect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
  const bool sized = (wp.flags & SWP_NOSIZE) == 0 &&
                     (new_rect.width() != old_rect.width() || new_rect.height() != old_rect.height());
  const bool moved = (wp.flags & SWP_NOMOVE) == 0 && (new_rect.left != old_rect.left || new_rect.top != old_rect.top);
  if (sized || (wp.flags & SWP_FRAMECHANGED) != 0) {
    // The procedure gets the new window rectangle, the old one and the old client area, and turns
    // the first into the new client area. If it leaves the first alone, the client area covers the
    // whole window.
    NcCalcSizeParams calc{{sized || moved ? new_rect : old_rect, old_rect, old_client}, &wp};
    call_proc(*w, WM_NCCALCSIZE, 1, reinterpret_cast<LParam>(&calc));
    if ((w = own(hwnd)) == nullptr) return false;
    w->rect = sized || moved ? new_rect : old_rect;
    w->client = calc.rgrc[0];
    // The frame repaints with its menu bar.
    if (w->top_level() && w->menu) w->frame_dirty = true;
  } else if (moved) {
    // A plain move doesn't ask the procedure; the client area shifts with the window. From 100,100
    // to 130,90 both rectangles move by 30 and -10.
    const int32_t dx = new_rect.left - old_rect.left, dy = new_rect.top - old_rect.top;
    w->rect = new_rect;
    w->client = Rect{old_client.left + dx, old_client.top + dy, old_client.right + dx, old_client.bottom + dy};
  }
  if (w->top_level()) {
    // HWND_TOPMOST and HWND_NOTOPMOST change the extended style.
    if ((flags & SWP_NOZORDER) == 0 && insert_after == kHwndTopmost) w->ex_style |= WS_EX_TOPMOST;
    if ((flags & SWP_NOZORDER) == 0 && insert_after == kHwndNoTopmost) w->ex_style &= ~WS_EX_TOPMOST;
    z_publish(*w);
    if ((flags & SWP_NOZORDER) == 0) z_raise(hwnd, insert_after);
  }
  // The new size's update region is set before WM_WINDOWPOSCHANGED and the
  // WM_SIZE it brings: a procedure that draws its new size there validates
  // what it drew, and only what is invalidated after that asks for a paint.
  if (sized && w->visible()) {
    const uint32_t cls_style = w->cls->cls.style;
    const bool redraw_all = ((cls_style & CS_HREDRAW) != 0 && new_rect.width() != old_rect.width()) ||
                            ((cls_style & CS_VREDRAW) != 0 && new_rect.height() != old_rect.height());
    // A client area that only shrank, without the class's redraw styles, isn't invalidated: going
    // from 800 to 700 wide asks for no paint, going back does.
    const bool grew = w->client.width() > old_client.width() || w->client.height() > old_client.height();
    // The update region is its bounds: newly exposed strips make it whole.
    if (redraw_all || grew) invalidate_rect(hwnd, nullptr, true);
  }
  WindowPos changed = wp;
  // Reports what happened rather than what was asked. A move to where the window already is, for
  // example, goes out with SWP_NOMOVE.
  changed.x = w->rect.left, changed.y = w->rect.top, changed.cx = w->rect.width(), changed.cy = w->rect.height();
  if (!sized) changed.flags |= SWP_NOSIZE;
  if (!moved) changed.flags |= SWP_NOMOVE;
  // What def_window_proc's WM_SIZE and WM_MOVE follow: the client area's
  // own size and origin (a frame change moves the client of a window that
  // stays).
  const bool client_sized = w->client.width() != old_client.width() || w->client.height() != old_client.height();
  const bool client_moved = w->client.left != old_client.left || w->client.top != old_client.top;
  if (!client_sized) changed.flags |= SWP_NOCLIENTSIZE;
  if (!client_moved) changed.flags |= SWP_NOCLIENTMOVE;
  call_proc(*w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&changed));
  if ((w = own(hwnd)) == nullptr) return false;
  if (showing) {
    backend().window_shown(hwnd);
    if (w->top_level()) taskbar_window_shown(hwnd, w->ex_style, w->owner);
    // A window just shown is painted whole, whether or not its size changed.
    invalidate_rect(hwnd, nullptr, true);
    if (w->top_level() && w->menu) w->frame_dirty = true;
  }
  if (hiding) {
    backend().window_hidden(hwnd);
    // WS_VISIBLE is already off, and the window is passed over as the one leaving, so the
    // activation goes to another window or to none.
    deactivate_and_activate_next(q, hwnd);
    if ((w = own(hwnd)) == nullptr) return false;
  }
  // The client area counts too: a frame change can move it while the window's rectangle stays.
  if (sized || moved || client_sized || client_moved) backend().window_moved(hwnd, screen_rect(*w));
  return true;
}

}  // namespace detail

using namespace detail;

bool set_window_pos(Hwnd hwnd, Hwnd insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  Window* w = own(hwnd);
  if (w == nullptr) return false;
  return position(*w, insert_after, x, y, cx, cy, flags);
}

namespace {

// For a change of visibility alone: the zeros passed as position and size are ignored.
constexpr uint32_t kShowFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;

// Gives whether the window was visible before, even if a procedure destroys it on the way, since
// that is what show_window answers.
bool show_sized(Window& w, ShowState state, Rect target, bool activate_it) {
  const Hwnd hwnd = w.hwnd;
  const bool was_visible = w.visible();
  // Saved only when leaving the normal state. From normal to maximised to minimised, the rectangle
  // stays the normal one, not the maximised or the off-screen one.
  if (w.state == ShowState::normal && state != ShowState::normal) w.restore_rect = w.rect;
  // Set before any message, so a procedure that asks is_iconic or is_zoomed gets the new state.
  w.state = state;
  if (!was_visible) {
    call_proc(w, WM_SHOWWINDOW, 1, 0);
    if (own(hwnd) == nullptr) return was_visible;
  }
  Window* again = own(hwnd);
  if (again == nullptr) return was_visible;
  // SWP_FRAMECHANGED has the client area worked out again even if the target equals the present
  // rectangle.
  position(*again, Hwnd{}, target.left, target.top, target.width(), target.height(),
           SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW | (activate_it ? 0u : SWP_NOACTIVATE));
  return was_visible;
}

// Over the work area of the window's monitor (its restore rectangle's
// while minimised), with what WM_GETMINMAXINFO says.
bool show_maximized(Window& w) {
  const Hwnd hwnd = w.hwnd;
  const bool was_visible = w.visible();
  MinMaxInfo mmi = min_max_defaults(w);
  // mmi already holds the defaults, so a procedure that ignores the message maximises over the
  // work area; what it writes to the size and position is used as it stands.
  call_proc(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
  Window* again = own(hwnd);
  if (again == nullptr) return was_visible;
  const Rect target{mmi.max_position.x, mmi.max_position.y, mmi.max_position.x + mmi.max_size.x,
                    mmi.max_position.y + mmi.max_size.y};
  return show_sized(*again, ShowState::maximized, target, true);
}

}  // namespace

bool detail::show_restored(Window& w, bool activate_it) {
  // Forgets that the window was minimised from the maximised state, which SW_RESTORE would
  // otherwise go back to.
  w.restore_maximized = false;
  return show_sized(w, ShowState::normal, w.restore_rect, activate_it);
}

bool show_window(Hwnd hwnd, int command) {
  Window* w = own(hwnd);
  if (w == nullptr || w->message_only) return false;
  ThreadQueue& q = *w->queue;
  const bool was_visible = w->visible();
  switch (command) {
    case SW_HIDE:
      if (!was_visible) return false;
      call_proc(*w, WM_SHOWWINDOW, 0, 0);
      // True although the window is gone: the answer is its visibility before the call.
      if ((w = own(hwnd)) == nullptr) return true;
      position(*w, Hwnd{}, 0, 0, 0, 0, kShowFlags | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      return true;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      if (was_visible) return true;
      call_proc(*w, WM_SHOWWINDOW, 1, 0);
      if ((w = own(hwnd)) == nullptr) return false;
      position(*w, Hwnd{}, 0, 0, 0, 0, kShowFlags | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      return false;
    case SW_MAXIMIZE:
      if (w->state == ShowState::maximized) {
        // Maximised but hidden: SW_SHOW makes it visible and keeps its state and rectangle.
        if (!was_visible) return show_window(hwnd, SW_SHOW);
        return true;
      }
      return show_maximized(*w);
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      if (w->state == ShowState::minimized && was_visible) return true;
      // A maximised window restores into the maximised state.
      if (w->state != ShowState::minimized) w->restore_maximized = w->state == ShowState::maximized;
      constexpr int32_t kMinimizedPosition = -32000;
      const Rect target{kMinimizedPosition, kMinimizedPosition,
                        kMinimizedPosition + get_system_metrics_for_dpi(SM_CXMINIMIZED, w->dpi),
                        kMinimizedPosition + get_system_metrics_for_dpi(SM_CYMINIMIZED, w->dpi)};
      // Shown without activation; the activation is handed on just below, if this window had it.
      const bool result = show_sized(*w, ShowState::minimized, target, false);
      deactivate_and_activate_next(q, hwnd);
      return result;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      // Only SW_RESTORE goes back to maximised. A window maximised and then minimised needs it
      // twice to become normal; SW_SHOWNORMAL gets there in one step.
      if (command == SW_RESTORE && w->state == ShowState::minimized && w->restore_maximized) {
        return show_maximized(*w);
      }
      if (w->state != ShowState::normal) return show_restored(*w, true);
      // A window already in the normal state needs only showing or activating.
      [[fallthrough]];
    case SW_SHOW:
    default:
      if (!was_visible) {
        call_proc(*w, WM_SHOWWINDOW, 1, 0);
        if ((w = own(hwnd)) == nullptr) return false;
        position(*w, Hwnd{}, 0, 0, 0, 0, kShowFlags | SWP_SHOWWINDOW);
      } else if (w->top_level()) {
        // Already visible, so no WM_SHOWWINDOW and no positioning, just the activation.
        activate(q, hwnd);
      }
      return was_visible;
  }
}

bool is_window_visible(Hwnd hwnd) {
  // Climbs the parents: one hidden ancestor, or one that can't be looked up, makes the window
  // invisible whatever its own style says.
  for (Hwnd h = hwnd;;) {
    const Window* w = own(h);
    if (w == nullptr || !w->visible()) return false;
    if (!w->parent) return true;
    h = w->parent;
  }
}

bool is_iconic(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr && w->state == ShowState::minimized;
}

bool is_zoomed(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr && w->state == ShowState::maximized;
}

Rect get_window_rect(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr ? screen_rect(*w) : Rect{};
}

Rect get_client_rect(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr ? Rect{0, 0, w->client.width(), w->client.height()} : Rect{};
}

Point client_to_screen(Hwnd hwnd, Point point) {
  const Window* w = own(hwnd);
  if (w == nullptr) return point;
  const Point o = coordinate_origin(*w);
  // The client rectangle has the same origin as the window's. With the origin at 0,0 and a client
  // area from 108,130, the point 5,5 becomes 113,135.
  return Point{point.x + w->client.left + o.x, point.y + w->client.top + o.y};
}

Point screen_to_client(Hwnd hwnd, Point point) {
  const Window* w = own(hwnd);
  // An unknown window gives the point back unchanged, so the result alone doesn't show the
  // failure.
  if (w == nullptr) return point;
  const Point o = coordinate_origin(*w);
  return Point{point.x - w->client.left - o.x, point.y - w->client.top - o.y};
}

Hwnd get_active_window() { return current_queue().active; }
Hwnd get_focus() { return current_queue().focus; }

Hwnd set_focus(Hwnd hwnd) {
  ThreadQueue& q = current_queue();
  const Hwnd old = q.focus;
  if (hwnd == old) return old;
  if (hwnd) {
    // A null answer can mean this refusal or that nothing had the focus before.
    if (own(hwnd) == nullptr) return Hwnd{};
    const Hwnd top = root_window(hwnd);
    if (q.active != top) {
      activate(q, top);  // its WM_ACTIVATE may move the focus itself
      if (q.focus == hwnd) return old;
    }
  }
  // Read again, because the activation above may have moved the focus; `old` stays the answer.
  const Hwnd losing = q.focus;
  q.focus = hwnd;
  if (losing && own(losing) != nullptr) {
    detail::ime_focus_changed(losing, false);
    send_to(losing, WM_KILLFOCUS, hwnd.value, 0);
  }
  // The procedure losing the focus may have moved it elsewhere; then this window isn't told that
  // it has it.
  if (hwnd && q.focus == hwnd) {
    detail::ime_focus_changed(hwnd, true);
    send_to(hwnd, WM_SETFOCUS, losing.value, 0);
  }
  return old;
}

}  // namespace os::window
