#include "qel_platform_windows/input/key_dispatch.h"

#include <algorithm>
#include <array>

#include "os/clock/counters.h"
#include "os/clock/source.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/events/key_routing.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/dialogs/system_dialog.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/keys/key_actions.h"
#include "qel_platform_windows/keys/key_value.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/text_input/edit_keys.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::input {

namespace rec = qel_core::records;
namespace w = os::window;

namespace {

// The input method's stand-in for the keys it processes.
constexpr std::uint32_t kImeProcessKey = 229;

std::uint32_t vk_of(const keys::KeyRecord& record) { return static_cast<std::uint32_t>(record.virtual_key); }

bool held(const keys::KeyRecord& record, std::uint32_t bit) { return (record.modifiers & bit) != 0; }

// A key whose code names no character: Space, the letters, the digits and
// the punctuation keys name characters.
bool is_named_key(std::uint32_t vk) {
  if (vk == w::VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return false;
  return !((vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF) || vk == 0xE2);
}

// A character that can be typed: no surrogate half and no control
// character.
bool printable(char16_t unit) { return (unit & 0xF800) != 0xD800 && unit >= 32 && !(unit >= 127 && unit <= 159); }

// The hover follows the modifiers: a modifier pressed or released over a
// view moves the pointer where it rests, with the new modifiers, unless a
// pointer is down.
void refresh_hover_modifiers(surface::Surface& surface, const keys::KeyRecord& record) {
  if (!surface.pointer.last_pointer || surface.pointer.mouse_buttons != 0) return;
  if (!surface.pointer.trackers.borrow()->empty()) return;
  const view::Vec2 at = *surface.pointer.last_pointer;
  PointerInput move = make_pointer_input(PointerPhase::Move, at[0], at[1], 0, 0, 1, surface.origin);
  move.modifiers = {static_cast<std::uint8_t>(held(record, keys::kShiftBit)),
                    static_cast<std::uint8_t>(held(record, keys::kCtrlBit)),
                    static_cast<std::uint8_t>(held(record, keys::kAltBit)),
                    static_cast<std::uint8_t>(held(record, keys::kWinBit))};
  dispatch_pointer_event(surface, move);
}

// The key interceptors, in order (by index: one may add another).
bool intercepted(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  for (std::size_t i = 0; i < surface.key_interceptors.size(); ++i) {
    if (surface.key_interceptors[i](surface, window, record)) return true;
  }
  return false;
}

void send_key_command(surface::Surface& surface, rec::NodeId window, std::uint32_t action,
                      const std::string* text = nullptr) {
  rec::FieldList fields;
  fields.fields.push_back({std::string(qel_core::events::kKeyCommandAction), static_cast<double>(action)});
  fields.fields.push_back({std::string(qel_core::events::kKeyCommandWindow), static_cast<double>(window)});
  if (text != nullptr) {
    for (rec::Field& f : qel_core::events::typed_text_payload(action, *text).fields) fields.fields.push_back(std::move(f));
  }
  surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::KeyCommand, std::move(fields));
}

// Removes the characters the key-down is about to type from the focus
// window's queue.
void drop_pending_characters() {
  const w::Hwnd focus = w::get_focus();
  if (!focus) return;
  w::Msg m{};
  while (w::peek_message(m, focus, w::WM_CHAR, w::WM_CHAR, w::PM_REMOVE)) {
  }
  while (w::peek_message(m, focus, w::WM_SYSCHAR, w::WM_SYSCHAR, w::PM_REMOVE)) {
  }
}

// The character binding that takes what the key-down is about to type:
// the WM_CHAR waiting in the focus window's queue, left there.
bool character_binding(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  if (!record.from_system_message || record.system || vk_of(record) == kImeProcessKey) return false;
  const w::Hwnd focus_window = w::get_focus();
  w::Msg typed{};
  if (!focus_window || !w::peek_message(typed, focus_window, w::WM_CHAR, w::WM_CHAR, w::PM_NOREMOVE)) return false;
  const auto unit = static_cast<char16_t>(typed.wparam & 0xFFFF);
  if (!printable(unit)) return false;
  const std::string text = qel_util::utf::utf16_to_utf8_lossy(std::u16string_view(&unit, 1));
  const std::optional<std::uint32_t> id = key_bindings::bound_character(surface.key_capture, window, text, key_bindings::binding_modifiers(record));
  if (!id) return false;
  send_key_command(surface, window, *id, &text);
  return true;
}

// The application's key map: the key's binding, else the character
// binding of what the key types. A binding that passes keys through sends
// its command and leaves the key to the rest of the dispatch.
bool key_map(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  key_bindings::FocusContext focus;
  {
    // Read only: the press stage itself drops a focused view that can no
    // longer take the focus.
    const auto tables = surface.window_tables.borrow();
    focus.field = tables->focused_field && mount::window_id_of(*tables, *tables->focused_field) == window;
    const auto it = tables->focused_views.find(window);
    const bool pressable = it != tables->focused_views.end() && it->second &&
                           it->second->side->event_flags.has(rec::EventKind::Press) && !it->second->side->semantics->disabled;
    focus.activates_pressable = !focus.field && pressable && record.modifiers == 0 &&
                                (vk_of(record) == w::VK_SPACE || is_named_key(vk_of(record)));
  }
  bool handled = false;
  if (const std::optional<qel_core::tree::RootKeyBinding> binding =
          key_bindings::bound_key(surface.key_capture, window, record, focus)) {
    // A held key fires a binding once unless it takes repeats.
    if (!record.repeat || binding->repeats != 0) send_key_command(surface, window, binding->action);
    handled = binding->pass_through == 0;
  }
  if (!handled) handled = character_binding(surface, window, record);
  // No text is typed for a key the key map took.
  if (handled && record.from_system_message) drop_pending_characters();
  return handled;
}

// The context-menu key, or Shift+F10, with neither Control, Alt nor the
// Windows key.
bool is_context_menu_key(const keys::KeyRecord& record) {
  if (held(record, keys::kCtrlBit) || held(record, keys::kAltBit) || held(record, keys::kWinBit)) return false;
  return vk_of(record) == w::VK_APPS || (vk_of(record) == w::VK_F10 && held(record, keys::kShiftBit));
}

// The stages of a key-down after the dialog's, until one takes the key.
bool dispatch_key_down(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  // Key interceptors (the full-screen key among them).
  if (intercepted(surface, window, record)) return true;
  // An open dialog of the window takes every key-down.
  if (dialogs::dialog_key_down(surface, window, record)) return true;
  // The application's key map.
  if (key_map(surface, window, record)) return true;
  // The focused element hears the key; a key it captures (or a view above
  // it) is its own: no built-in action and no field key handling sees it.
  // It is consumed when a view on the way up handles onKeyDown; otherwise
  // it goes on as the key it was (and types its character).
  const view::ViewRef target = key_target(surface, window);
  bool captured = false;
  bool listens = false;
  bool hears = false;
  if (target) {
    (void)with_key_scopes(surface, [&](const keys::KeyScopes& scopes) {
      captured = keys::captures_key(*target, keys::keystroke_of(record), scopes);
      listens = keys::listens_to_keys(*target, scopes);
      hears = captured && keys::hears_key_downs(*target, scopes);
      return listens;
    });
  }
  if (listens) {
    keys::KeyValue value = keys::make_key_value(record, true, captured);
    value.time = key_event_time(surface, record);
    surface::send_engine_event(surface, target->node_id, rec::EventKind::KeyDown, keys::key_value_fields(value));
  }
  if (captured) return hears;
  // Space and Enter press the focused pressable view.
  if (keys::press_keys(surface, window, record)) return true;
  if (is_context_menu_key(record)) {
    (void)text_input::on_menu_key(surface, window);
    surface.context_menu_key = true;
    return true;
  }
  // The menu bar's accelerators, before the focused field's editing keys.
  if (chrome::perform_accelerator(surface, window, record)) return true;
  if (text_input::on_key(surface, window, record)) return true;
  return keys::run_key_actions(surface, window, record);
}

}  // namespace

