/*
 * Answers messages for the main window and for further windows, and turns them into engine events,
 * hides or destruction. Earlier messages leave marks on WindowData (close source, Alt+F4,
 * size/move loop) that a later one such as WM_CLOSE reads, so the order of messages matters. The
 * main window closes in two steps, close_main and then finish_close, joined by the close_pending
 * flag; a further window only hides. State and title-bar reports compare with what was last
 * reported and send nothing when it is equal.
 */
#include "qel_platform_windows/app_window/window_messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "os/gfx/presentation.h"
#include "os/window/links.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/blur_check.h"
#include "qel_platform_windows/chrome/non_client.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/changes.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

namespace {

// The close reason of each close source.
constexpr uint8_t kReasonButton = 0;
constexpr uint8_t kReasonAltF4 = 1;
constexpr uint8_t kReasonOther = 4;
// The close button keeps its reason 0; from inside the window is 2, from
// outside 3.
constexpr uint8_t reason_of_source(uint8_t source) {
  if (source == kNoCloseSource) return kReasonOther;
  // Sources 1 and 2 move up by one because reason 1 belongs to Alt+F4: inside (1) gives 2, outside
  // (2) gives 3.
  return source == kCloseSourceButton ? kReasonButton : source + 1;
}

// The main window's default least size, logical pixels, frame included.
constexpr double kLeastWidth = 200;
constexpr double kLeastHeight = 150;

// Truncation toward zero, saturating at the i32 range; NaN gives 0.
int32_t truncate_to_i32(double value) {
  // NaN has to be caught first: std::clamp would hand it through, and converting it to an integer
  // is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

// Physical pixels per logical pixel: 96 dpi gives 1.0, 144 dpi gives 1.5.
double window_scale(w::Hwnd hwnd) { return window_state::window_dpi(hwnd) / 96.0; }

window_state::FrameInsets insets_of(w::Hwnd hwnd) { return window_state::frame_insets(hwnd, w::get_window_rect(hwnd)); }

bool has_engine(surface::Surface& surface) { return static_cast<bool>(*surface.engine_handle.borrow()); }

// Each call with an engine sends the close event, but only one that finds close_on_press set and
// no close waiting goes on to start the wait. The wait has two ends, the engine's Settle answer
// and the timer, and both lead to finish_close.
void close_main(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint8_t reason) {
  if (!has_engine(surface)) {
    if (data.attributes.close_on_press) (void)w::destroy_window(hwnd);
    return;
  }
  // Fixed before the event goes out. It is false while a close already waits, so a second WM_CLOSE
  // sends its event and returns without a second Settle or a restarted timer.
  const bool closes = data.attributes.close_on_press && !data.close_pending;
  // The close is decided: the window's pixels keep only their runs through
  // the application's close handling and the teardown (a frame drawn
  // meanwhile makes its buffer's pixels again). Packed before the engine
  // hears of the close, so that the close's work never runs beside them.
  if (closes) (void)os::gfx::pack_window_pixels(hwnd);
  send_window_event(surface, qel_core::records::kRootNode, qel_core::records::WindowEvent::kCloseRequested, reason);
  if (!closes) return;
  // finish_close acts only while this flag is set, so it stands for the one wait in progress.
  data.close_pending = true;
  // Once the engine has handled the close event (and the application's
  // close handling with it), the window finishes its close.
  {
    // The closure holds just the window handle and posts a message, so the destruction runs in the
    // window's own message handling and not where the engine answers. The braces end the borrow
    // before the timer is set.
    auto handle = surface.engine_handle.borrow();
    (void)(*handle)->sender.send(qel_core::messages::Settle{
        [hwnd](const qel_core::messages::SettleReport&) { (void)w::post_message(hwnd, window::MSG_CLOSE_CHECK, 0, 0); }});
  }
  (void)w::set_timer(hwnd, window::kCloseTimer, kCloseWaitMs, nullptr);
}

// The attributes give content sizes in logical pixels, while the system wants whole-window sizes
// in physical ones, so each limit is scaled first and then widened by the unscaled insets. At
// scale 1.5 a least width of 300 with insets of 8 and 8 gives 450 + 16 = 466. Where no limit
// applies, the value already in the structure stays.
void min_max_info(const WindowData& data, w::Hwnd hwnd, w::LParam lparam) {
  auto* info = reinterpret_cast<w::MinMaxInfo*>(static_cast<intptr_t>(lparam));
  if (info == nullptr) return;
  const double scale = window_scale(hwnd);
  const window_state::FrameInsets insets = insets_of(hwnd);
  // Widened first, so that the sum is made in 64 bits.
  const int64_t across = int64_t{insets.left} + insets.right;
  const int64_t down = int64_t{insets.top} + insets.bottom;
  if (const auto& least = data.attributes.min_size) {
    info->min_track_size = {screens::add_saturating(screens::round_to_i32(least->width * scale), across),
                            screens::add_saturating(screens::round_to_i32(least->height * scale), down)};
  } else if (data.kind == WindowKind::Main) {
    info->min_track_size = {truncate_to_i32(kLeastWidth * scale), truncate_to_i32(kLeastHeight * scale)};
  }
  if (const auto& most = data.attributes.max_size) {
    info->max_track_size = {screens::add_saturating(screens::round_to_i32(most->width * scale), across),
                            screens::add_saturating(screens::round_to_i32(most->height * scale), down)};
  }
}

// A maximised window without the system caption covers its monitor's work
// area, its resize borders outside it.
void fit_work_area(w::Hwnd hwnd, w::LParam lparam) {
  auto* pos = reinterpret_cast<w::WindowPos*>(static_cast<intptr_t>(lparam));
  // The message also comes for plain moves and z-order changes; only a size change of a zoomed
  // window is adjusted.
  if (pos == nullptr || (pos->flags & w::SWP_NOSIZE) != 0 || !w::is_zoomed(hwnd)) return;
  const std::optional<shell::ResolvedAttributes> chrome = window_state::chrome_attributes(hwnd);
  if (!chrome) return;
  const bool caption_drawn =
      !chrome->frameless && !chrome->transparent && chrome->title_bar.style != qel_core::style::kTitleBarHidden;
  if (caption_drawn) return;
  const bool keep_position = (pos->flags & w::SWP_NOMOVE) != 0;
  // With SWP_NOMOVE the x and y of the structure do not count, so the monitor is the one the
  // window is on now. Otherwise the proposed rectangle decides, which may lie on another monitor.
  const w::Hmonitor monitor =
      keep_position ? w::monitor_from_window(hwnd, w::MONITOR_DEFAULTTONEAREST)
                    : w::monitor_from_rect({pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy}, w::MONITOR_DEFAULTTONEAREST);
  auto info = w::get_monitor_info(monitor);
  if (!info) return;
  const uint32_t dpi = window_state::window_dpi(hwnd);
  const int32_t frame =
      w::get_system_metrics_for_dpi(w::SM_CYFRAME, dpi) + w::get_system_metrics_for_dpi(w::SM_CXPADDEDBORDER, dpi);
  if (!keep_position) {
    pos->x = info->work.left - frame;
    pos->y = info->work.top - frame;
  }
  // The window is larger than the work area by one border on each side. With a border of 8 and a
  // work area of 1920 x 1040 at (0, 0), it is placed at (-8, -8) with 1936 x 1056, so its inside
  // is exactly the work area.
  pos->cx = info->work.width() + 2 * frame;
  pos->cy = info->work.height() + 2 * frame;
}

bool command_allowed(const shell::ResolvedAttributes& a, uint32_t command) {
  switch (command) {
    case w::SC_SIZE: return a.resizable;
    case w::SC_MOVE: return a.movable;
    case w::SC_MINIMIZE: return a.minimizable;
    // Maximising changes the size too, so it needs both attributes.
    case w::SC_MAXIMIZE: return a.resizable && a.maximizable;
    case w::SC_CLOSE: return a.closable;
    // Commands without an attribute of their own, SC_RESTORE among them, pass.
    default: return true;
  }
}

void display_changed(surface::Surface& surface) {
  system::refresh_screens(surface);
  surface::request_redraw_all(surface);
}

}  // namespace

void send_window_event(surface::Surface& surface, qel_core::records::NodeId node, uint8_t code, uint8_t argument) {
  surface::send_engine_event(surface, node, qel_core::records::EventKind::Window,
                             qel_core::records::WindowEvent{.code = code, .argument = argument});
}

uint8_t close_source_of_point(w::Hwnd hwnd, w::LParam lparam) {
  const uint32_t packed = static_cast<uint32_t>(lparam);
  if (packed == 0 || packed == 0xFFFFFFFFu) return kCloseSourceInside;
  // Each half is sign-extended, because monitors left of or above the primary one have negative
  // coordinates: a low word of 0xFF38 is x = -200.
  const w::Point point{static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16)};
  if (!w::is_window(hwnd)) return kCloseSourceOutside;
  const w::Rect rect = w::get_window_rect(hwnd);
  const bool inside = point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
  if (!inside) return kCloseSourceOutside;
  // The window's own hit test decides, called synchronously with the same packed point, so an area
  // that answers HTCLOSE counts as the button whoever draws it.
  const w::LResult hit = w::send_message(hwnd, w::WM_NCHITTEST, 0, lparam);
  return hit == w::HTCLOSE ? kCloseSourceButton : kCloseSourceInside;
}

