#include "qel_platform_windows/app_window/app_window.h"

#include "os/hotkey/hotkey_values.h"
#include "os/session/session_values.h"
#include "os/tray/tray_values.h"
#include "os/window/queue.h"
#include "os/window/monitors.h"
#include "os/window/timers.h"
#include "os/window/registered_messages.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/blur_check.h"
#include "qel_platform_windows/app_window/composition.h"
#include "qel_platform_windows/app_window/foreground.h"
#include "qel_platform_windows/app_window/full_screen_key.h"
#include "qel_platform_windows/app_window/pointer.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/app_window/window_input_scope.h"
#include "qel_platform_windows/app_window/render_entry.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/global_shortcut/global_shortcut.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/notifications/toasts.h"
#include "qel_platform_windows/popup/outside_press.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/popup/work_areas.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/chrome/frame.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "qel_platform_windows/chrome/non_client.h"
#include "qel_platform_windows/keys/keyboard_messages.h"
#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/session/settle.h"
#include "qel_platform_windows/surface/reset.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/changes.h"
#include "qel_platform_windows/tray/tray.h"
#include "qel_platform_windows/render/settings_generation.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

namespace {

// The heap slot in GWLP_USERDATA: the window's own reference to its record.
using Slot = WindowDataRef;

thread_local uint32_t t_quit_counting = 0;
// The windows registered for session and power notifications.
thread_local uint32_t t_notified_windows = 0;

Slot* slot_of(w::Hwnd hwnd) {
  return reinterpret_cast<Slot*>(static_cast<intptr_t>(w::get_window_long(hwnd, w::GWLP_USERDATA)));
}


void paint(surface::Surface& surface, w::Hwnd hwnd) {
  const w::PaintInfo info = w::begin_paint(hwnd);
  if (is_drawable(hwnd)) render_window(surface, hwnd);
  w::end_paint(hwnd, info);
}

// The window's DPI / 96 (96 when it reports none).
float window_dpi_scale(w::Hwnd hwnd) {
  const uint32_t dpi = w::get_dpi_for_window(hwnd);
  return static_cast<float>(dpi == 0 ? 96 : dpi) / 96.0f;
}

void frame_ready(surface::Surface& surface, w::Hwnd hwnd) {
  w::validate_rect(hwnd, nullptr);
  if (is_drawable(hwnd)) render_window(surface, hwnd);
}

// MSG_WAKE_SURFACE: the surface's frame work now (wParam 0), or from a
// thread timer at the next timer slot (wParam 1, sent when a post met a full
// queue). The timer's closure holds the surface.
Answer wake_surface(surface::Surface& surface, w::WParam wparam) {
  if (wparam != 0) {
    surface::SurfaceRef held = surface::surface_for_window(surface.key);
    if (!held) return handled(0);
    auto started = timer::start(0, [held] { surface::run_timer_work(*held); });
    if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
  } else {
    surface::run_timer_work(surface);
  }
  return handled(0);
}

// A secondary window's client size and scale read again (after a
// move-or-size loop, at a new DPI): applied and drawn when either changed.
void reapply_client_size(surface::Surface& surface, const WindowData& data, w::Hwnd hwnd) {
  AppWindowRef record = window_record_by_id(surface, data.window_id);
  if (!record) return;
  const w::Rect client = w::get_client_rect(hwnd);
  const int32_t width = std::max(client.width(), 0);
  const int32_t height = std::max(client.height(), 0);
  const bool scale_changed = window_state::window_dpi(hwnd) / 96.0f != record->scale;
  if (width == record->client_width && height == record->client_height && !scale_changed) return;
  apply_client_size(surface, *record, width, height);
  render_app_window(surface, *record);
}

// A secondary window's own messages: its first show, its size, its
// frames. It draws, erases and validates as the main table does; the
// private messages that act on the main window (and those no window
// handles yet) are not handled here. Without its record (the window is
// closing) the messages that need it are answered without work.
Answer secondary_table(surface::Surface& surface, const WindowData& data, w::Hwnd hwnd, uint32_t message,
                       w::WParam wparam) {
  const bool timer = message == w::WM_TIMER && wparam == kFirstShowTimer;
  if (message == window::MSG_WINDOW_STATE || timer || message == w::WM_SIZE || message == window::MSG_FRAME_READY) {
    if (message == w::WM_SIZE) chrome::refresh_frame(hwnd);
    AppWindowRef record = window_record_by_id(surface, data.window_id);
    if (!record) return handled(0);
    if (message == w::WM_SIZE) {
      // Newly exposed area shows the plain background until the frame of
      // the new size is drawn; a minimised window keeps a size of 0.
      const bool drawable = wparam != w::SIZE_MINIMIZED && is_drawable(hwnd);
      if (drawable) fill_resized_background(surface, data.window_id, hwnd);
      const w::Rect client = w::get_client_rect(hwnd);
      apply_client_size(surface, *record, std::max(client.width(), 0), std::max(client.height(), 0));
      if (drawable) render_app_window(surface, *record);
      return handled(0);
    }
    if (message == window::MSG_FRAME_READY) {
      w::validate_rect(hwnd, nullptr);
      render_app_window(surface, *record);
      return handled(0);
    }
    first_show(surface, *record);
    return handled(0);
  }
  // The end of a move-or-size loop: the client size is applied again when
  // it changed.
  if (message == w::WM_EXITSIZEMOVE) {
    reapply_client_size(surface, data, hwnd);
    return kContinue;
  }
  // Its own popup menus, and the check after it lost the focus.
  if (message == window::MSG_SHOW_CONTEXT_MENU) {
    menu::show_pending_popup(surface, hwnd);
    return handled(0);
  }
  if (message == window::MSG_CHECK_BLUR) {
    check_blur(surface, data.window_id);
    return handled(0);
  }
  if (message >= w::WM_APP) return kNotHandled;
  return kContinue;
}

// Stage 4: what every app window tells its surface.
void surface_notifications(surface::Surface& surface, uint32_t message) {
  if (message == w::WM_ENTERSIZEMOVE) surface.in_size_move = true;
  if (message == w::WM_EXITSIZEMOVE) {
    surface.in_size_move = false;
    popup::windows_changed(surface);
  }
}

// The main window's session end. WM_QUERYENDSESSION: held (answer 0) when
// the application decides and asked for it; otherwise the engine gets a
// short settle and the end goes ahead (1). WM_ENDSESSION: the session goes
// on (the ending mark is cleared) or ends (the surface is reset and the
// window destroyed through a posted message).
Answer session_end(surface::Surface& surface, w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam) {
  surface::ThreadConditions& conditions = surface::thread_conditions();
  if (message == w::WM_QUERYENDSESSION) {
    if (quit_request::hold_applies(surface, lparam)) {
      quit_request::hold_session_end(surface);
      return handled(0);
    }
    conditions.session_ending = true;
    surface::publish_window_metrics(surface);
    (void)session::settle_before_end(surface);
    return handled(1);
  }
  if (wparam == 0) {
    conditions.session_ending = false;
    surface::publish_window_metrics(surface);
  } else {
    surface::reset_app_state(surface);
    (void)w::post_message(hwnd, window::MSG_DESTROY_WINDOW, 0, 0);
  }
  return handled(0);
}

Answer main_table(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message,
                  w::WParam wparam, w::LParam lparam) {
  const bool main = data.kind == WindowKind::Main;
  if (message == taskbar_button_created()) {
    // A button made anew shows what the window's attributes ask of it.
    shell::reapply_taskbar_state(hwnd);
    notifications::reapply_badge(surface, hwnd);
    return kNotHandled;
  }
  if (message == taskbar_created()) {
    // The shell started again: the window's tray icon is added anew.
    if (main) tray::readd_for_window(hwnd);
    return kNotHandled;
  }
  if (pointer::is_mouse_message(message)) {
    return pointer::handle_mouse_message(surface, data, hwnd, message, wparam, lparam, window_dpi_scale(hwnd));
  }
  if (input::is_pointer_message(message)) {
    // Pen and touch go to the view tree; the default handling sees only
    // what the dispatch leaves.
    if (input::handle_pointer_message(surface, hwnd, message, wparam, lparam, window_dpi_scale(hwnd))) return handled(0);
    return kNotHandled;
  }
  switch (message) {
    case w::WM_DESTROY:
      menu::remove_menu_bar(surface, hwnd);
      popup::forget_owner(surface, hwnd);
      shell::unregister_pass_through(hwnd);
      global_shortcut::unregister_window(hwnd);
      if (main) teardown_main(surface, hwnd);
      return kNotHandled;
    case w::WM_PAINT:
      paint(surface, hwnd);
      return handled(0);
    case w::WM_ERASEBKGND:
      return handled(1);
    case w::WM_QUERYENDSESSION:
    case w::WM_ENDSESSION:
      if (!main) return kNotHandled;
      return session_end(surface, hwnd, message, wparam, lparam);
    case w::WM_SYSCOLORCHANGE:
    case w::WM_SETTINGCHANGE:
    case w::WM_TIMECHANGE:
    case w::WM_THEMECHANGED:
    case w::WM_DWMCOLORIZATIONCOLORCHANGED:
      render::advance_settings_generation();
      system::refresh_appearance(surface, message);
      return kNotHandled;
    case w::WM_ACTIVATEAPP:
      system::set_app_active(surface, wparam != 0);
      return kNotHandled;
    case os::session::WM_POWERBROADCAST:
      if (main) system::power_event(surface, wparam, lparam);
      return kNotHandled;
    case os::session::WM_WTSSESSION_CHANGE:
      if (main) system::session_event(surface, wparam);
      return kNotHandled;
    case w::WM_TIMER:
      if (wparam != window::kPointerTrackingTimer) return kNotHandled;
      return pointer::on_tracking_timer(surface, data, hwnd, window_dpi_scale(hwnd));
    case os::hotkey::WM_HOTKEY:
      global_shortcut::on_hot_key(hwnd, static_cast<uint32_t>(wparam));
      return handled(0);
    case w::WM_SETCURSOR:
      // The client area's cursor comes from the view under the pointer.
      if (static_cast<int64_t>(lparam & 0xFFFF) != w::HTCLIENT) return kNotHandled;
      input::update_cursor(surface, hwnd, window_dpi_scale(hwnd));
      return handled(1);
    case w::WM_COMMAND:
      // A pick on the window's menu bar (lParam 0, high word 0).
      if (lparam != 0 || ((wparam >> 16) & 0xFFFF) != 0) return kNotHandled;
      chrome::on_menu_command(surface, hwnd, static_cast<uint32_t>(wparam & 0xFFFF));
      return handled(0);
    case window::MSG_TRAY_ICON:
      if (main) tray::on_tray_message(surface, hwnd, wparam, lparam);
      return handled(0);
    case window::MSG_SHOW_CONTEXT_MENU:
      menu::show_pending_popup(surface, hwnd);
      return handled(0);
    case window::MSG_SURFACE_EVENTS:
      if (main) surface::drain_surface_events(surface);
      return kNotHandled;
    case window::MSG_TICK:
      if (main) surface::on_tick(surface);
      return kNotHandled;
    case window::MSG_METRICS_CHANGED:
      surface::publish_window_metrics(surface);
      popup::windows_changed(surface);
      return kNotHandled;
    case window::MSG_FRAME_READY:
      frame_ready(surface, hwnd);
      return handled(0);
    case w::WM_WINDOWPOSCHANGED:
      // Moved, shown or hidden: the main window's state when it changed,
      // then the surface's lifecycle and resources.
      if (main) {
        report_main_state(surface);
      } else {
        report_state_debounced(surface, data.window_id);
      }
      surface::publish_window_metrics(surface);
      popup::windows_changed(surface);
      return kNotHandled;
    case w::WM_DPICHANGED:
      // The window takes the rectangle suggested for the new DPI (its
      // client area scaled, the new frame around it), unless it is full
      // screen; its WM_SIZE resizes the target. The surface reads the new
      // scale even when the size in pixels stays the same.
      if (lparam != 0 && !chrome::is_fullscreen(hwnd)) {
        const auto* suggested = reinterpret_cast<const w::Rect*>(static_cast<intptr_t>(lparam));
        (void)w::set_window_pos(hwnd, w::Hwnd{}, suggested->left, suggested->top, suggested->width(),
                                suggested->height(), w::SWP_NOZORDER | w::SWP_NOACTIVATE);
      }
      if (main) {
        surface::on_main_window_resized(surface, hwnd);
        if (is_drawable(hwnd)) render_window(surface, hwnd);
      } else {
        reapply_client_size(surface, data, hwnd);
      }
      chrome::refresh_menu_icons(surface, hwnd);
      system::refresh_screens(surface);
      if (main) tray::dpi_changed(hwnd);
      return kNotHandled;
    case w::WM_SIZE:
      if (main) {
        surface::on_main_window_resized(surface, hwnd);
        chrome::refresh_frame(hwnd);
        // A shown window draws its new size at once, over its plain
        // background so that no exposed area is left unpainted meanwhile.
        // That frame is the whole window: the paint the new size asked for
        // and those asked for before it are answered by it, so they are
        // validated first. What is asked for while it draws, or after,
        // still comes (a posted MSG_FRAME_READY, a new invalidation); a
        // frame the chain cannot take yet comes at the MSG_FRAME_READY its
        // wait posts, and one that waits for the mounting asks for a paint.
        if (is_drawable(hwnd)) {
          w::validate_rect(hwnd, nullptr);
          fill_main_background(surface, hwnd);
          render_window(surface, hwnd);
        }
      }
      return kNotHandled;
    default:
      return kNotHandled;
  }
}

// The main window's registrations for the session's lock and connection
// changes and the console display's power state; a failure loses only
// those reports.
void register_notifications(WindowData& data, w::Hwnd hwnd) {
  data.session_notification =
      os::session::register_session_notification(hwnd, os::session::NOTIFY_FOR_THIS_SESSION).has_value();
  if (auto power = os::session::register_power_setting_notification(hwnd, os::session::GUID_CONSOLE_DISPLAY_STATE)) {
    data.power_notification = *power;
  }
  if (data.session_notification || data.power_notification) ++t_notified_windows;
}

// The thread's cloak hook serves the windows registered for session and
// power notifications: it goes with the last of them.
void unregister_notifications(WindowData& data, w::Hwnd hwnd) {
  if (!data.session_notification && !data.power_notification) return;
  if (std::exchange(data.session_notification, false)) (void)os::session::unregister_session_notification(hwnd);
  if (auto power = std::exchange(data.power_notification, std::nullopt)) {
    (void)os::session::unregister_power_setting_notification(*power);
  }
  const uint32_t before = t_notified_windows;
  if (t_notified_windows > 0) --t_notified_windows;
  if (before <= 1) surface::remove_cloak_hook();
}

// The default handling's first step at WM_DESTROY: the window's
// registrations go, and the last quit-counting window ends the loop.
void destroy_teardown(WindowData& data, w::Hwnd hwnd) {
  unregister_notifications(data, hwnd);
  if (!std::exchange(data.quit_counting, false)) return;
  const uint32_t before = t_quit_counting;
  if (t_quit_counting > 0) --t_quit_counting;
  if (before <= 1) w::post_quit_message(0);
}

}  // namespace