bool is_modifier_key(std::uint32_t vk) {
  return vk == w::VK_SHIFT || vk == w::VK_CONTROL || vk == w::VK_MENU || (vk >= w::VK_LSHIFT && vk <= w::VK_RMENU) ||
         vk == w::VK_LWIN || vk == w::VK_RWIN;
}

bool with_key_scopes(surface::Surface& surface, const std::function<bool(const keys::KeyScopes&)>& walk) {
  if (surface.mount_table.is_borrowed_mut()) return walk(keys::KeyScopes{&surface.key_capture, nullptr});
  const auto table = surface.mount_table.borrow();
  return walk(keys::KeyScopes{&surface.key_capture, &table->views});
}

view::ViewRef key_target(surface::Surface& surface, rec::NodeId window) {
  {
    const auto tables = surface.window_tables.borrow();
    if (auto it = tables->focused_views.find(window); it != tables->focused_views.end() && it->second) {
      return it->second;
    }
    const view::ViewRef& field = tables->focused_field;
    if (field && mount::window_id_of(*tables, *field) == window) return {};
  }
  return app_window::window_by_id(surface, window);
}

double key_event_time(surface::Surface& surface, const keys::KeyRecord& record) {
  const auto since = os::clock::source().now() - surface.origin;
  double ms = std::max(0.0, std::chrono::duration<double, std::milli>(since).count());
  if (record.time != 0) {
    // The tick count wraps; the difference of the two stamps does not.
    const uint32_t age = os::clock::tick_count() - record.time;
    if (age < 0x8000'0000u) ms = std::max(0.0, ms - age);
  }
  ms = std::max(ms, surface.key_event_time);
  surface.key_event_time = ms;
  return ms;
}

bool dispatch_key(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  // The record and the view the key goes to (0: none), logged only at
  // debug level, where the target is looked up for the line alone.
  QEL_DEBUG(timer::kInputLogTarget, "key {} {} (virtual key {:#x}, scan code {:#x}) of window {} to {}",
            record.down ? "down" : "up", keys::key_name(record), record.virtual_key, record.scan_code, window,
            [&] {
              const view::ViewRef target = key_target(surface, window);
              return target ? target->node_id : rec::NodeId{0};
            }());
  const bool modifier = is_modifier_key(vk_of(record));
  if (record.down && !record.repeat) menu::note_key_down(surface, vk_of(record) == w::VK_MENU);
  if (modifier) {
    if (!record.repeat) refresh_hover_modifiers(surface, record);
  } else if (record.down) {
    note_input_modality(surface, false);
  }
  if (!record.down) {
    const view::ViewRef target = key_target(surface, window);
    const auto listens = [&] {
      return with_key_scopes(surface, [&](const keys::KeyScopes& scopes) { return keys::listens_to_keys(*target, scopes); });
    };
    if (target && listens() && !dialogs::has_open_dialog(surface, window)) {
      keys::KeyValue value = keys::make_key_value(record, true, false);
      value.time = key_event_time(surface, record);
      surface::send_engine_event(surface, target->node_id, rec::EventKind::KeyUp, keys::key_value_fields(value));
    }
    // The Alt key's release after a handled Alt combination is handled
    // too, so that it does not open the window's menu; a lone one shows
    // or hides an auto-hidden menu bar.
    if (vk_of(record) != w::VK_MENU) return false;
    if (std::exchange(surface.swallow_syschar, false)) return true;
    return menu::toggle_auto_hidden_bar(surface);
  }
  if (!modifier) {
    { view::ViewRef dropped = surface.pending_target.take(); }
    surface.context_menu_key = false;
    surface.swallow_syschar = false;
  }
  const bool handled = dispatch_key_down(surface, window, record);
  if (handled && held(record, keys::kAltBit)) surface.swallow_syschar = true;
  return handled;
}

}  // namespace qel_platform_windows::input
