/*
 * Answers the messages of a popup window, using the record that attach_popup_data hangs on the
 * window. popup_window_proc looks the record up, settles destruction, painting, activation, hit
 * testing, frame and accessibility messages itself, and passes the rest to handle_input inside the
 * owner's input scope. There, mouse positions are mapped from the popup to the owner and
 * dispatched to the surface shared by both. The record's capture flag links press, release and
 * capture loss, so that a drag cut short from elsewhere ends in a Cancel and a finished one does
 * not.
 */
#include "qel_platform_windows/popup/popup_window_proc.h"

#include <optional>

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/app_window/window_input_scope.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pen_touch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/input/popup_hover.h"
#include "qel_platform_windows/popup/overlay_drawing.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::popup {

namespace w = os::window;
using input::PointerPhase;

namespace {

thread_local bool t_class_registered = false;

// Null until attach_popup_data has run and again from WM_NCDESTROY on, so callers must check, also
// after a dispatch that could destroy the window.
PopupWindowData* data_of(w::Hwnd hwnd) {
  return reinterpret_cast<PopupWindowData*>(static_cast<std::uintptr_t>(w::get_window_long(hwnd, w::GWLP_USERDATA)));
}

bool is_press(std::uint32_t m) {
  return m == w::WM_LBUTTONDOWN || m == w::WM_RBUTTONDOWN || m == w::WM_MBUTTONDOWN || m == w::WM_XBUTTONDOWN;
}
bool is_release(std::uint32_t m) {
  return m == w::WM_LBUTTONUP || m == w::WM_RBUTTONUP || m == w::WM_MBUTTONUP || m == w::WM_XBUTTONUP;
}

void dispatch(surface::Surface& surface, PointerPhase phase, float x, float y, std::uint8_t button,
              std::uint8_t buttons) {
  input::dispatch_pointer_event(surface, input::make_pointer_input(phase, x, y, button, buttons, 1, surface.origin));
}

// For Cancel and Leave, which have no position over the overlay: they carry the point (-1, -1) and
// no buttons.
void dispatch_off_window(surface::Surface& surface, PointerPhase phase) { dispatch(surface, phase, -1, -1, 0, 0); }

// The message's point in the owner's client area, logical units.
std::pair<float, float> owner_point(w::Hwnd hwnd, w::Hwnd owner, w::LParam lparam, float scale) {
  // Goes through screen pixels because the two windows have different client origins. With the
  // popup's origin at screen (500, 300) and the owner's at (400, 200), the popup point (10, 20) is
  // screen (510, 320) and owner (110, 120), which at scale 2 gives (55, 60).
  const w::Point screen = w::client_to_screen(hwnd, w::Point{w::low_word(lparam), w::high_word(lparam)});
  const w::Point client = w::screen_to_client(owner, screen);
  return {static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale};
}

// The messages that have a surface and are not answered before the input
// scope.
std::optional<w::LResult> handle_input(surface::Surface& surface, PopupWindowData& data, w::Hwnd hwnd,
                                       std::uint32_t message, w::WParam wparam, w::LParam lparam, float scale) {
  const w::Hwnd owner = data.owner;
  if (message == w::WM_SETCURSOR) {
    input::update_cursor(surface, owner, scale);
    return 1;
  }
  if (message == w::WM_MOUSEMOVE) {
    (void)w::track_mouse_event(hwnd, w::TME_LEAVE, 0);
    const auto [x, y] = owner_point(hwnd, owner, lparam, scale);
    dispatch(surface, PointerPhase::Move, x, y, 0, input::mouse_buttons_held(wparam));
    return 0;
  }
  if (is_press(message)) {
    // Tested before the capture is touched, so a swallowed press neither takes the capture nor
    // sets the flag.
    if (input::is_promoted_mouse_message()) return 0;
    if (w::get_capture() != hwnd) (void)w::set_capture(hwnd);
    // Set on each further press too; it marks the capture as belonging to a press that still needs
    // its Up or Cancel.
    data.capture = 1;
    const std::uint8_t button = *input::mouse_button_of(message, wparam);
    const auto [x, y] = owner_point(hwnd, owner, lparam, scale);
    dispatch(surface, PointerPhase::Down, x, y, button, input::mouse_buttons_held(wparam));
    return 0;
  }
  if (is_release(message)) {
    if (input::is_promoted_mouse_message()) return 0;
    const std::uint8_t button = *input::mouse_button_of(message, wparam);
    const std::uint8_t held = input::mouse_buttons_held(wparam);
    const auto [x, y] = owner_point(hwnd, owner, lparam, scale);
    dispatch(surface, PointerPhase::Up, x, y, button, held);
    // With left and right down, releasing left still leaves right in `held` and the capture stays;
    // releasing right gives 0 and ends it. The flag is cleared before release_capture, because
    // that call sends WM_CAPTURECHANGED back here, and a flag still at 1 would add a Cancel after
    // the Up.
    if (held == 0) {
      // Read again: the dispatch may have destroyed the window.
      if (PopupWindowData* now = data_of(hwnd)) now->capture = 0;
      if (w::get_capture() == hwnd) (void)w::release_capture();
    }
    return 1;
  }
  if (message == w::WM_MOUSEWHEEL || message == w::WM_MOUSEHWHEEL) {
    // Passed on unmapped: wheel messages carry their point in screen coordinates, which mean the
    // same to both windows.
    return w::send_message(owner, message, wparam, lparam);
  }
  if (message == w::WM_CAPTURECHANGED) {
    // A flag of 1 here means that the capture was lost while a button was still down. It is
    // cleared before the dispatch, so a nested capture change cannot cancel twice.
    if (data.capture != 0) {
      data.capture = 0;
      dispatch_off_window(surface, PointerPhase::Cancel);
    }
    return 0;
  }
  if (input::is_pointer_message(message)) {
    // A pointer message that is not handled goes on to the default procedure, from which the
    // system can make mouse messages.
    if (input::handle_pen_touch_message(surface, owner, scale, message, wparam)) return 0;
    return std::nullopt;
  }
  if (message == w::WM_MOUSELEAVE) {
    const w::Hwnd under = w::window_from_point(w::get_cursor_pos());
    // Leaving the popup is not leaving the overlay's tree while the cursor is over the owner,
    // since both feed the same surface; a Leave here would drop the hover in between.
    if (under == hwnd || under == owner) return 0;
    // A neighbouring overlay of the same owner takes the hover over.
    if (input::forward_move_to_popup(surface, owner) || w::get_capture() == hwnd) return 0;
    dispatch_off_window(surface, PointerPhase::Leave);
    return 0;
  }
  return std::nullopt;
}

}  // namespace

