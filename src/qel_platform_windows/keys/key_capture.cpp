#include "qel_platform_windows/keys/key_capture.h"

#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/keys/key_actions.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/keys/keyboard_messages.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::keys {

namespace w = os::window;

void pretranslate_key_down(w::Msg& message) {
  if (message.message != w::WM_KEYDOWN && message.message != w::WM_SYSKEYDOWN) return;
  const app_window::WindowDataRef data = app_window::window_data_of(message.hwnd);
  if (!data) return;
  const surface::SurfaceRef surface = data->surface.lock();
  if (!surface) return;
  const view::ViewRef target = input::key_target(*surface, window_id_of(*data));
  if (!target) return;
  const KeyRecord record = make_key_record(message.message, message.wparam, message.lparam, message.time,
                                           current_modifiers());
  const bool captured = input::with_key_scopes(*surface, [&](const KeyScopes& scopes) {
    return listens_to_keys(*target, scopes) && captures_key(*target, keystroke_of(record), scopes);
  });
  if (!captured) return;
  message.message = message.message == w::WM_KEYDOWN ? window::MSG_KEY_DOWN : window::MSG_SYSKEY_DOWN;
}

}  // namespace qel_platform_windows::keys
