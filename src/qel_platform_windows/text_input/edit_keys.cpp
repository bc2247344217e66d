#include "qel_platform_windows/text_input/edit_keys.h"

#include "os/ime/ime_values.h"
#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/paste.h"
#include "qel_platform_windows/text_input/send_key.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

namespace w = os::window;
namespace te = os::textedit;
namespace rec = qel_core::records;

namespace {

// The lParam of the key-down as the service reads it.
w::LParam key_down_lparam(const keys::KeyRecord& record) {
  std::uint32_t bits = 1u | (std::uint32_t{record.scan_code} << 16);
  if (record.extended) bits |= 1u << 24;
  if (record.repeat) bits |= 1u << 30;
  return static_cast<w::LParam>(bits);
}

struct Held {
  bool shift, control, alt;
};

Held held_of(const keys::KeyRecord& record) {
  return {(record.modifiers & keys::kShiftBit) != 0, (record.modifiers & keys::kCtrlBit) != 0,
          (record.modifiers & keys::kAltBit) != 0};
}

// Undo, or redo when the service can, then the changes reported.
void undo_or_redo(surface::Surface& surface, view::View& view, TextField& field, bool redo) {
  if (redo) {
    if (send_to_host(field, te::EM_CANREDO).value_or(0) == 0) return;
    (void)send_to_host(field, te::EM_REDO);
  } else {
    (void)send_to_host(field, te::EM_UNDO);
  }
  if (view.text_field) (void)flush_host_changes(&surface, view, *view.text_field);
}

bool delete_key(surface::Surface& surface, view::View& view, const keys::KeyRecord& record, Held held) {
  TextField& field = *view.text_field;
  if (!field_editable(field)) return true;
  const bool was_empty = field.value.empty();
  const std::string before = field.value;
  (void)forward_key(surface, view, record);
  if (!view.text_field) return true;
  const bool changed = view.text_field->value != before;
  // Forward Delete is reported by its own name, so a handler can tell the
  // letter after the caret from the one before it.
  const bool forward = record.virtual_key == static_cast<std::int32_t>(w::VK_DELETE);
  const bool cut = forward && held.shift && !held.control;
  if (!cut && (changed || was_empty)) emit_key_press(surface, view, forward ? "Delete" : "Backspace");
  return true;
}

bool enter_key(surface::Surface& surface, view::View& view, const keys::KeyRecord& record, Held held) {
  TextField& field = *view.text_field;
  const bool multiline = field_multiline(field);
  if (multiline || held.shift || held.alt) {
    if (!multiline || !field_editable(field)) return true;
    const std::string before = field.value;
    (void)forward_key(surface, view, record);
    if (view.text_field && view.text_field->value != before) emit_key_press(surface, view, "Enter");
    return true;
  }
  (void)forward_key(surface, view, record);
  if (!view.text_field || !field_editable(*view.text_field)) return true;
  emit_key_press(surface, view, "Enter");
  if (view.side->event_flags.has(rec::EventKind::SubmitEditing)) {
    rec::FieldList payload;
    payload.fields.push_back({"value", view.text_field->value});
    surface::send_engine_event(surface, view.node_id, rec::EventKind::SubmitEditing, std::move(payload));
  }
  return true;
}

bool control_key(surface::Surface& surface, view::View& view, const keys::KeyRecord& record, Held held) {
  TextField& field = *view.text_field;
  const auto vk = static_cast<std::uint32_t>(record.virtual_key);
  if (held.alt) return false;
  switch (vk) {
    case 'C':
    case w::VK_INSERT:
      if (held.shift) return false;
      if (field_secure(field) || selectable_view::window_has_copyable_selection(surface, field)) return false;
      (void)forward_key(surface, view, record);
      return true;
    case 'A':
    case 'X':
      (void)forward_key(surface, view, record);
      return true;
    case 'Z':
      if (field_editable(field)) undo_or_redo(surface, view, field, held.shift);
      return true;
    case 'Y':
      if (field_editable(field)) undo_or_redo(surface, view, field, true);
      return true;
    case 'V':
      if (field_editable(field)) paste_into_field(surface, view);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool forward_key(surface::Surface& surface, view::View& view, const keys::KeyRecord& record) {
  TextField* field = view.text_field.get();
  if (field == nullptr || !field->pair) return false;
  const Held held = held_of(record);
  richedit::SendResult sent;
  {
    const HeldModifiers modifiers({.shift = held.shift, .control = held.control, .alt = held.alt});
    sent = richedit::pre_edit_selection(*field->pair.services, *field->pair.host, w::WM_KEYDOWN,
                                        static_cast<w::WParam>(record.virtual_key), key_down_lparam(record));
  }
  // The view stays alive through the handlers the report may run.
  const view::ViewRef held_view(&view);
  if (view.text_field) (void)flush_host_changes(&surface, view, *view.text_field);
  return sent.ok;
}

std::optional<w::LResult> send_to_host(TextField& field, std::uint32_t message) {
  if (!field.pair) return std::nullopt;
  const richedit::SendResult sent = richedit::pre_edit_selection(*field.pair.services, *field.pair.host, message, 0, 0);
  if (!sent.ok) return std::nullopt;
  return sent.result;
}

bool on_key(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  view::ViewRef target;
  {
    const auto tables = surface.window_tables.borrow();
    target = tables->focused_field;
    if (!target || mount::window_id_of(*tables, *target) != window) return false;
  }
  if (!target->text_field || !target->text_field->pair) return false;
  TextField& field = *target->text_field;
  const auto vk = static_cast<std::uint32_t>(record.virtual_key);
  const Held held = held_of(record);
  if (field_composing(field)) {
    // Enter completes the composition and Escape cancels it, in place of
    // what they do otherwise; other keys belong to the input method.
    if (vk != w::VK_RETURN && vk != w::VK_ESCAPE) return false;
    notify_composition(surface, vk == w::VK_RETURN ? os::ime::CPS_COMPLETE : os::ime::CPS_CANCEL);
    if (target->text_field) (void)flush_host_changes(&surface, *target, *target->text_field);
    return true;
  }
  switch (vk) {
    case w::VK_LEFT:
    case w::VK_RIGHT:
    case w::VK_HOME:
    case w::VK_END:
      if (held.alt) return false;
      (void)forward_key(surface, *target, record);
      return true;
    case w::VK_UP:
    case w::VK_DOWN:
    case w::VK_PRIOR:
    case w::VK_NEXT:
      if (held.alt || !field_multiline(field)) return false;
      (void)forward_key(surface, *target, record);
      return true;
    case w::VK_BACK:
    case w::VK_DELETE:
      return delete_key(surface, *target, record, held);
    case w::VK_RETURN:
      return enter_key(surface, *target, record, held);
    case w::VK_ESCAPE:
      if (!held.control && !held.alt && !record.repeat) emit_key_press(surface, *target, "Escape");
      return false;
    case w::VK_INSERT:
      if (held.shift && !held.control) {
        if (field_editable(field)) paste_into_field(surface, *target);
        return true;
      }
      break;
    default:
      break;
  }
  return held.control && control_key(surface, *target, record, held);
}

}  // namespace qel_platform_windows::text_input
