#include "qel_platform_windows/input/key_dispatch.h"

#include <algorithm>

#include "os/clock/counters.h"
#include "os/clock/source.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/events/key_routing.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/keys/key_actions.h"
#include "qel_platform_windows/keys/key_value.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace rec = qel_core::records;

namespace {

// The lParam of a key-down as the field's editing service reads it.
int64_t key_down_lparam(const keys::KeyRecord& record) {
  uint32_t bits = 1u | (uint32_t{record.scan_code} << 16);
  if (record.extended) bits |= 1u << 24;
  if (record.repeat) bits |= 1u << 30;
  return static_cast<int64_t>(bits);
}

std::uint32_t vk_of(const keys::KeyRecord& record) { return static_cast<std::uint32_t>(record.virtual_key); }

// Ctrl+C and Ctrl+Insert in the main window's focused field are the
// field's unless the window has selected text to copy and the field has
// no selection of its own.
bool field_keeps_copy_key(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  const std::uint32_t vk = vk_of(record);
  if (window != rec::kRootNode || (vk != 'C' && vk != os::window::VK_INSERT)) return false;
  if ((record.modifiers & keys::kCtrlBit) == 0 || (record.modifiers & keys::kAltBit) != 0) return false;
  const view::ViewRef field = surface.window_tables.borrow()->focused_field;
  if (!field || !field->text_field) return false;
  return !selectable_view::window_has_copyable_selection(surface, *field->text_field);
}

}  // namespace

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
  const view::ViewRef target = key_target(surface, window);
  QEL_DEBUG(timer::kInputLogTarget, "key {} {} (virtual key {:#x}, scan code {:#x}) of window {} to {}",
            record.down ? "down" : "up", keys::key_name(record), record.virtual_key, record.scan_code, window,
            target ? target->node_id : rec::NodeId{0});
  // A key the target (or a view above it) captures is its own: no built-in
  // action and no field key handling sees it.
  const bool captured = target && record.down && keys::captures_key(*target, keys::keystroke_of(record));
  if (target && keys::listens_to_keys(*target)) {
    keys::KeyValue value = keys::make_key_value(record, true, captured);
    value.time = key_event_time(surface, record);
    surface::send_engine_event(surface, target->node_id, record.down ? rec::EventKind::KeyDown : rec::EventKind::KeyUp,
                               keys::key_value_fields(value));
  }
  if (!record.down) return false;
  // A captured key-down is consumed when a view that handles key-downs
  // heard it; otherwise it goes on as the key it was (and types its
  // character), still kept from the built-in actions.
  if (captured) return keys::hears_key_downs(*target);
  // A key the window's capture list binds goes to the engine as the
  // binding's key command, naming the window, before any built-in action
  // sees it.
  if (const std::optional<qel_core::tree::RootKeyBinding> binding =
          key_bindings::bound_key(surface.key_capture, window, record)) {
    rec::FieldList fields;
    fields.fields.push_back({std::string(qel_core::events::kKeyCommandAction), static_cast<double>(binding->action)});
    fields.fields.push_back({std::string(qel_core::events::kKeyCommandWindow), static_cast<double>(window)});
    surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::KeyCommand, std::move(fields));
    return true;
  }
  // Space and Enter press the focused pressable view before Space can
  // scroll around it.
  if (keys::press_keys(surface, window, record)) return true;
  if (field_keeps_copy_key(surface, window, record)) {
    return !record.system && text_input::on_key(surface, vk_of(record), key_down_lparam(record));
  }
  if (keys::run_key_actions(surface, window, record)) return true;
  const auto vk = static_cast<uint32_t>(record.virtual_key);
  if (window == rec::kRootNode && text_input::on_menu_key(surface, vk, (record.modifiers & keys::kShiftBit) != 0)) {
    return true;
  }
  if (chrome::perform_accelerator(surface, window, record)) return true;
  if (window != rec::kRootNode) return false;
  return !record.system && text_input::on_key(surface, vk, key_down_lparam(record));
}

}  // namespace qel_platform_windows::input