uint8_t take_close_reason(WindowData& data) {
  // Three sources in rising precedence: the close source, the Alt+F4 mark, the caption-button
  // mark. Alt+F4 needs to override the source, because it also arrives through SC_CLOSE, whose
  // source "inside" alone would give 2 instead of 1.
  uint8_t reason = reason_of_source(data.close_source);
  if (std::exchange(data.close_from_caption_button, false)) {
    reason = kReasonButton;
  } else if (data.alt_f4_pressed) {
    reason = kReasonAltF4;
  }
  // The marks are dropped whichever of them won, so a later bare WM_CLOSE finds source 255 and
  // gets reason 4.
  data.alt_f4_pressed = false;
  data.close_source = kNoCloseSource;
  return reason;
}

void finish_close(surface::Surface& surface) {
  const w::Hwnd hwnd = surface.window_cell->get();
  // The close check or the timer may arrive after the surface has let go of its window.
  if (!hwnd) return;
  (void)w::kill_timer(hwnd, window::kCloseTimer);
  WindowDataRef data = window_data_of(hwnd);
  // The flag is taken and cleared in one step, before the window is destroyed. Whatever calls in
  // later, even from messages sent during the destruction, finds it false and stops here.
  if (!data || !std::exchange(data->close_pending, false)) return;
  // Nothing draws into the window again: a frame the close handling drew
  // keeps only its runs through the engine's teardown too.
  (void)os::gfx::pack_window_pixels(hwnd);
  (void)w::destroy_window(hwnd);
}