uint32_t quit_counting_windows() { return t_quit_counting; }

uint32_t taskbar_created() {
  static const uint32_t id = w::register_window_message(os::tray::kTaskbarCreated);
  return id;
}

uint32_t taskbar_button_created() {
  static const uint32_t id = w::register_window_message(w::kTaskbarButtonCreated);
  return id;
}

void teardown_main(surface::Surface& surface, w::Hwnd hwnd) {
  if (WindowDataRef data = window_data_of(hwnd)) data->close_pending = false;
  (void)w::kill_timer(hwnd, window::kCloseTimer);
  tray::remove_for_window(hwnd);
  file_drop::reset_surface(surface);
  surface::reset_app_state(surface);
  // The render target goes with the handle: nothing draws into the dying
  // window.
  surface.window_cell->set({});
  if (WindowDataRef data = window_data_of(hwnd); data && data->render) {
    render::drop_target(*data->render);
    data->render->hosts.composition.reset();
  }
}

WindowDataRef window_data_of(w::Hwnd hwnd) {
  if (!w::is_window(hwnd)) return nullptr;
  // Windows of this process only exist in it; the thread must be ours.
  if (w::get_window_thread_id(hwnd) != w::current_thread_id()) return nullptr;
  if (w::get_class_long(hwnd, w::GCLP_WNDPROC) != reinterpret_cast<int64_t>(&window_proc)) return nullptr;
  Slot* slot = slot_of(hwnd);
  return slot != nullptr ? *slot : nullptr;
}

