#include "qel_platform_windows/window/ui_thread.h"

#include <fmt/format.h>

#include "os/dragdrop/dragdrop.h"
#include "os/window/hooks.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/keys/key_capture.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/log.h"

namespace qel_platform_windows::window {
namespace {

thread_local bool t_set_up = false;
thread_local os::window::Hwnd t_dispatcher{};

}  // namespace

bool ui_thread_set_up() { return t_set_up; }
os::window::Hwnd dispatcher_window() { return t_dispatcher; }

void init_ui_thread() {
  if (t_set_up) return;
  t_set_up = true;

  // The thread's OLE flag: its windows can be drop targets from here on.
  // S_FALSE (the flag was set before) is no failure.
  (void)os::dragdrop::ole_initialize();

  // The executable's icon and the arrow cursor join the class once the
  // window system has icons and cursors; until then the handles are null,
  // as after a failed load.
  // A class that is already registered (by another UI thread) is no error.
  (void)os::window::register_class({.name = std::u16string(kAppWindowClass),
                                    .style = os::window::CS_HREDRAW | os::window::CS_VREDRAW,
                                    .proc = &app_window::window_proc,
                                    .icon = {},
                                    .small_icon = {},
                                    .cursor = {}});
  (void)os::window::register_class({.name = std::u16string(kDispatcherClass),
                                    .style = 0,
                                    .proc = &dispatcher_proc,
                                    .icon = {},
                                    .small_icon = {},
                                    .cursor = {}});

  if (auto hook = os::window::set_windows_hook(os::window::WH_GETMESSAGE, &get_message_hook); !hook) {
    QEL_WARN(kLogTarget, kHookNotInstalled, os::system_message(hook.error()));
  }

  auto dispatcher = os::window::create_window({.ex_style = 0,
                                               .class_name = std::u16string(kDispatcherClass),
                                               .title = u"",
                                               .style = 0,
                                               .x = 0,
                                               .y = 0,
                                               .width = 0,
                                               .height = 0,
                                               .parent = os::window::kMessageParent,
                                               .menu = {},
                                               .create_param = nullptr});
  if (dispatcher) t_dispatcher = *dispatcher;
}

os::window::LResult dispatcher_proc(os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                    os::window::LParam lparam) {
  if (message != MSG_RUN_CLOSURE) return os::window::def_window_proc(hwnd, message, wparam, lparam);
  // Closures whose post failed earlier run first, in the order they came.
  (void)run_loop::run_kept_closures(hwnd);
  run_loop::run_closure(reinterpret_cast<run_loop::ClosurePair*>(static_cast<intptr_t>(lparam)));
  return 0;
}

os::window::LResult get_message_hook(int code, os::window::WParam wparam, os::window::LParam lparam) {
  if (code >= 0 && lparam != 0) pretranslate_key(*reinterpret_cast<os::window::Msg*>(static_cast<intptr_t>(lparam)));
  return os::window::call_next_hook(code, wparam, lparam);
}

void pretranslate_key(os::window::Msg& message) { keys::pretranslate_key_down(message); }

void reset_ui_thread_for_testing() {
  run_loop::drop_kept_closures(t_dispatcher);
  if (t_set_up) os::dragdrop::ole_uninitialize();
  t_set_up = false;
  t_dispatcher = {};
}

}  // namespace qel_platform_windows::window