void register_popup_class() {
  if (t_class_registered) return;
  t_class_registered = true;
  w::WindowClass cls;
  cls.name = kPopupClass;
  cls.proc = popup_window_proc;
  cls.cursor = w::load_system_cursor(w::IDC_ARROW);
  (void)w::register_class(cls);
}

void reset_popup_class_for_testing() { t_class_registered = false; }

// The window's slot owns the heap copy until WM_NCDESTROY deletes it. Call this once per window: a
// copy already in the slot would be overwritten without being freed.
void attach_popup_data(w::Hwnd hwnd, const PopupWindowData& data) {
  auto* held = new PopupWindowData(data);
  (void)w::set_window_long(hwnd, w::GWLP_USERDATA, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(held)));
}

w::LResult popup_window_proc(w::Hwnd hwnd, std::uint32_t message, w::WParam wparam, w::LParam lparam) {
  PopupWindowData* data = data_of(hwnd);
  // Messages sent during creation arrive before the record is attached and get the default answer.
  if (data == nullptr) return w::def_window_proc(hwnd, message, wparam, lparam);
  // The slot is emptied before the record is deleted, so a later lookup finds null and not a freed
  // pointer.
  if (message == w::WM_NCDESTROY) {
    (void)w::set_window_long(hwnd, w::GWLP_USERDATA, 0);
    delete data;
    return w::def_window_proc(hwnd, message, wparam, lparam);
  }
  // The strong reference keeps the surface alive until the message is done, even if a handler
  // drops the other ones.
  const surface::SurfaceRef surface = data->surface.lock();
  switch (message) {
    case w::WM_PAINT: {
      // Nothing is painted here, as the content comes through draw_overlays. The begin and end
      // pair marks the window as painted; without it the system would keep sending WM_PAINT.
      const w::PaintInfo paint = w::begin_paint(hwnd);
      w::end_paint(hwnd, paint);
      return 0;
    }
    // Claims that the background is erased, so the system does not fill it.
    case w::WM_ERASEBKGND: return 1;
    case w::WM_MOUSEACTIVATE: return w::MA_NOACTIVATE;
    case w::WM_NCHITTEST: {
      if (!surface) return w::HTTRANSPARENT;
      const w::Point screen{w::low_word(lparam), w::high_word(lparam)};
      // HTTRANSPARENT makes the system go on to the windows of the same thread underneath, which
      // is how the owner gets clicks on the margin.
      return overlay_hit(*surface, hwnd, screen) ? w::HTCLIENT : w::HTTRANSPARENT;
    }
    case window::MSG_FRAME_READY:
      if (surface) draw_overlays(*surface);
      return 0;
    default: break;
  }
  if (!surface) return w::def_window_proc(hwnd, message, wparam, lparam);
  if (message == w::WM_GETOBJECT) {
    // Automation clients ask for the overlay's own root.
    if (const PopupWindowRef entry = entry_of_window(*surface, hwnd)) {
      const std::uint32_t root = entry->view->node_id;
      // An answer of 0 means that there is none, and the request falls through to the default
      // procedure.
      if (const w::LResult answer = uia::answer_get_object(surface->key, root, hwnd, wparam, lparam); answer != 0) {
        return answer;
      }
    }
    return w::def_window_proc(hwnd, message, wparam, lparam);
  }
  const float scale = owner_scale(data->owner);
  // The owner's input scope (none for the main window) holds for the
  // message.
  const app_window::WindowInputScope scope(*surface, data->owner_id);
  if (const std::optional<w::LResult> answer = handle_input(*surface, *data, hwnd, message, wparam, lparam, scale)) {
    return *answer;
  }
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

}  // namespace qel_platform_windows::popup