// One content dimension leads and the other follows from the ratio: the height leads for the top
// and bottom edges, the width for the sides and all corners. Example: right edge dragged to 416 x
// 339 from (100, 100), insets 16 across and 39 down, ratio 2. The content is 400 x 300, the width
// leads, the height becomes 200, and the bottom edge lands at 100 + 39 + 200 = 339.
w::Rect size_with_aspect(const w::Rect& dragged, uint32_t edge, double ratio, double scale,
                         const window_state::FrameInsets& insets, const shell::ResolvedAttributes& limits) {
  constexpr double kMost = std::numeric_limits<int32_t>::max();
  const double across = double(insets.left) + insets.right;
  const double down = double(insets.top) + insets.bottom;
  // The insets come off first, since the ratio is that of the content and not of the framed
  // window. A drag smaller than the frame counts as one pixel of content.
  const double content_w = std::max(1.0, double(dragged.right) - dragged.left - across);
  const double content_h = std::max(1.0, double(dragged.bottom) - dragged.top - down);
  // A limit that rounds to 0 or less counts as one pixel, so the leading size stays positive.
  const auto pixels = [&](float v) { return std::max(double(screens::round_to_i32(v * scale)), 1.0); };
  const double wmin = limits.min_size ? pixels(limits.min_size->width) : 1;
  const double hmin = limits.min_size ? pixels(limits.min_size->height) : 1;
  const double wmax = limits.max_size ? pixels(limits.max_size->width) : kMost;
  const double hmax = limits.max_size ? pixels(limits.max_size->height) : kMost;
  // std::clamp requires lo <= hi, and limits can contradict each other under the ratio: a least
  // height of 500 and a greatest width of 600 at ratio 2 give the range 1000 to 600. The dragged
  // size is then kept as it is.
  const auto clamp_if = [](double v, double lo, double hi) { return lo <= hi ? std::clamp(v, lo, hi) : v; };

  double left = dragged.left, top = dragged.top, right = dragged.right, bottom = dragged.bottom;
  double cw = 0, ch = 0;
  if (edge == w::WMSZ_TOP || edge == w::WMSZ_BOTTOM) {
    // The width's limits are translated into heights, the lower one rounded up and the upper one
    // down, so that the derived width stays within them too. At ratio 2 a least width of 501 needs
    // height 251, which gives 502; height 250 would give 500, below the limit.
    ch = clamp_if(content_h, std::max(hmin, std::ceil(wmin / ratio)), std::min(hmax, std::floor(wmax / ratio)));
    cw = std::round(ratio * ch);
    if (edge == w::WMSZ_TOP) {
      top = bottom - down - ch;
    } else {
      bottom = top + down + ch;
    }
    // The drag moves neither side edge here, so the width grows or shrinks at the right and the
    // left edge stays.
    right = left + across + cw;
  } else {
    // The same translation the other way round: the height's limits become widths.
    cw = clamp_if(content_w, std::max(wmin, std::ceil(hmin * ratio)), std::min(wmax, std::floor(hmax * ratio)));
    ch = std::round(cw / ratio);
    const bool moves_left = edge == w::WMSZ_LEFT || edge == w::WMSZ_TOPLEFT || edge == w::WMSZ_BOTTOMLEFT;
    if (moves_left) {
      left = right - across - cw;
    } else {
      right = left + across + cw;
    }
    // Just the two top corners move the top edge; for the plain sides and the bottom corners the
    // derived height goes to the bottom.
    if (edge == w::WMSZ_TOPLEFT || edge == w::WMSZ_TOPRIGHT) {
      top = bottom - down - ch;
    } else {
      bottom = top + down + ch;
    }
  }
  // round_to_i32 saturates and maps NaN to 0; the values are whole already.
  return {screens::round_to_i32(left), screens::round_to_i32(top), screens::round_to_i32(right),
          screens::round_to_i32(bottom)};
}