bool is_drawable(w::Hwnd hwnd) {
  // App windows are top-level windows: the window is its own root.
  return w::is_window_visible(hwnd) && !w::is_iconic(hwnd);
}

Answer handle_message(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message,
                      w::WParam wparam, w::LParam lparam) {
  // A further window's message (a captured key, a title-bar click, the
  // mouse rows) hits that window's own views, whichever stage serves it.
  std::optional<WindowInputScope> input;
  if (data.kind == WindowKind::Secondary) input.emplace(surface, data.window_id);
  if (const Answer answer = keys::handle_captured_key(surface, data, hwnd, message, wparam, lparam);
      answer.status != Status::Continue) {
    return answer;
  }
  if (message == window::MSG_WAKE_SURFACE) return wake_surface(surface, wparam);
  surface_notifications(surface, message);
  // A press outside the popups the window owns lets the engine dismiss
  // them; the message itself goes on as usual.
  if (popup::is_outside_press(message, wparam)) {
    popup::report_outside_press(surface, hwnd);
    if (message == window::MSG_OUTSIDE_PRESS) return handled(0);
  }
  if (const Answer answer = handle_window_message(surface, data, hwnd, message, wparam, lparam);
      answer.status != Status::Continue) {
    return answer;
  }
  if (const Answer answer = keys::handle_keyboard_message(surface, data, hwnd, message, wparam, lparam);
      answer.status != Status::Continue) {
    return answer;
  }
  if (const Answer answer = chrome::handle_chrome_message(surface, data, hwnd, message, wparam, lparam);
      answer.status != Status::Continue) {
    return answer;
  }
  if (data.kind == WindowKind::Secondary) {
    const Answer answer = secondary_table(surface, data, hwnd, message, wparam);
    if (answer.status != Status::Continue) return answer;
    return main_table(surface, data, hwnd, message, wparam, lparam);
  }
  return main_table(surface, data, hwnd, message, wparam, lparam);
}

