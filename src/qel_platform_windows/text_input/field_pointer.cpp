#include "qel_platform_windows/text_input/field_pointer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "os/textedit/textedit_values.h"
#include "os/window/window_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/send_key.h"
#include "qel_platform_windows/text_input/text_field.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;
namespace w = os::window;

namespace {

// A client coordinate from local DIPs (the host's client rectangle is in
// them), saturated to the 16 bits that a mouse message carries.
std::int32_t client_coordinate(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -32768.0f, 32767.0f));
}

// Sends one mouse message with Shift, Ctrl and Alt held as the event has
// them; the thread's keyboard state is put back after the call.
void send_with_modifiers(TextField& field, std::uint32_t message, w::WParam wparam, w::LParam lparam,
                         const std::array<std::uint8_t, 4>& modifiers) {
  const HeldModifiers held({.shift = modifiers[0] != 0, .control = modifiers[1] != 0, .alt = modifiers[2] != 0});
  (void)richedit::pre_edit_selection(*field.pair.services, *field.pair.host, message, wparam, lparam);
}

}  // namespace

bool field_pointer_event(surface::Surface& surface, view::View& view, FieldPointerPhase phase, float x, float y,
                         std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers) {
  if (!view.text_field) return false;
  // A field that left its window's tree during the press hears no more of
  // it.
  if (!view::root_has_host(view)) {
    view.text_field->pointer_down = false;
    view.text_field->select_all_on_up = false;
    return false;
  }
  // The view stays alive through the focus handlers.
  const view::ViewRef keep(&view);
  if (phase == FieldPointerPhase::Down) {
    const auto has_focus = [&] { return surface.window_tables.borrow()->focused_field.get() == &view; };
    const bool focused_here = has_focus();
    TextField& field = *view.text_field;
    if (!focused_here) {
      // Taking the focus must not scroll the field.
      w::Point scroll{0, 0};
      if (field.pair) {
        (void)field.pair.services->send_message(te::EM_GETSCROLLPOS, 0, reinterpret_cast<w::LParam>(&scroll));
      }
      move_focus(surface, &view);
      if (!view.text_field) return false;
      if (field.pair) {
        (void)field.pair.services->send_message(te::EM_SETSCROLLPOS, 0, reinterpret_cast<w::LParam>(&scroll));
      }
      field.select_all_on_up = has_focus() && field.props && field.props->record.select_text_on_focus != 0 &&
                               modifiers[0] == 0 && clicks < 2;
    } else {
      field.select_all_on_up = false;
    }
  }
  TextField& field = *view.text_field;
  const input::LocalPoint local = input::local_point(view, x, y);
  const w::LParam lparam = static_cast<w::LParam>((static_cast<std::uint32_t>(client_coordinate(local.y)) << 16) |
                                                  (static_cast<std::uint32_t>(client_coordinate(local.x)) & 0xFFFF));
  w::WParam wparam = (modifiers[0] != 0 ? w::MK_SHIFT : 0) | (modifiers[1] != 0 ? w::MK_CONTROL : 0);
  std::uint32_t message = 0;
  switch (phase) {
    case FieldPointerPhase::Down:
      if (field_composing(field)) complete_composition(surface);
      field.pointer_down = true;
      message = clicks == 2 ? w::WM_LBUTTONDBLCLK : w::WM_LBUTTONDOWN;
      wparam |= w::MK_LBUTTON;
      break;
    case FieldPointerPhase::Move:
      if (!field.pointer_down) return false;
      message = w::WM_MOUSEMOVE;
      wparam |= w::MK_LBUTTON;
      break;
    case FieldPointerPhase::Up:
    case FieldPointerPhase::Cancel:
      if (!std::exchange(field.pointer_down, false)) return false;
      message = w::WM_LBUTTONUP;
      break;
    case FieldPointerPhase::Leave: return false;
  }
  // A field without a service takes the focus and nothing else.
  if (field.pair) {
    send_with_modifiers(field, message, wparam, lparam, modifiers);
    if (message == w::WM_LBUTTONUP && std::exchange(field.select_all_on_up, false) &&
        phase == FieldPointerPhase::Up) {
      const te::CharRange selection = richedit::get_selection(*field.pair.services);
      if (selection.cp_min == selection.cp_max) (void)field.pair.services->send_message(te::EM_SETSEL, 0, -1);
    }
    flush_host_changes(&surface, view, field);
  }
  return true;
}

}  // namespace qel_platform_windows::text_input