Answer handle_window_message(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message,
                             w::WParam wparam, w::LParam lparam) {
  const bool main = data.kind == WindowKind::Main;
  switch (message) {
    case w::WM_GETOBJECT: {
      // Automation clients ask for the window's root: the main window is
      // root 1, a further window its own id.
      const w::LResult answer =
          uia::answer_get_object(surface.key, main ? qel_core::records::kRootNode : data.window_id, hwnd, wparam, lparam);
      // A zero answer is passed on as not handled instead of becoming the message's result.
      return answer != 0 ? handled(answer) : kNotHandled;
    }
    case w::WM_ACTIVATE:
      if (main) {
        report_main_state(surface);
      } else {
        report_state_debounced(surface, data.window_id);
        on_secondary_activate(hwnd, wparam);
      }
      return kContinue;
    case w::WM_CLOSE: {
      // Taken before the branch, so the marks are cleared even when a further window's record is
      // no longer found.
      const uint8_t reason = take_close_reason(data);
      if (main) {
        close_main(surface, data, hwnd, reason);
      } else if (window_record_by_id(surface, data.window_id)) {
        // A further window is never destroyed by a close: the script
        // learns of it, and a window that closes on press hides.
        send_window_event(surface, data.window_id, qel_core::records::WindowEvent::kCloseRequested, reason);
        if (data.attributes.close_on_press) hide_window(surface, data.window_id, 0);
      }
      // Answered in every case, because the default handling of WM_CLOSE destroys the window. That
      // would cut short the main window's wait and remove a further window that should only hide
      // or stay.
      return handled(0);
    }
    case window::MSG_CLOSE_CHECK:
      if (!main) return kContinue;
      finish_close(surface);
      return handled(0);
    case w::WM_TIMER:
      // Each timer belongs to one kind of window: kStateTimer to further windows, kCloseTimer to
      // the main one. Any other combination goes on unhandled.
      if (!main && wparam == kStateTimer) {
        report_window_state(surface, data.window_id);
        return handled(0);
      }
      if (!main || wparam != window::kCloseTimer) return kContinue;
      finish_close(surface);
      return handled(0);
    // This path skips the close protocol: no close event is sent from here and nothing waits for
    // the engine.
    case window::MSG_DESTROY_WINDOW:
      if (main) {
        (void)w::destroy_window(hwnd);
      } else {
        hide_window(surface, data.window_id, 0);
      }
      return handled(0);
    case w::WM_MOUSEACTIVATE:
      // MA_NOACTIVATE leaves the window inactive but still lets the click through to it.
      if (!data.attributes.focusable) return handled(w::MA_NOACTIVATE);
      return kContinue;
    case w::WM_GETMINMAXINFO:
      min_max_info(data, hwnd, lparam);
      return handled(0);
    case w::WM_WINDOWPOSCHANGING:
      fit_work_area(hwnd, lparam);
      return kContinue;
    case w::WM_DISPLAYCHANGE:
      display_changed(surface);
      return kContinue;
    case w::WM_SYSKEYDOWN:
      // F4 with Alt held arrives as a system key. Only a mark is left here; the default handling
      // that follows turns the key into SC_CLOSE and then WM_CLOSE, where take_close_reason reads
      // the mark.
      if (wparam == w::VK_F4) data.alt_f4_pressed = true;
      return kContinue;
    case w::WM_KEYUP:
    case w::WM_SYSKEYUP:
      // Any key release drops the mark, so an Alt+F4 that led to no close cannot label a later
      // one.
      data.alt_f4_pressed = false;
      return kContinue;
    case w::WM_SYSCOMMAND: {
      // The system uses the low four bits itself, so they are masked off before comparing: a
      // caption drag sends 0xF012, which is SC_MOVE, 0xF010.
      const uint32_t command = static_cast<uint32_t>(wparam) & 0xFFF0;
      // A forbidden command ends here, before the default handling can carry it out.
      if (!command_allowed(data.attributes, command)) return handled(0);
      // A source that was marked earlier is kept. The mark set here lasts until the WM_CLOSE that
      // the default handling makes of SC_CLOSE.
      if (command == w::SC_CLOSE && data.close_source == kNoCloseSource) {
        data.close_source = close_source_of_point(hwnd, lparam);
      }
      return kContinue;
    }
    case w::WM_ENTERSIZEMOVE:
      data.in_size_move = true;
      return kContinue;
    case w::WM_EXITSIZEMOVE:
      data.in_size_move = false;
      if (main) {
        report_main_state(surface);
      } else {
        // The drag is over, so the state goes out directly and not through the debounce.
        report_window_state(surface, data.window_id);
      }
      return kContinue;
    case w::WM_SIZING: {
      const auto& ratio = data.attributes.aspect_ratio;
      auto* rect = reinterpret_cast<w::Rect*>(static_cast<intptr_t>(lparam));
      if (rect == nullptr) return kContinue;
      // size_with_aspect divides by the ratio, so a zero, negative, infinite or NaN one leaves the
      // rectangle as dragged.
      const bool keeps_ratio = ratio && *ratio > 0 && std::isfinite(*ratio);
      if (keeps_ratio) {
        *rect = size_with_aspect(*rect, static_cast<uint32_t>(wparam), *ratio, window_scale(hwnd), insets_of(hwnd),
                                 data.attributes);
      }
      // A further window that draws its own frame follows the drag.
      const shell::ResolvedAttributes& a = data.attributes;
      const bool frameless = a.frameless || a.transparent;
      if (!main && (frameless || a.title_bar.style == qel_core::style::kTitleBarHidden)) {
        // Runs after the ratio has been applied, so it gets the rectangle the window will have and
        // not the raw drag.
        render_live_resize(surface, data.window_id, *rect, frameless);
      }
      // A nonzero result tells the system that the message was processed and the rectangle may
      // have changed.
      return keeps_ratio ? handled(1) : kContinue;
    }
    default:
      return kContinue;
  }
}

