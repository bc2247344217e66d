#include "qel_platform_windows/input/js_responder.h"

#include <utility>
#include <vector>

#include "qel_platform_windows/input/pointer_move.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/scroll/end_now.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/command_payload.h"

namespace qel_platform_windows::input {

namespace msg = qel_core::messages;
using msg::ViewCommandKind;

namespace {

// Ends the native gesture that holds the pointer's views; the pointer
// itself stays down.
void end_native_gesture(surface::Surface& surface, PointerTracker& tracker) {
  const GestureState state = tracker.gesture;
  const view::ViewRef held = std::exchange(tracker.gesture_view, view::ViewRef());
  if (state == GestureState::TwoFinger) {
    // A pinch's two pointers go on as they are.
    tracker.gesture_view = held;
    return;
  }
  tracker.gesture = GestureState::Free;
  tracker.candidates.clear();
  tracker.pan_activation.reset();
  if (!held) return;
  if (state == GestureState::Pan) {
    send_pan_end(surface, *held, tracker, false);
  } else if (state == GestureState::ScrollDrag || state == GestureState::ThumbDrag) {
    scroll::end_scroll_gesture(surface, *held);
  }
}

}  // namespace

void set_js_responder(surface::Surface& surface, ViewCommandKind kind, bool block) {
  if (kind == ViewCommandKind::ClearJsResponder) {
    surface.pointer.script_claim = 0;
    return;
  }
  if (kind != ViewCommandKind::SetJsResponder) return;
  surface.pointer.script_claim = block ? 1 : 0;
  // The list is worked on out of its cell: the events sent on the way may
  // bring pointers in, which go after the ones taken.
  std::vector<PointerTracker> taken = std::exchange(*surface.pointer.trackers.borrow_mut(), {});
  for (PointerTracker& tracker : taken) {
    flush_pending_press(surface, tracker);
    clear_pressed_views(surface, tracker);
    if (block) end_native_gesture(surface, tracker);
  }
  auto trackers = surface.pointer.trackers.borrow_mut();
  std::vector<PointerTracker> arrived = std::exchange(*trackers, std::move(taken));
  for (PointerTracker& tracker : arrived) trackers->push_back(std::move(tracker));
}

void apply_js_responder_command(surface::Surface& surface, const qel_core::records::ViewCommand& command) {
  const std::optional<ViewCommandKind> kind = msg::view_command_of(command.code);
  if (!kind) return;
  const auto* operand = system::boxed_payload<msg::ViewOperand>(command);
  set_js_responder(surface, *kind, operand == nullptr || operand->value != 0);
}

}  // namespace qel_platform_windows::input