w::LResult window_proc(w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const w::CreateStruct*>(static_cast<intptr_t>(lparam));
    auto* slot = create != nullptr ? static_cast<Slot*>(create->create_param) : nullptr;
    if (slot != nullptr && *slot) {
      (*slot)->created = true;
      if ((*slot)->quit_counting) ++t_quit_counting;
      w::set_window_long(hwnd, w::GWLP_USERDATA, static_cast<int64_t>(reinterpret_cast<intptr_t>(slot)));
    }
    return w::def_window_proc(hwnd, message, wparam, lparam);
  }
  if (message == w::WM_NCDESTROY) {
    std::unique_ptr<Slot> slot(slot_of(hwnd));
    w::set_window_long(hwnd, w::GWLP_USERDATA, 0);
    return w::def_window_proc(hwnd, message, wparam, lparam);
  }

  WindowDataRef data = window_data_of(hwnd);
  if (!data) return w::def_window_proc(hwnd, message, wparam, lparam);
  std::optional<w::LResult> handled;
  if (surface::SurfaceRef surface = data->surface.lock()) {
    // A window that hides or goes gives the foreground back to the main
    // window when the program had brought it there.
    if ((message == w::WM_SHOWWINDOW && wparam == 0) || message == w::WM_DESTROY) {
      hand_over_foreground(*surface, hwnd);
    }
    const Answer answer = handle_message(*surface, *data, hwnd, message, wparam, lparam);
    // Settings, displays and DPI move the overlays' windows and work areas,
    // and change the metrics the engine holds (scale, display, work area).
    if (message == w::WM_SETTINGCHANGE || message == w::WM_DISPLAYCHANGE || message == w::WM_DPICHANGED) {
      popup::windows_changed(*surface);
      if (data->quit_counting || data->kind != WindowKind::Main) surface::publish_window_metrics(*surface);
    }
    if (answer.status == Status::Handled) handled = answer.result;
  }
  // A window's destruction undoes what it registered, whatever became of
  // its surface and whether or not its procedure answered.
  if (message == w::WM_DESTROY) destroy_teardown(*data, hwnd);
  if (handled) return *handled;
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

