/*
 * Decides which part of a window a point belongs to, how much of the window is client area, and
 * what mouse input and painting on that frame do. `handle_chrome_message` is the entry: it sends
 * each message to its handler and either answers it or lets it continue to the rest of the window
 * procedure. The hit codes chosen by `nc_hit_test` come back as the `hit` of the later non-client
 * mouse messages, so both sides must judge a point alike. Pressed and hovered buttons live in the
 * window's data, while a title bar press that may become a drag or a click waits in the surface's
 * `title_bar_drag`. That record is taken out before capture is released or a move loop starts,
 * because both re-enter the window procedure.
 */
#include "qel_platform_windows/chrome/non_client.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "os/window/dwm.h"
#include "os/window/appearance.h"
#include "os/window/input.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/app_window/pointer_tracking.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/keys/keyboard_messages.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::chrome {

namespace w = os::window;
using app_window::Answer;

namespace {

// Indexed by the edge number a view declares, so the order is part of the contract: 0 is the top
// edge, 3 the right one, 4 the top left corner and 7 the bottom right one.
constexpr w::LResult kResizeCodes[] = {w::HTTOP,     w::HTBOTTOM,     w::HTLEFT,       w::HTRIGHT,
                                       w::HTTOPLEFT, w::HTTOPRIGHT, w::HTBOTTOMLEFT, w::HTBOTTOMRIGHT};

// These codes come both from system-style buttons and from buttons the view tree declares, so a
// match alone doesn't tell which kind was hit.
bool is_caption_button(int64_t hit) { return hit == w::HTMINBUTTON || hit == w::HTMAXBUTTON || hit == w::HTCLOSE; }

// Windows marks mouse messages it makes from touch or pen input with a signature in the extra
// info. It belongs to the message being handled, so this must be asked while that message is
// handled.
bool synthetic_mouse() {
  return (static_cast<uint32_t>(w::get_message_extra_info()) & w::SIGNATURE_MASK) == w::MI_WP_SIGNATURE;
}

// Physical pixels per logical pixel: 144 DPI gives 1.5.
float window_scale(w::Hwnd hwnd) { return static_cast<float>(window_state::window_dpi(hwnd)) / 96.0f; }

// The point packed in a mouse message's lParam (screen or client pixels,
// as the message has it).
w::Point point_of(w::LParam lparam) { return {w::low_word(lparam), w::high_word(lparam)}; }

// A screen point in the window's client logical pixels.
std::array<float, 2> logical_client_point(w::Hwnd hwnd, w::Point screen) {
  // The conversion to client coordinates comes before the division, because the window's position
  // is in physical pixels. At 144 DPI a point 300 pixels into the client area is at logical 200.
  const w::Point client = w::screen_to_client(hwnd, screen);
  const float scale = window_scale(hwnd);
  return {static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale};
}

// Null when the window's id no longer names a window; callers must check.
view::ViewRef window_root(surface::Surface& surface, const app_window::WindowData& data) {
  return app_window::window_by_id(surface, keys::window_id_of(data));
}

// What the view tree declares at a client logical point. A window without a root yields an empty
// region.
input::ChromeRegion hit_at(surface::Surface& surface, const app_window::WindowData& data, float x, float y) {
  view::ViewRef root = window_root(surface, data);
  if (!root) return {};
  return input::chrome_region_at(*surface.window_tables.borrow(), *root, x, y);
}

// The custom resize border code of a client pixel, or none.
std::optional<w::LResult> border_code(int32_t x, int32_t y, int32_t width, int32_t height, int32_t t) {
  // An edge is `t` pixels deep, but a corner reaches `2 * t` along both of its edges, so that it
  // is easier to grab. With `t` 8, the point (12, 3) is the top left corner, (20, 3) the top edge
  // and (12, 12) no border at all.
  const bool top = y < t, bottom = y >= height - t, left = x < t, right = x >= width - t;
  const bool top_zone = y < 2 * t, bottom_zone = y >= height - 2 * t;
  const bool left_zone = x < 2 * t, right_zone = x >= width - 2 * t;
  // Corners are tested before edges, since a corner point also lies on an edge and would otherwise
  // be reported as that edge.
  if ((top && left_zone) || (left && top_zone)) return w::HTTOPLEFT;
  if ((top && right_zone) || (right && top_zone)) return w::HTTOPRIGHT;
  if ((bottom && left_zone) || (left && bottom_zone)) return w::HTBOTTOMLEFT;
  if ((bottom && right_zone) || (right && bottom_zone)) return w::HTBOTTOMRIGHT;
  if (top) return w::HTTOP;
  if (bottom) return w::HTBOTTOM;
  if (left) return w::HTLEFT;
  if (right) return w::HTRIGHT;
  return std::nullopt;
}

// The system-style caption button the app draws at a client logical point
// of a title bar in the client area: the buttons present, from the right,
// each 46 wide, within their band.
std::optional<w::LResult> system_caption_button(const shell::ResolvedAttributes& a, w::Hwnd hwnd, float x, float y) {
  // The band is vertical only; the horizontal extent follows from the number of buttons.
  const CaptionBand band = caption_button_band(a);
  if (y < band.top || y >= band.top + band.height) return std::nullopt;
  const float width = static_cast<float>(w::get_client_rect(hwnd).width()) / window_scale(hwnd);
  // The distance from the right end of the buttons. In a bar 800 wide without an offset, x 790
  // gives 10 and index 0, the close button; x 740 gives 60 and index 1; x 660 gives 140 and index
  // 3, past the last of three buttons.
  const float e = width - band.right_offset - x;
  // Points to the right of the buttons leave before the cast, which would truncate a small
  // negative quotient to 0 and report the close button.
  if (e < 0) return std::nullopt;
  const CaptionButtons buttons = caption_buttons(a);
  const auto index = static_cast<size_t>(e / kCaptionButtonWidth);
  if (index >= buttons.count) return std::nullopt;
  return buttons.codes[index];
}

// The hit code of what the view tree declares, as the window's attributes
// allow it.
w::LResult view_tree_code(const input::ChromeRegion& hit, const shell::ResolvedAttributes& a, bool zoomed) {
  // A declared part that the attributes forbid falls back to HTCLIENT, so it still gets ordinary
  // pointer input.
  switch (hit.role) {
    case input::ChromeRole::ResizeEdge:
      // The index is checked against the table's eight entries before it is used.
      return a.resizable && !zoomed && hit.index < 8 ? kResizeCodes[hit.index] : w::HTCLIENT;
    case input::ChromeRole::WindowButton:
      if (hit.index == 0 && a.minimizable) return w::HTMINBUTTON;
      if (hit.index == 1 && a.maximizable && a.resizable) return w::HTMAXBUTTON;
      // Close is reported whatever `closable` says; the release in `run_caption_button` checks it.
      if (hit.index == 2) return w::HTCLOSE;
      return w::HTCLIENT;
    case input::ChromeRole::DragRegion:
      return a.movable ? w::HTCAPTION : w::HTCLIENT;
    case input::ChromeRole::None:
      break;
  }
  return w::HTCLIENT;
}

// A release on the pressed caption button.
void run_caption_button(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd, int64_t hit) {
  // The attributes are checked again here, because they may have changed between press and release
  // and because the hit code alone doesn't say that the action is allowed.
  const shell::ResolvedAttributes& a = data.attributes;
  if (hit == w::HTMAXBUTTON && a.maximizable && a.resizable) {
    // Full screen is left alone: maximising or restoring would change the placement underneath it.
    if (!data.full_screen) (void)w::show_window(hwnd, w::is_zoomed(hwnd) ? w::SW_RESTORE : w::SW_SHOWMAXIMIZED);
  } else if (hit == w::HTMINBUTTON && a.minimizable) {
    // Cleared before minimising, so the button isn't still marked as hovered once the window has
    // left the pointer.
    data.hovered_caption_button = 0;
    (void)w::show_window(hwnd, w::SW_MINIMIZE);
  } else if (hit == w::HTCLOSE && a.closable) {
    // Set before the message is posted, so the handler of WM_CLOSE can tell where the request came
    // from. Posting lets this release finish before the window may go away.
    data.close_from_caption_button = true;
    (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
  }
  (void)w::invalidate_rect(hwnd, nullptr, false);
  // The buttons are drawn by the app's own rendering, so the surfaces are redrawn as well as the
  // window invalidated.
  surface::request_redraw_all(surface);
}

// Covers presses, releases and double-clicks of all buttons. WM_NCMOUSEMOVE, just below the range,
// and WM_NCMOUSELEAVE are outside it.
bool nc_button_message(uint32_t m) { return m >= w::WM_NCLBUTTONDOWN && m <= w::WM_NCXBUTTONDBLCLK; }

// A move of the mouse as the view tree hears it, with the buttons held now.
void send_pointer(surface::Surface& surface, input::PointerPhase phase, float x, float y) {
  // A leave carries no buttons, even when one is still down.
  const uint8_t held = phase == input::PointerPhase::Leave ? 0 : input::mouse_buttons_now();
  input::dispatch_pointer_event(surface, input::make_pointer_input(phase, x, y, 0, held, 1, surface.origin));
}

// WM_NCMOUSEMOVE's tracking: over the client rectangle, off the system-style
// caption buttons, where the view tree declares the part the system hit
// (or plain content), the pointer is over the app's content and moves
// there; elsewhere it left the content.
void track_non_client_move(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd, int64_t hit,
                           w::Point screen, float x, float y, bool system_button) {
  const w::Point client = w::screen_to_client(hwnd, screen);
  const w::Rect rect = w::get_client_rect(hwnd);
  // Right and bottom are exclusive: in a client area 800 wide, x 799 is inside and 800 is not.
  bool content = !system_button && client.x >= rect.left && client.y >= rect.top && client.x < rect.right &&
                 client.y < rect.bottom;
  if (content && hit != w::HTCLIENT) {
    // A non-client hit inside the client rectangle counts as content only if the view tree itself
    // gives that code. A declared drag region hit as HTCAPTION qualifies; a resize strip laid over
    // plain content does not.
    content = view_tree_code(hit_at(surface, data, x, y), data.attributes, w::is_zoomed(hwnd)) == hit;
  }
  // The tracker holds whether the pointer was inside, and its answer decides between a move, a
  // leave and nothing, so repeated moves outside need not send repeated leaves.
  const app_window::TrackAnswer answer = app_window::track_pointer(
      data, hwnd, app_window::TrackEvent::NonClientMove, content, static_cast<int32_t>(hit));
  if (answer.result == app_window::TrackResult::Inside) {
    send_pointer(surface, input::PointerPhase::Move, x, y);
  } else if (answer.result == app_window::TrackResult::Left) {
    send_pointer(surface, input::PointerPhase::Leave, -1, -1);
  }
}

}  // namespace

// Lists the codes from the right edge inwards, which is the order `system_caption_button` indexes.
// Close is always first; without a maximise button, minimise moves up to index 1.
CaptionButtons caption_buttons(const shell::ResolvedAttributes& a) {
  CaptionButtons b;
  b.codes[b.count++] = w::HTCLOSE;
  if (a.maximizable && a.resizable) b.codes[b.count++] = w::HTMAXBUTTON;
  if (a.minimizable) b.codes[b.count++] = w::HTMINBUTTON;
  return b;
}

// Where the buttons sit in the bar, in logical pixels. Hit testing and `caption_button_area` both
// take it from here, so they can't disagree.
CaptionBand caption_button_band(const shell::ResolvedAttributes& a) {
  float b = a.title_bar.height.value_or(kDefaultTitleBarHeight);
  if (!a.title_bar.controls_offset) return {0, b, 0};
  // Half of a negative or NaN height bounds nothing.
  if (!(b >= 0)) b = kDefaultTitleBarHeight;
  const auto [x, y] = *a.title_bar.controls_offset;
  // The offset insets the band from the bar's top and bottom alike.
  const float top = std::clamp(std::isnan(y) ? 0.0f : y, 0.0f, b / 2);
  // `std::fmax` returns the other operand when one is NaN, so a NaN offset becomes 0 like a
  // negative one.
  return {top, b - 2 * top, std::fmax(x, 0.0f)};
}

// Returns the height first, then the width, in logical pixels: three buttons with an offset of 10
// take 3 * 46 + 10 = 148. Both are 0 when the title bar isn't drawn in the client area.
std::pair<float, float> caption_button_area(w::Hwnd hwnd) {
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  if (!chrome || !title_bar_in_client(*chrome)) return {0, 0};
  const CaptionBand band = caption_button_band(*chrome);
  return {chrome->title_bar.height.value_or(kDefaultTitleBarHeight),
          kCaptionButtonWidth * static_cast<float>(caption_buttons(*chrome).count) + band.right_offset};
}

// A transparent window counts as frameless here, whatever its title bar style says.
bool no_system_caption(const shell::ResolvedAttributes& a) { return a.frameless || a.transparent; }

// Excludes windows without a system caption, so the two predicates are never both true and callers
// may test them in either order.
bool title_bar_in_client(const shell::ResolvedAttributes& a) {
  return !no_system_caption(a) && a.title_bar.style == qel_core::style::kTitleBarHidden;
}

// The sizing frame plus its padding, in physical pixels at the window's own DPI. Callers use this
// one value for all four sides.
int32_t border_thickness(w::Hwnd hwnd) {
  const uint32_t dpi = window_state::window_dpi(hwnd);
  return w::get_system_metrics_for_dpi(w::SM_CYFRAME, dpi) + w::get_system_metrics_for_dpi(w::SM_CXPADDEDBORDER, dpi);
}

// Chooses the client area of a window that draws its own frame. For wParam 1 the first rectangle
// comes in as the proposed window and goes out as the client area. No value leaves the size to the
// system.
std::optional<w::LResult> nc_calc_size(w::Hwnd hwnd, w::WParam wparam, w::LParam lparam) {
  auto* params = reinterpret_cast<w::NcCalcSizeParams*>(static_cast<intptr_t>(lparam));
  if (wparam != 1 || params == nullptr) return std::nullopt;
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  if (!chrome) return std::nullopt;
  const bool zoomed = w::is_zoomed(hwnd);
  w::Rect& proposed = params->rgrc[0];
  if (no_system_caption(*chrome)) {
    // Windows places a maximised window with its sizing frame beyond the monitor's edges, so the
    // client area is inset by that much. With 8 pixels, a window from -8 to 1928 gets a client
    // area from 0 to 1920. Otherwise the proposed rectangle stays untouched and the client area
    // fills the window.
    if (zoomed) {
      const int32_t t = border_thickness(hwnd);
      proposed = {proposed.left + t, proposed.top + t, proposed.right - t, proposed.bottom - t};
    }
    return 0;
  }
  if (!title_bar_in_client(*chrome)) return std::nullopt;
  // Saved first, because the default procedure overwrites the rectangle in place. Its left, right
  // and bottom borders are kept; only the top is put back, which removes the caption.
  const int32_t top = proposed.top;
  (void)w::def_window_proc(hwnd, w::WM_NCCALCSIZE, wparam, lparam);
  int32_t border = 0;
  // Maximised, the part beyond the monitor must be skipped. Otherwise just the visible border line
  // is left out, and if its thickness can't be read the border stays 0.
  if (zoomed) {
    border = border_thickness(hwnd);
  } else {
    uint32_t thickness = 0;
    if (w::dwm::get_attribute(hwnd, w::dwm::DWMWA_VISIBLE_FRAME_BORDER_THICKNESS,
                              std::span<uint8_t>(reinterpret_cast<uint8_t*>(&thickness), sizeof thickness))) {
      border = std::min<int32_t>(static_cast<int32_t>(thickness), kMaxVisibleTopBorder);
    }
  }
  proposed.top = top + border;
  return 0;
}

// Records the activation and lets the system answer it, without its caption appearing over a frame
// the app draws.
w::LResult nc_activate(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd, w::WParam wparam,
                       w::LParam lparam) {
  // Stored before the redraw is requested, so the buttons are drawn for the new state.
  data.inactive = wparam == 0;
  (void)w::invalidate_rect(hwnd, nullptr, false);
  surface::request_redraw_all(surface);
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  const bool own_frame = chrome && (no_system_caption(*chrome) || title_bar_in_client(*chrome));
  // With -1 as lParam the default procedure doesn't repaint the non-client area, which would draw
  // the standard frame over the app's own.
  if (own_frame) return w::def_window_proc(hwnd, w::WM_NCACTIVATE, wparam, -1);
  const w::LResult result = w::def_window_proc(hwnd, w::WM_NCACTIVATE, wparam, lparam);
  // The default handling has just repainted the frame with the light line, so the dark one must
  // come after it.
  paint_menu_bar_line(surface.dark != 0, hwnd);
  return result;
}

// Covers the line under a dark menu bar. It does nothing for a light bar or a window without a
// menu, so callers needn't check.
void paint_menu_bar_line(bool dark, w::Hwnd hwnd) {
  if (!dark || !w::menu::get_menu(hwnd)) return;
  const auto info = w::menu::get_menu_bar_info(hwnd, w::menu::OBJID_MENU, 0);
  if (!info) return;
  const w::Rect window = w::get_window_rect(hwnd);
  // A window DC counts from the window's top left corner, not the screen's, so both coordinates
  // are made relative to it. A bar ending at screen y 151 in a window at 100 puts the line in row
  // 51, one pixel high.
  const int32_t left = w::client_to_screen(hwnd, w::Point{0, 0}).x - window.left;
  const int32_t top = info->bar.bottom - window.top;
  const w::Hdc dc = w::get_window_dc(hwnd);
  if (!dc) return;
  (void)w::fill_rect(dc, w::Rect{left, top, left + w::get_client_rect(hwnd).width(), top + 1}, kDarkMenuBarColor);
  (void)w::release_dc(hwnd, dc);
}

// Answers in order of precedence: pointer-transparent window, system frame, custom resize border,
// system-style buttons, then what the view tree declares.
w::LResult nc_hit_test(surface::Surface& surface, const app_window::WindowData& data, w::Hwnd hwnd,
                       w::LParam lparam) {
  const shell::ResolvedAttributes& a = data.attributes;
  // Comes before everything else, since such a window takes no part of itself as hit, not even its
  // frame.
  if (a.ignore_pointer) return w::HTTRANSPARENT;
  const bool zoomed = w::is_zoomed(hwnd);
  const w::LResult d = w::def_window_proc(hwnd, w::WM_NCHITTEST, 0, lparam);
  if (d != w::HTCLIENT) {
    // The eight resize codes are consecutive from HTLEFT to HTBOTTOMRIGHT. When the window can't
    // be resized they become HTCLIENT, so no resize cursor or drag starts.
    if (d >= w::HTLEFT && d <= w::HTBOTTOMRIGHT && (zoomed || !a.resizable)) return w::HTCLIENT;
    if (d == w::HTCAPTION && !a.movable) return w::HTCLIENT;
    return d;
  }
  // The point is needed twice: in physical pixels for the border, whose thickness is physical, and
  // in logical ones for the buttons and the views.
  const w::Point client = w::screen_to_client(hwnd, point_of(lparam));
  const auto [x, y] = logical_client_point(hwnd, point_of(lparam));
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  if (chrome) {
    const w::Rect rect = w::get_client_rect(hwnd);
    const int32_t t = border_thickness(hwnd);
    // With the whole window as client area the system reports no borders, so all four sides are
    // found here.
    if (no_system_caption(*chrome) && a.resizable && !zoomed) {
      if (auto code = border_code(client.x, client.y, rect.width(), rect.height(), t)) return *code;
    } else if (title_bar_in_client(*chrome)) {
      // Only the top is needed, because `nc_calc_size` left the other three borders to the system.
      // With a thickness of 8 and a width of 1000, x below 16 is the left corner and x from 984
      // the right one. This precedes the buttons, so the strip above them still resizes.
      if (a.resizable && !zoomed && client.y < t) {
        if (client.x < 2 * t) return w::HTTOPLEFT;
        if (client.x >= rect.width() - 2 * t) return w::HTTOPRIGHT;
        return w::HTTOP;
      }
      if (auto code = system_caption_button(a, hwnd, x, y)) return *code;
    }
  }
  return view_tree_code(hit_at(surface, data, x, y), a, zoomed);
}

// Handles presses, moves and leaves on the frame. An unhandled answer passes the message on to the
// default handling.
NcAnswer nc_mouse(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd, uint32_t message,
                  int64_t hit, w::LParam lparam) {
  const w::Point screen = point_of(lparam);
  const auto [x, y] = logical_client_point(hwnd, screen);
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  // Whether the point is on a button of the app-drawn title bar, judged from the position and not
  // from the hit code.
  const bool system_button =
      chrome && title_bar_in_client(*chrome) && system_caption_button(data.attributes, hwnd, x, y).has_value();
  if (message == w::WM_NCLBUTTONDOWN && data.attributes.focusable && w::get_foreground_window() != hwnd) {
    (void)w::set_foreground_window(hwnd);
  }
  // A remembered right press expects its own release next. Any other non-client button message
  // ends that wait, so a later, unrelated release isn't swallowed.
  if (nc_button_message(message) && message != w::WM_NCRBUTTONDOWN && message != w::WM_NCRBUTTONUP &&
      surface.caption_right_press == hwnd) {
    surface.caption_right_press.reset();
  }
  switch (message) {
    case w::WM_NCMOUSEMOVE: {
      // Both the code and the position must agree, so a button that the view tree declares never
      // lights up a system-style one.
      const int32_t hovered = is_caption_button(hit) && system_button ? static_cast<int32_t>(hit) : 0;
      // Repaints only on a change, since moves arrive continuously.
      if (std::exchange(data.hovered_caption_button, hovered) != hovered) {
        app_window::repaint_caption_buttons(hwnd);
      }
      track_non_client_move(surface, data, hwnd, hit, screen, x, y, system_button);
      return {};
    }
    case w::WM_NCLBUTTONDOWN:
      // Taken from the system, whose own handling would run a modal loop until the release. The
      // action waits for WM_NCLBUTTONUP.
      if (is_caption_button(hit)) {
        data.pressed_caption_button = static_cast<int32_t>(hit);
        app_window::repaint_caption_buttons(hwnd);
        return {true, 0};
      }
      // Touch and pen presses stay with the system, which then moves the window itself.
      if (hit == w::HTCAPTION && !synthetic_mouse()) {
        input::ChromeRegion region = hit_at(surface, data, x, y);
        // A caption hit outside a declared drag region is the system's own title bar, whose
        // default dragging is wanted.
        if (region.role != input::ChromeRole::DragRegion) return {};
        (void)w::set_capture(hwnd);
        *surface.title_bar_drag.borrow_mut() = surface::Surface::TitleBarDrag{std::move(region.view), hwnd, screen,
                                                                              x, y, lparam};
        return {true, 0};
      }
      return {};
    // The second press of a quick pair arrives as a double-click instead of a press, so it is
    // recorded like one and its release runs the button again.
    case w::WM_NCLBUTTONDBLCLK:
      if (!is_caption_button(hit)) return {};
      data.pressed_caption_button = static_cast<int32_t>(hit);
      return {true, 0};
    case w::WM_NCLBUTTONUP: {
      if (!is_caption_button(hit)) return {};
      // Cleared before the button runs, whose work may come back into the window procedure. A
      // press on close released over maximise compares unequal and only repaints.
      const int32_t pressed = std::exchange(data.pressed_caption_button, 0);
      if (pressed == hit) {
        run_caption_button(surface, data, hwnd, hit);
      } else {
        app_window::repaint_caption_buttons(hwnd);
      }
      return {true, 0};
    }
    case w::WM_NCRBUTTONDOWN: {
      if (hit != w::HTCAPTION || synthetic_mouse()) return {};
      surface.caption_right_press.reset();
      if (hit_at(surface, data, x, y).role != input::ChromeRole::DragRegion) return {};
      // Only a press that opened something is remembered; otherwise press and release both go to
      // the system.
      if (!input::context_menu(surface, x, y, input::keyboard_modifiers())) return {};
      surface.caption_right_press = hwnd;
      return {true, 0};
    }
    case w::WM_NCRBUTTONUP:
      // The release that belongs to a handled press is taken, since the default procedure would
      // turn it into another context menu request.
      if (surface.caption_right_press != hwnd) return {};
      surface.caption_right_press.reset();
      return {true, 0};
    case w::WM_NCMOUSELEAVE:
      // The bitwise `|` is deliberate: `||` would skip the second exchange when the first is
      // nonzero and leave the hover set.
      if ((std::exchange(data.pressed_caption_button, 0) | std::exchange(data.hovered_caption_button, 0)) != 0) {
        app_window::repaint_caption_buttons(hwnd);
      }
      // The pointer may have gone from the frame into the content, so the tracker decides whether
      // this was really a leave.
      if (app_window::track_pointer(data, hwnd, app_window::TrackEvent::NonClientLeave, false).result ==
          app_window::TrackResult::Left) {
        send_pointer(surface, input::PointerPhase::Leave, -1, -1);
      }
      return {};
    default:
      return {};
  }
}

// Turns a waiting title bar press into a window move once the pointer has gone far enough. Returns
// true while the move message belongs to the press, so the views don't see it.
bool drag_threshold(surface::Surface& surface, const app_window::WindowData& data, w::Hwnd hwnd, w::LParam lparam) {
  std::optional<surface::Surface::TitleBarDrag> drag;
  {
    // The borrow ends with this block: releasing capture and the move loop re-enter the window
    // procedure, where `cancel_drag` borrows the same record.
    auto pending = surface.title_bar_drag.borrow_mut();
    if (!*pending || (*pending)->hwnd != hwnd) return false;
    const w::Point now = w::client_to_screen(hwnd, point_of(lparam));
    const uint32_t dpi = window_state::window_dpi(hwnd);
    // Both axes must stay within the system's drag distance. With a distance of 4, a shift of 4
    // still waits and one of 5 starts the move.
    const bool within = std::abs(now.x - (*pending)->screen.x) <= w::get_system_metrics_for_dpi(w::SM_CXDRAG, dpi) &&
                        std::abs(now.y - (*pending)->screen.y) <= w::get_system_metrics_for_dpi(w::SM_CYDRAG, dpi);
    if (within) return true;
    // Emptied before capture is released, so the WM_CAPTURECHANGED that follows finds no press to
    // cancel.
    drag = std::exchange(*pending, std::nullopt);
  }
  (void)w::release_capture();
  if (!data.attributes.movable) return true;
  // The hit code in the low bits makes the system's move loop follow the mouse from the caption
  // instead of waiting for the arrow keys.
  const w::WParam move = w::SC_MOVE | static_cast<w::WParam>(w::HTCAPTION);
  if (data.full_screen) {
    (void)w::send_message(hwnd, w::WM_SYSCOMMAND, move, drag->lparam);
  } else if (!w::is_zoomed(hwnd)) {
    // The window follows the pointer's way so far; the move loop goes on
    // from there.
    const w::Point now = w::client_to_screen(hwnd, point_of(lparam));
    // Makes up for the distance already travelled: a press at (500, 20) and a pointer now at (507,
    // 22) shift a window from (300, 10) to (307, 12).
    const w::Rect rect = w::get_window_rect(hwnd);
    (void)w::set_window_pos(hwnd, w::Hwnd{}, rect.left + now.x - drag->screen.x, rect.top + now.y - drag->screen.y, 0,
                            0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    (void)w::send_message(hwnd, w::WM_SYSCOMMAND, move, drag->lparam);
  }
  // The move loop ended wherever the pointer is now.
  if (const app_window::WindowDataRef record = app_window::window_data_of(hwnd)) {
    // The record is looked up again instead of using `data`, because the window may have been
    // destroyed while the move loop ran.
    app_window::restart_tracking_poll(*record, hwnd);
  }
  return true;
}

// A release before the threshold was a click after all, so the press that was held back is now
// sent to the views together with its release.
bool finish_drag_click(surface::Surface& surface, w::Hwnd hwnd) {
  std::optional<surface::Surface::TitleBarDrag> drag;
  {
    auto pending = surface.title_bar_drag.borrow_mut();
    if (!*pending || (*pending)->hwnd != hwnd) return false;
    drag = std::exchange(*pending, std::nullopt);
  }
  (void)w::release_capture();
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return true;
  // The tree may have changed since the press, so the click is sent only if the same view still
  // declares the drag region there.
  const input::ChromeRegion still = hit_at(surface, *data, drag->x, drag->y);
  if (still.role != input::ChromeRole::DragRegion || still.view != drag->view) return true;
  // Both events use the pressed point, not the release point, so they reach the same place. The
  // held buttons go from 1 to 0 between them.
  input::PointerInput press = input::make_pointer_input(input::PointerPhase::Down, drag->x, drag->y,
                                                        input::kLeftButton, 1, 1, surface.origin);
  input::dispatch_pointer_event(surface, press);
  input::PointerInput release = input::make_pointer_input(input::PointerPhase::Up, drag->x, drag->y,
                                                          input::kLeftButton, 0, 1, surface.origin);
  input::dispatch_pointer_event(surface, release);
  return true;
}

// Capture was lost to something else, so the press becomes neither a drag nor a click. There is no
// capture left to release here.
void cancel_drag(surface::Surface& surface, w::Hwnd hwnd) {
  {
    auto pending = surface.title_bar_drag.borrow_mut();
    if (!*pending || (*pending)->hwnd != hwnd) return;
    pending->reset();
  }
  if (const app_window::WindowDataRef data = app_window::window_data_of(hwnd)) {
    app_window::restart_tracking_poll(*data, hwnd);
  }
}

namespace {

// One bar item, from the record the system's bar paint hands over.
w::LResult draw_menu_item(w::Hwnd hwnd, const w::menu::UahDrawMenuItem& item) {
  // Zero-filled, with one character fewer offered than it holds, so the text always ends in a zero
  // where the view over it stops.
  std::array<char16_t, kMenuLabelBuffer> buffer{};
  std::u16string_view label;
  // A label that cannot be read leaves the item blank but still dark.
  if (auto info = w::menu::get_menu_item_info(w::menu::get_menu(hwnd), item.position, true,
                                              std::span(buffer.data(), kMenuLabelBuffer - 1))) {
    label = std::u16string_view(buffer.data());
  }
  // The two sets are independent: the first picks the background and the second the text colour,
  // so a disabled item under the pointer gets a hot background with dim text.
  constexpr uint32_t kHot = w::menu::ODS_SELECTED | w::menu::ODS_HOTLIGHT;
  constexpr uint32_t kDim = w::menu::ODS_GRAYED | w::menu::ODS_DISABLED | w::menu::ODS_INACTIVE;
  (void)w::fill_rect(item.menu.dc, item.rect, (item.state & kHot) != 0 ? kDarkMenuItemHotColor : kDarkMenuBarColor);
  uint32_t format = w::DT_CENTER | w::DT_VCENTER | w::DT_SINGLELINE;
  // The system asks for the access key underline to be hidden until the keyboard is used.
  if ((item.state & w::menu::ODS_NOACCEL) != 0) format |= w::DT_HIDEPREFIX;
  (void)w::draw_text(item.menu.dc, label, item.rect,
                     (item.state & kDim) != 0 ? kDarkMenuDimTextColor : kDarkMenuTextColor, format);
  return 1;
}

}  // namespace

// Paints the bar or one item in dark colours. No value means that the system paints it, as it does
// for a light theme.
std::optional<w::LResult> draw_menu_bar(bool dark, w::Hwnd hwnd, uint32_t message, w::LParam lparam) {
  // The zero check must precede the casts below, which read the record that lParam points to.
  if (!dark || lparam == 0 || !w::menu::get_menu(hwnd)) return std::nullopt;
  if (message == w::menu::WM_UAHDRAWMENUITEM) {
    return draw_menu_item(hwnd, *reinterpret_cast<const w::menu::UahDrawMenuItem*>(static_cast<intptr_t>(lparam)));
  }
  if (message != w::menu::WM_UAHDRAWMENU) return std::nullopt;
  const auto* uah = reinterpret_cast<const w::menu::UahMenu*>(static_cast<intptr_t>(lparam));
  auto info = w::menu::get_menu_bar_info(hwnd, w::menu::OBJID_MENU, 0);
  if (!info) return std::nullopt;
  const w::Rect window = w::get_window_rect(hwnd);
  // Screen coordinates made relative to the window, as its DC expects, with the fill carried a
  // little past the right end of the bar.
  const w::Rect bar{info->bar.left - window.left, info->bar.top - window.top,
                    info->bar.right - window.left + kMenuBarFillOverhang, info->bar.bottom - window.top};
  (void)w::fill_rect(uah->dc, bar, kDarkMenuBarColor);
  return 1;
}

// Messages that may also concern others, such as a move without a waiting press, continue; the
// answer is final only when a handler took the message.
Answer handle_chrome_message(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd,
                             uint32_t message, w::WParam wparam, w::LParam lparam) {
  switch (message) {
    case w::WM_NCCALCSIZE:
      if (auto result = nc_calc_size(hwnd, wparam, lparam)) return app_window::handled(*result);
      return app_window::kContinue;
    case w::WM_NCHITTEST:
      return app_window::handled(nc_hit_test(surface, data, hwnd, lparam));
    case w::WM_NCACTIVATE:
      return app_window::handled(nc_activate(surface, data, hwnd, wparam, lparam));
    case w::WM_MOUSEMOVE:
      if (drag_threshold(surface, data, hwnd, lparam)) return app_window::handled(0);
      return app_window::kContinue;
    case w::WM_LBUTTONUP:
      if (finish_drag_click(surface, hwnd)) return app_window::handled(0);
      return app_window::kContinue;
    case w::WM_CAPTURECHANGED:
      // The message continues even when a press was cancelled, because losing capture may matter
      // to other handlers too.
      cancel_drag(surface, hwnd);
      return app_window::kContinue;
    case w::WM_NCPAINT:
      // The system's paint draws a light line under the bar; a dark bar
      // covers it.
      if (surface.dark != 0 && w::menu::get_menu(hwnd)) {
        // The system paints first and the line goes over it; in the other order the light line
        // would win.
        const w::LResult result = w::def_window_proc(hwnd, message, wparam, lparam);
        paint_menu_bar_line(true, hwnd);
        return app_window::handled(result);
      }
      return app_window::kContinue;
    case w::menu::WM_UAHDRAWMENU:
    case w::menu::WM_UAHDRAWMENUITEM:
      if (auto result = draw_menu_bar(surface.dark != 0, hwnd, message, lparam)) return app_window::handled(*result);
      return app_window::kContinue;
    default:
      break;
  }
  if (message == w::WM_NCMOUSEMOVE || message == w::WM_NCMOUSELEAVE || nc_button_message(message)) {
    // For these messages wParam carries the hit code that `nc_hit_test` returned for the point.
    const NcAnswer answer = nc_mouse(surface, data, hwnd, message, static_cast<int64_t>(wparam), lparam);
    return answer.handled ? app_window::handled(answer.result) : app_window::kContinue;
  }
  return app_window::kContinue;
}

}  // namespace qel_platform_windows::chrome