void request_close(w::Hwnd hwnd) {
  // Marked before posting, so WM_CLOSE finds source 1 and reports reason 2. A window without our
  // data just gets the message.
  if (WindowDataRef data = window_data_of(hwnd)) data->close_source = kCloseSourceInside;
  (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
}

bool can_toggle_zoom(w::Hwnd hwnd) {
  if (!hwnd || !w::is_window(hwnd)) return false;
  if (!w::is_window_enabled(hwnd) || !w::is_window_visible(hwnd) || w::is_iconic(hwnd)) return false;
  const WindowDataRef data = window_data_of(hwnd);
  // Tested before the child and attribute checks, so a full-screen window can be toggled back even
  // when it is not maximizable. It still has to be enabled, visible and not minimised.
  if (data && data->full_screen) return true;
  if (window_state::is_child_window(hwnd)) return false;
  if (!data) return true;
  const shell::ResolvedAttributes& a = data->attributes;
  return a.maximizable && a.resizable && a.focusable;
}

void report_main_state(surface::Surface& surface) {
  const w::Hwnd hwnd = surface.window_cell->get();
  if (!hwnd || window_state::is_child_window(hwnd)) return;
  const std::optional<qel_core::ambient::WindowState>& stored = surface.environment.window;
  if (surface::window_state_record(hwnd, stored) == stored) return;
  surface::publish_window_metrics(surface);
}

namespace {

// What tells more than where the window is.
bool same_except_place(const qel_core::ambient::WindowState& a, const qel_core::ambient::WindowState& b) {
  // Fields not compared here count as place, and their changes wait for the timer. A new field of
  // WindowState that should be reported at once has to be added.
  return a.display == b.display && a.scale_factor == b.scale_factor && a.minimized == b.minimized &&
         a.visible == b.visible && a.focused == b.focused && a.mode == b.mode;
}

}  // namespace

std::array<float, 4> title_bar_metrics(w::Hwnd hwnd) {
  const auto [height, width] = chrome::caption_button_area(hwnd);
  // Height first, then width: report_title_bar_metrics reads them by index.
  return {height, width, 0, 0};
}

void report_title_bar_metrics(surface::Surface& surface, w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  if (!data) return;
  const std::array<float, 4> metrics = title_bar_metrics(hwnd);
  if (data->main) {
    const qel_core::ambient::Edges insets{.top = metrics[0], .right = metrics[1], .bottom = 0, .left = 0};
    if (surface.environment.title_bar_insets == insets) return;
    // The change is made on a copy and goes in through commit_environment; the surface's own
    // environment is not written here.
    qel_core::ambient::AmbientEnvironment environment = surface.environment;
    environment.title_bar_insets = insets;
    surface::commit_environment(surface, std::move(environment));
    return;
  }
  if (data->reported_title_bar == metrics) return;
  // Stored before sending, so the next call with equal metrics sends nothing.
  data->reported_title_bar = metrics;
  surface::send_engine_event(surface, data->window_id, qel_core::records::EventKind::Window,
                             qel_core::records::WindowEvent{.code = qel_core::records::WindowEvent::kTitleBar,
                                                            .metrics = metrics});
}

void report_window_state(surface::Surface& surface, uint32_t window_id) {
  const AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window || window->closed || window->first_show != kShown) return;
  (void)w::kill_timer(window->hwnd, kStateTimer);
  // Comes before the state comparison, so changed title-bar metrics are sent even when the state
  // itself is unchanged.
  report_title_bar_metrics(surface, window->hwnd);
  std::optional<qel_core::ambient::WindowState> now = surface::window_state_record(window->hwnd, window->last_state);
  // A state that cannot be had is treated like an unchanged one: nothing is sent and last_state
  // stays.
  if (!now || now == window->last_state) return;
  // Copied here first, because the event below moves the value out of `now`.
  window->last_state = now;
  surface::send_engine_event(surface, window_id, qel_core::records::EventKind::Window,
                             qel_core::records::WindowEvent{
                                 .code = qel_core::records::WindowEvent::kState,
                                 .state = std::make_shared<const qel_core::ambient::WindowState>(std::move(*now))});
}

void report_state_debounced(surface::Surface& surface, uint32_t window_id) {
  const AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window || window->closed || window->first_show != kShown) return;
  // Within a size/move loop nothing is sent and no timer starts; WM_EXITSIZEMOVE reports once for
  // the whole drag.
  if (const WindowDataRef data = window_data_of(window->hwnd); data && data->in_size_move) return;
  const std::optional<qel_core::ambient::WindowState> now =
      surface::window_state_record(window->hwnd, window->last_state);
  if (!now || now == window->last_state) return;
  // Setting a timer again under the same id restarts it, so moves at 0, 100 and 200 ms lead to one
  // report at 350 ms. Without a last state there is nothing to compare with, and the first state
  // goes out at once.
  if (window->last_state && same_except_place(*window->last_state, *now)) {
    (void)w::set_timer(window->hwnd, kStateTimer, kStateReportMs, nullptr);
    return;
  }
  // This also kills a waiting timer, since the place it was to report goes out with this state.
  report_window_state(surface, window_id);
}

}  // namespace qel_platform_windows::app_window
