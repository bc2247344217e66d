/*
 * Routes the keyboard, character, focus and IME messages of a window to the key dispatch, the
 * dialogs and the text input, and turns the outcome into an answer. handle_captured_key takes the
 * renamed key-downs, handle_keyboard_message sorts the system's own messages by number. A key-down
 * and the characters it produces arrive as separate messages, so what must last between them is
 * kept outside the calls: a waiting high surrogate in the window's data, the marks for a system
 * character and a context menu in the surface.
 */
#include "qel_platform_windows/keys/keyboard_messages.h"

#include <string>
#include <utility>

#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/dialogs/system_dialog.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::keys {

namespace w = os::window;

namespace {

bool is_ime_message(uint32_t m) {
  return m == w::WM_IME_STARTCOMPOSITION || m == w::WM_IME_ENDCOMPOSITION || m == w::WM_IME_COMPOSITION ||
         m == w::WM_IME_SETCONTEXT || m == w::WM_IME_NOTIFY || m == w::WM_IME_REQUEST;
}

// The window whose keyboard focus the surface's text input follows: the
// one that shows the focused text field, else the main window.
qel_core::records::NodeId text_focus_window(surface::Surface& surface) {
  const auto tables = surface.window_tables.borrow();
  if (!tables->focused_field) return qel_core::records::kRootNode;
  return mount::window_id_of(*tables, *tables->focused_field);
}

}  // namespace

// The main window's own window_id is not read, so its result is kRootNode whatever that field
// holds.
qel_core::records::NodeId window_id_of(const app_window::WindowData& data) {
  return data.kind == app_window::WindowKind::Main ? qel_core::records::kRootNode : data.window_id;
}

// A pending value of 0 means that nothing waits, which works because 0 is no high surrogate. The
// caller must pass the same variable for all units of one window: 0xD83D is stored and gives no
// text, then 0xDE00 completes U+1F600.
std::optional<std::string> decode_char_unit(char16_t& pending, char16_t unit) {
  // The top six bits tell the halves apart: 0xD83D & 0xFC00 is 0xD800, and 0xDE00 & 0xFC00 is
  // 0xDC00.
  const auto high = [](char16_t u) { return (u & 0xFC00) == 0xD800; };
  const auto low = [](char16_t u) { return (u & 0xFC00) == 0xDC00; };
  if (high(unit)) {
    pending = unit;
    return std::nullopt;
  }
  // The pending unit is cleared whatever the new unit is, or a stale half could pair later: after
  // 0xD83D and 'b', a following 0xDE00 must find 0 here.
  const char16_t before = std::exchange(pending, char16_t{0});
  if (low(unit) && before != 0) {
    const char16_t pair[] = {before, unit};
    return qel_util::utf::utf16_to_utf8_lossy(std::u16string_view(pair, 2));
  }
  // A low half alone is no character: the lossy conversion hands on U+FFFD.
  return qel_util::utf::utf16_to_utf8_lossy(std::u16string_view(&unit, 1));
}

Answer handle_key_message(surface::Surface& surface, app_window::WindowData& data, uint32_t message,
                          w::WParam wparam, w::LParam lparam) {
  const KeyRecord record = read_key_record(message, wparam, lparam);
  return input::dispatch_key(surface, window_id_of(data), record) ? app_window::handled(0) : app_window::kNotHandled;
}

Answer handle_char(surface::Surface& surface, app_window::WindowData& data, w::WParam wparam) {
  // A high half that starts to wait yields no text, but its message still counts as handled.
  if (std::optional<std::string> text = decode_char_unit(data.high_surrogate, static_cast<char16_t>(wparam & 0xFFFF))) {
    // An open dialog takes what is typed in its window.
    if (!dialogs::dialog_character(surface, window_id_of(data), *text)) text_input::on_char(surface, *text);
  }
  return app_window::handled(0);
}

Answer handle_captured_key(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd, uint32_t message,
                           w::WParam wparam, w::LParam lparam) {
  if (message != window::MSG_KEY_DOWN && message != window::MSG_SYSKEY_DOWN) return app_window::kContinue;
  const KeyRecord record = read_key_record(message, wparam, lparam);
  if (input::dispatch_key(surface, window_id_of(data), record)) {
    return app_window::handled(0);
  }
  // The system's number has to come back first, since translation and the default procedure give
  // key-down treatment only to the WM_ messages.
  const uint32_t replayed = message == window::MSG_KEY_DOWN ? w::WM_KEYDOWN : w::WM_SYSKEYDOWN;
  const Answer answer = app_window::handle_window_message(surface, data, hwnd, replayed, wparam, lparam);
  // Handled alone ends the replay here; with any other status the key still gets its translation
  // and the default procedure.
  if (answer.status == app_window::Status::Handled) return answer;
  (void)w::translate_message(w::Msg{hwnd, replayed, wparam, lparam, w::get_message_time(), w::Point{0, 0}});
  // The default procedure has run at this point, so its result is returned as handled and the
  // renamed message goes no further.
  return app_window::handled(w::def_window_proc(hwnd, replayed, wparam, lparam));
}

Answer handle_keyboard_message(surface::Surface& surface, app_window::WindowData& data, w::Hwnd hwnd,
                               uint32_t message, w::WParam wparam, w::LParam lparam) {
  switch (message) {
    case w::WM_KEYDOWN:
    case w::WM_KEYUP:
    case w::WM_SYSKEYDOWN:
    case w::WM_SYSKEYUP:
      return handle_key_message(surface, data, message, wparam, lparam);
    case w::WM_CHAR:
      return handle_char(surface, data, wparam);
    case w::WM_SYSCHAR:
      return surface.swallow_syschar ? app_window::handled(0) : app_window::kNotHandled;
    // The mark is read and cleared only when lParam is -1. A context menu message that carries a
    // mouse position leaves it standing, and the exchange lets one mark stop one message.
    case w::WM_CONTEXTMENU:
      // The one a key-down that opened a context menu goes on to make
      // opens none.
      if (lparam == -1 && std::exchange(surface.context_menu_key, false)) return app_window::handled(0);
      return app_window::kContinue;
    case w::WM_SETFOCUS:
    case w::WM_KILLFOCUS:
      // The focus of another window of the surface (a further window
      // beside the field's, the main window beside a further window's
      // field) leaves the field's state alone.
      if (text_focus_window(surface) == window_id_of(data)) {
        text_input::window_focus_changed(surface, message == w::WM_SETFOCUS);
      }
      // NotHandled even when the text input was told, so that the default procedure still sees the
      // focus change.
      return app_window::kNotHandled;
    default:
      break;
  }
  if (!is_ime_message(message)) return app_window::kContinue;
  const text_input::ImeAnswer ime = text_input::handle_ime_message(surface, hwnd, message, wparam, lparam);
  return ime.handled ? app_window::handled(ime.result) : app_window::kNotHandled;
}

}  // namespace qel_platform_windows::keys
