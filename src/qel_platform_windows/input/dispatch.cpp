/*
 * Takes each pointer input through the same gates before its phase is looked at: a press updates
 * the input modality, the mouse's button state is stored, and a grab may consume the input. What
 * is left is split by phase and by mouse or pointer record. Mouse input keeps `last_pointer` up to
 * date along the way, and a leave uses it up.
 */
#include "qel_platform_windows/input/dispatch.h"

#include <bit>

#include "qel_platform_windows/input/hover.h"
#include "qel_platform_windows/input/pointer_move.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/navigation/surface_link.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

namespace {

constexpr std::uint8_t kKeyboardModality = 1;
constexpr std::uint8_t kPointerModality = 2;

void note_pointer_modality(surface::Surface& surface) { note_input_modality(surface, true); }

// Walks from the hit view to the root and sends to each listener, innermost first; no view can
// stop it. The page position stays the same, while the local point is worked out anew for each
// view.
void send_mouse_up(surface::Surface& surface, const PointerInput& input) {
  const ViewRef root = hit_test_root(surface);
  if (!root) return;
  const view::HitResult hit = view::hit_test(*root, input.x, input.y, true);
  if (!hit) return;
  const vu::Modifiers modifiers = payload_modifiers(input.modifiers);
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    if (!v->side->event_flags.has(EventKind::MouseUp)) continue;
    const LocalPoint local = local_point(*v, input.x, input.y);
    surface::send_engine_event(surface, v->node_id, EventKind::MouseUp,
                               vu::Mouse{.position = {local.x, local.y},
                                         .page_position = {input.x, input.y},
                                         .pressure = 0,
                                         .pressed_button = vu::kNoButton,
                                         .button = input.button,
                                         .pointer_type = 0,
                                         .modifiers = modifiers});
  }
}

// The selection steps that come before every press but a right-button one.
void end_or_continue_selections(surface::Surface& surface, const PointerInput& input) {
  // A right press returns before this step, so the selection is still there for its context menu.
  end_selection_outside(surface, input.x, input.y);
  continue_selection_gesture(surface, input.x, input.y);
}

void begin(surface::Surface& surface, const PointerInput& input, double time_ms) {
  begin_press(surface, input.is_pointer_record(), input.pointer_id, input.x, input.y, time_ms, input.clicks,
              input.modifiers);
}

}  // namespace

// The engine hears once that the user works with a pointer or the
// keyboard, until the other takes over.
void note_input_modality(surface::Surface& surface, bool pointer) {
  std::shared_ptr<std::atomic<std::uint8_t>> modality;
  {
    // The shared pointer is copied out so that the borrow has ended when the message is sent.
    // Without an engine nothing is noted.
    auto handle = surface.engine_handle.borrow();
    if (!*handle) return;
    modality = (*handle)->input_modality;
  }
  const std::uint8_t now = pointer ? kPointerModality : kKeyboardModality;
  // The exchange stores and compares in one step: with 1 stored, a pointer press gets 1 back and
  // sends; the next press gets 2 back and stays silent.
  if (modality && modality->exchange(now) != now) {
    surface::send_engine_message(surface, qel_core::messages::InteractionFlag{.pointer = pointer});
  }
}

void dispatch_pointer_event(surface::Surface& surface, const PointerInput& input) {
  if (input.phase == PointerPhase::Down) {
    // A press ends what a context menu's selection concerned.
    { view::ViewRef dropped = surface.pending_target.take(); }
    note_pointer_modality(surface);
  }
  const bool mouse = !input.is_pointer_record();
  // Stored before the grab is tried, so the button state stays right during a grab too.
  if (mouse) surface.pointer.mouse_buttons = input.buttons;
  // A consumed input goes no further: hover and `last_pointer` stay as they were.
  if (route_to_grab(surface, input)) {
    // Views that follow the mouse still hear a grabbed mouse move.
    if (mouse && input.phase == PointerPhase::Move) {
      send_mouse_move(surface, input.x, input.y, input.modifiers, primary_button(input.buttons));
    }
    return;
  }
  const double time_ms = input.time * 1000.0;
  const Vec2 p{input.x, input.y};
  switch (input.phase) {
    case PointerPhase::Down:
      if (!mouse) {
        end_or_continue_selections(surface, input);
        begin(surface, input, time_ms);
        return;
      }
      // The right button asks for a context menu; middle and forward
      // presses only move the pointer.
      if (input.button == kRightButton) {
        (void)context_menu(surface, input.x, input.y, input.modifiers);
        // No press was begun, so the right button's release sends MouseUp but does not reach
        // `finish_pointer`.
        return;
      }
      end_or_continue_selections(surface, input);
      surface.pointer.last_pointer = p;
      if (input.button == kLeftButton) {
        begin(surface, input, time_ms);
      } else if (input.button == kBackButton) {
        // A navigation that is running ignores the press.
        if (!surface.window_tables.is_borrowed()) (void)navigation::request_back(surface);
      }
      return;
    case PointerPhase::Move:
      if (mouse) {
        surface.pointer.last_pointer = p;
        update_hover(surface, input.x, input.y, input.modifiers, primary_button(input.buttons));
      }
      move_pointer(surface, input, time_ms);
      return;
    case PointerPhase::Up:
      if (!mouse) {
        finish_pointer(surface, true, input.pointer_id, p, time_ms, false);
        return;
      }
      surface.pointer.last_pointer = p;
      // Buttons 0 to 4 go on; a higher one has only moved `last_pointer`.
      if (input.button >= 5) return;
      // Views hear MouseUp before the left button's press is finished.
      send_mouse_up(surface, input);
      if (input.button == kLeftButton) finish_pointer(surface, false, input.pointer_id, p, time_ms, false);
      return;
    case PointerPhase::Cancel:
      // A cancel passes no position and sets the last argument, which both releases above leave
      // false.
      finish_pointer(surface, !mouse, input.pointer_id, std::nullopt, time_ms, true);
      return;
    case PointerPhase::Leave: {
      // Hover leaves at the last known position.
      const Vec2 last = surface.pointer.last_pointer.value_or(Vec2{input.x, input.y});
      surface.pointer.last_pointer.reset();
      leave_all(surface, last[0], last[1], input.modifiers);
      return;
    }
  }
}

}  // namespace qel_platform_windows::input