os::Result<w::Hwnd> create_main_window(const surface::SurfaceRef& surface, const MainWindowOptions& options) {
  window::init_ui_thread();
  auto data = std::make_shared<WindowData>();
  data->kind = WindowKind::Main;
  data->surface = surface;
  data->main = true;
  data->quit_counting = true;
  data->window_kind = shell::WindowKind::Normal;
  data->attributes = options.attributes;
  data->render = std::make_shared<render::WindowRender>();
  data->render->main_window = true;
  shell::WindowStyles styles = shell::window_styles(options.attributes, data->window_kind, false);
  if (options.frameless_start) {
    styles.style = w::WS_POPUP | w::WS_SYSMENU | w::WS_MINIMIZEBOX;
    styles.ex_style |= w::WS_EX_NOREDIRECTIONBITMAP;
  }
  auto slot = std::make_unique<Slot>(data);
  auto created = w::create_window({.ex_style = styles.ex_style,
                                   .class_name = std::u16string(window::kAppWindowClass),
                                   .title = options.title,
                                   .style = styles.style,
                                   .x = w::CW_USEDEFAULT,
                                   .y = w::CW_USEDEFAULT,
                                   .width = options.width,
                                   .height = options.height,
                                   .parent = {},
                                   .menu = {},
                                   .create_param = slot.get()});
  // From WM_NCCREATE on the window owns the slot (and frees it at
  // WM_NCDESTROY, also when the creation failed later on).
  if (data->created) (void)slot.release();
  if (!created) return std::unexpected(created.error());
  register_notifications(*data, *created);
  if (options.frameless_start) {
    // A window without a redirection surface shows only what its
    // composition target holds.
    auto composition = compose::create_window_composition(*created);
    if (!composition) {
      // The window cannot show anything: its creation failed. A system
      // error keeps its code; any other counts as a general failure.
      (void)w::destroy_window(*created);
      const auto hr = static_cast<uint32_t>(composition.error().hr.value);
      const bool system_error = (hr & 0xFFFF0000u) == 0x80070000u;
      return std::unexpected(os::Win32Error{system_error ? hr & 0xFFFFu : os::ERROR_GEN_FAILURE});
    }
    data->render->hosts.composition = std::move(*composition);
  } else {
    attach_composition(*created, data->attributes, *data->render);
  }
  surface->window_cell->set(*created);
  menu::install_menu_bar(*surface, *created);
  if (surface->root_view) render::install_repaint_hook(*surface->root_view, data->render, *created);
  surface->dispatcher = window::dispatcher_window();
  surface->key_interceptors.push_back(full_screen_key);
  return *created;
}

}  // namespace qel_platform_windows::app_window
