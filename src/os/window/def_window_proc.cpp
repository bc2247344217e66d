// The default window procedure: the answers callers rely on.
#include <algorithm>
#include <utility>

#include "os/window/geometry.h"
#include "os/window/ime_hooks.h"
#include "os/window/input.h"
#include "os/window/menu_store.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {

using namespace detail;

namespace {

// Alt is down and no other key went down since it did: its release opens
// the menu bar.
thread_local bool t_alt_alone = false;

// Moves the window and client rectangles by coordinate_origin into screen coordinates, then tests
// in order of precedence. The menu bar must come before the caption, since the caption test takes
// whatever is left above the client area.
LResult hit_test(const Window& w, Point screen) {
  const Point o = coordinate_origin(w);
  const Rect r{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
  const Rect c{w.client.left + o.x, w.client.top + o.y, w.client.right + o.x, w.client.bottom + o.y};
  auto inside = [](const Rect& rect, Point p) {
    // Right and bottom edges are outside, so rectangles that touch never both claim a point.
    return p.x >= rect.left && p.x < rect.right && p.y >= rect.top && p.y < rect.bottom;
  };
  if (!inside(r, screen)) return HTNOWHERE;
  if (inside(c, screen)) return HTCLIENT;
  if (has_menu_bar(w) && inside(menu_bar_rect(w), screen)) return HTMENU;
  // A maximised window has no sizing edges: points there fall through to the caption or the
  // border.
  if ((w.style & WS_THICKFRAME) != 0 && w.state == ShowState::normal) {
    // Asks for the sizing style alone, without caption or menu bar, so that the top inset is the
    // edge to drag and not the whole title area. With a left inset of 8 and r.left at 100, x = 107
    // is on the edge and 108 is not.
    const Insets frame = frame_insets(WS_THICKFRAME, 0, false, w.dpi);
    const bool left = screen.x < r.left + frame.left;
    const bool right = screen.x >= r.right - frame.right;
    const bool top = screen.y < r.top + frame.top;
    const bool bottom = screen.y >= r.bottom - frame.bottom;
    // Corners come before edges, because a corner point also satisfies both single-edge tests.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  // WS_CAPTION is more than one bit, so the whole mask is compared; a window with only a border
  // shares one of its bits.
  if ((w.style & WS_CAPTION) == WS_CAPTION && screen.y < c.top) return HTCAPTION;
  return HTBORDER;
}

// Limits a size about to be applied to what the window allows. It asks the window's own procedure
// through WM_GETMINMAXINFO, so it runs code that may destroy the window.
void clamp_to_min_max(Window& w, WindowPos& pos) {
  if ((pos.flags & SWP_NOSIZE) != 0) return;
  if ((w.style & (WS_THICKFRAME | WS_CAPTION)) == 0 || w.state != ShowState::normal) return;
  const Hwnd hwnd = w.hwnd;
  // Filled in beforehand, so a procedure that ignores the message still leaves usable limits.
  MinMaxInfo mmi = min_max_defaults(w);
  call_proc(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
  // The handle was copied before the call because w may be gone by now; the position is then left
  // as it came.
  if (own(hwnd) == nullptr) return;
  // std::clamp needs its lower bound not above its upper one, so the maximum is raised to the
  // minimum: with a minimum of 200 and a maximum of 100, every width becomes 200.
  pos.cx = std::clamp(pos.cx, mmi.min_track_size.x, std::max(mmi.min_track_size.x, mmi.max_track_size.x));
  pos.cy = std::clamp(pos.cy, mmi.min_track_size.y, std::max(mmi.min_track_size.y, mmi.max_track_size.y));
}

}  // namespace

// Answers for a window owned by the calling thread, and 0 for other handles. Many cases send a
// further message through call_proc instead of acting directly, so the window's procedure can step
// in. Such a call may destroy the window: w must be looked up again before it is used after one.
LResult def_window_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  Window* w = own(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
      if (cs != nullptr) w->text = std::u16string(cs->name);
      return 1;
    }
    case WM_NCCALCSIZE: {
      // lParam points to a NcCalcSizeParams when wParam is nonzero, else to a bare Rect. Either
      // way the window rectangle in it is shrunk in place to the client rectangle.
      Rect* rect = wparam != 0 ? &reinterpret_cast<NcCalcSizeParams*>(lparam)->rgrc[0] : reinterpret_cast<Rect*>(lparam);
      if (rect == nullptr || w->message_only) return 0;
      // Only a top-level window gives up room for a menu bar.
      const bool menu_bar = static_cast<bool>(w->menu) && w->top_level();
      const Insets insets = frame_insets(w->style, w->ex_style, menu_bar, w->dpi);
      rect->left += insets.left;
      rect->top += insets.top;
      // Keeps a tiny window from getting a negative client size: 10 wide with insets of 8 and 8
      // gives left 8 and right max(8, 2) = 8, a width of 0.
      rect->right = std::max(rect->left, rect->right - insets.right);
      rect->bottom = std::max(rect->top, rect->bottom - insets.bottom);
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      if (auto* pos = reinterpret_cast<WindowPos*>(lparam)) clamp_to_min_max(*w, *pos);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WindowPos*>(lparam);
      if (pos == nullptr) return 0;
      if ((pos->flags & SWP_NOCLIENTSIZE) == 0) {
        const uint32_t kind = w->state == ShowState::maximized   ? SIZE_MAXIMIZED
                              : w->state == ShowState::minimized ? SIZE_MINIMIZED
                                                                 : SIZE_RESTORED;
        call_proc(*w, WM_SIZE, kind, make_lparam(w->client.width(), w->client.height()));
        // The WM_SIZE handler may have destroyed the window; WM_MOVE must then not be sent.
        if ((w = own(hwnd)) == nullptr) return 0;
      }
      if ((pos->flags & SWP_NOCLIENTMOVE) == 0) call_proc(*w, WM_MOVE, 0, make_lparam(w->client.left, w->client.top));
      return 0;
    }
    case WM_GETMINMAXINFO:
      // Overwrites the whole structure, so a procedure that sets its own limits has to do so after
      // calling this one.
      if (auto* mmi = reinterpret_cast<MinMaxInfo*>(lparam)) *mmi = min_max_defaults(*w);
      return 0;
    case WM_CLOSE:
      (void)destroy_window(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits carry a detail, not the command: SC_MOVE | HTCAPTION is 0xF012 and masks
      // to SC_MOVE, 0xF010.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          // A grayed close item of the system menu keeps the window open.
          if (!menu_system_close_enabled(hwnd)) return 0;
          // Goes through WM_CLOSE, so the window's procedure can still keep the window open.
          return call_proc(*w, WM_CLOSE, 0, 0);
        case SC_MINIMIZE: show_window(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: show_window(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: show_window(hwnd, SW_RESTORE); return 0;
        case SC_MOVE:
        // Passes the unmasked value, because the low bits tell the modal loop which edge is
        // dragged.
        case SC_SIZE: run_size_move(hwnd, static_cast<uint32_t>(wparam & 0xFFFF), lparam); return 0;
        case SC_KEYMENU: menu_key_bar(*w, static_cast<char16_t>(lparam & 0xFFFF)); return 0;
        default: return 0;
      }
    case WM_NCLBUTTONDOWN: {
      // A press on the caption moves the window, one on a sizing edge sizes
      // it, through the modal loop.
      const auto hit = static_cast<int64_t>(static_cast<int16_t>(wparam & 0xFFFF));
      if (hit == HTMENU) {
        menu_track_bar(*w, Point{low_word(lparam), high_word(lparam)});
        return 0;
      }
      if (hit == HTCAPTION) return call_proc(*w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lparam);
      // The eight edge and corner codes follow one another from HTLEFT to HTBOTTOMRIGHT.
      if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT && (w->style & WS_THICKFRAME) != 0) {
        // Hit codes and WMSZ_* list the edges in the same order, so a shift converts them:
        // HTTOPLEFT is 13, and 13 - 10 + 1 = 4 is WMSZ_TOPLEFT.
        return call_proc(*w, WM_SYSCOMMAND, SC_SIZE | static_cast<uint32_t>(hit - HTLEFT + WMSZ_LEFT), lparam);
      }
      return 0;
    }
    case WM_SETICON:
      return set_window_icon(*w, wparam, Hicon{static_cast<uint64_t>(lparam)});
    case WM_GETICON:
      return get_window_icon(*w, wparam);
    case WM_POINTERDOWN:
    case WM_POINTERUPDATE:
    case WM_POINTERUP:
      promote_pointer_message(*w, message, wparam, lparam);
      return 0;
    // Bit 30 of lParam tells a repeat from a first press. Alt, then a letter, then a repeat of
    // Alt: the letter clears t_alt_alone and the repeat cannot set it again, so releasing Alt
    // opens no menu.
    case WM_SYSKEYDOWN:
      // Alt+F4 (bit 29 of lParam: Alt held).
      if (wparam == VK_F4 && (lparam & (1 << 29)) != 0) return call_proc(*w, WM_SYSCOMMAND, SC_CLOSE, 0);
      // F10 alone reaches the menu bar; so does Alt pressed and released
      // with no other key between (a repeat is no other key).
      t_alt_alone = wparam == VK_MENU && (t_alt_alone || (lparam & (1 << 30)) == 0);
      // Shift+F10 is left out here because its release asks for a context menu below.
      if (wparam == VK_F10 && (get_key_state(static_cast<int>(VK_SHIFT)) & 0x8000) == 0) {
        return call_proc(*w, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt and a letter: the bar item whose mnemonic it is.
      if ((lparam & (1 << 29)) != 0 && has_menu_bar(*w)) return call_proc(*w, WM_SYSCOMMAND, SC_KEYMENU, wparam);
      return 0;
    case WM_KEYDOWN:
      t_alt_alone = false;
      return 0;
    case WM_SYSKEYUP:
      // The flag is cleared before the menu opens, so one press of Alt opens it once.
      if (wparam == VK_MENU && std::exchange(t_alt_alone, false)) {
        return call_proc(*w, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      // F10 is a system key, so the release of Shift+F10 can arrive as WM_SYSKEYUP and needs the
      // test below.
      [[fallthrough]];
    case WM_KEYUP:
      // The context-menu key, or Shift+F10, asks for a context menu from
      // the keyboard (lParam -1).
      if (wparam == VK_APPS || (wparam == VK_F10 && (get_key_state(static_cast<int>(VK_SHIFT)) & 0x8000) != 0)) {
        return call_proc(*w, WM_CONTEXTMENU, hwnd.value, -1);
      }
      return 0;
    case WM_NCHITTEST:
      return hit_test(*w, Point{low_word(lparam), high_word(lparam)});
    case WM_ACTIVATE:
      // A minimised window has no client area to type into and takes no focus.
      if ((wparam & 0xFFFF) != WA_INACTIVE && w->state != ShowState::minimized) set_focus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_SETCURSOR: {
      // The class cursor over the client area, sizing cursors on the frame,
      // the arrow elsewhere.
      uint32_t idc = IDC_ARROW;
      switch (low_word(lparam)) {
        case HTCLIENT:
          // Without a class cursor nothing is set and 0 is answered, leaving the choice to the
          // window.
          if (!w->cls->cls.cursor) return 0;
          set_cursor(w->cls->cls.cursor);
          return 1;
        case HTLEFT:
        case HTRIGHT: idc = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: idc = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: idc = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: idc = IDC_SIZENESW; break;
        case HTERROR:
        case HTTRANSPARENT: return 0;
        default: break;
      }
      set_cursor(load_system_cursor(idc));
      return 1;
    }
    case WM_NCACTIVATE:
      // lParam -1 asks that the frame not repaint.
      if (lparam != -1) menu_invalidate_bar(*w);
      return 1;
    case WM_NCPAINT:
      menu_paint_bar(*w);
      return 0;
    case WM_NCLBUTTONDBLCLK:  // a second press on the bar presses again
      if (static_cast<int64_t>(wparam) == HTMENU) menu_track_bar(*w, Point{low_word(lparam), high_word(lparam)});
      return 0;
    case WM_NCRBUTTONUP:
      // Not opened here: the window's procedure sees WM_CONTEXTMENU first.
      return call_proc(*w, WM_CONTEXTMENU, hwnd.value, lparam);
    case WM_CONTEXTMENU: {
      // A child hands it to its parent; on the caption the system menu
      // opens at the point.
      if (w->parent) return send_to(w->parent, WM_CONTEXTMENU, wparam, lparam);
      // Asks the window's procedure, not hit_test, so a window that draws its own caption is
      // heard.
      const LResult hit = call_proc(*w, WM_NCHITTEST, 0, lparam);
      // The hit test ran the window's code, so w is looked up again before the menu is tracked.
      if ((hit == HTCAPTION || hit == HTSYSMENU) && (w = own(hwnd)) != nullptr) {
        menu_track_system(*w, Point{low_word(lparam), high_word(lparam)});
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return 0;
    case WM_PAINT: {
      const PaintInfo paint = begin_paint(hwnd);
      end_paint(hwnd, paint);
      return 0;
    }
    case WM_IME_CHAR:
      // Sent on with the same parameters, so a window that handles only WM_CHAR still gets the
      // input method's text.
      return call_proc(*w, WM_CHAR, wparam, lparam);
    case WM_IME_COMPOSITION:
      return detail::ime_default_composition(hwnd, wparam, lparam);
    case WM_QUERYENDSESSION:
      return 1;
    default:
      return 0;
  }
}

}  // namespace os::window
