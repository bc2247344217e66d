/*
 * Builds the press and mouse events that go to the engine, mapping each window point into the
 * target view while keeping the window point as the page position. It also keeps a view's pressed
 * and hovered bits in step with the engine. A press whose PressDown went out ends in one of two
 * ways: `flush_pending_press` sends its PressUp at once, or `end_press_while_down` parks the
 * record in `held_press_up` until `send_held_press_up` sends it.
 */
#include "qel_platform_windows/input/press_events.h"

#include "qel_platform_windows/input/pointer_input.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

void send_press_event(surface::Surface& surface, const PressRecord& press, EventKind kind, float x, float y) {
  QEL_DEBUG(kLogTarget, "{} on {}", vu::canonical_name(kind), press.node);
  // A press without a target view has no local space, so its window point also serves as the local
  // position.
  const LocalPoint local = press.target ? local_point(*press.target, x, y) : LocalPoint{x, y};
  // Only a LongPress in state 1 goes to `long_press_node`; the other kinds of the same press still
  // go to `press.node`.
  const NodeId node = kind == EventKind::LongPress && press.state == 1 ? press.long_press_node : press.node;
  surface::send_engine_event(surface, node, kind,
                             vu::PointerClick{.position = {local.x, local.y},
                                              .page_position = {x, y},
                                              .click_count = press.clicks,
                                              .modifiers = press.modifiers});
}

void send_mouse_event(surface::Surface& surface, view::View& view, EventKind kind, float x, float y,
                      const std::array<std::uint8_t, 4>& modifiers, std::uint8_t pressed_button) {
  if (!view.side->event_flags.has(kind)) return;
  const LocalPoint local = local_point(view, x, y);
  surface::send_engine_event(surface, view.node_id, kind,
                             vu::Mouse{.position = {local.x, local.y},
                                       .page_position = {x, y},
                                       .pressure = pressed_button != vu::kNoButton ? 0.5f : 0.0f,
                                       .pressed_button = pressed_button,
                                       .button = vu::kNoButton,
                                       .pointer_type = 0,
                                       .modifiers = payload_modifiers(modifiers)});
}

void set_interaction_bit(surface::Surface& surface, view::View& view, std::uint16_t bit, bool on) {
  const std::uint16_t next = on ? static_cast<std::uint16_t>(view.state_flags | bit)
                                : static_cast<std::uint16_t>(view.state_flags & ~bit);
  // An unchanged value sends nothing, so setting a bit that is already set costs no message. Other
  // bits survive: flags 0b101 with bit 0b010 turned on become 0b111.
  if (next == view.state_flags) return;
  view.state_flags = next;
  surface::send_engine_message(surface, qel_core::messages::InteractionState{view.node_id, next});
}

void clear_pressed_views(surface::Surface& surface, PointerTracker& tracker) {
  for (const ViewRef& v : tracker.pressed_views) set_interaction_bit(surface, *v, view::kStatePressed, false);
  tracker.pressed_views.clear();
}

void flush_pending_press(surface::Surface& surface, PointerTracker& tracker) {
  // The record leaves the tracker before anything is sent, so a second call finds no press and
  // cannot send PressUp twice.
  std::optional<PressRecord> press = std::exchange(tracker.press, std::nullopt);
  if (press && press->press_in_sent && press->handlers.has(EventKind::PressUp)) {
    send_press_event(surface, *press, EventKind::PressUp, tracker.current[0], tracker.current[1]);
  }
  send_held_press_up(surface, tracker);
}

void end_press_while_down(PointerTracker& tracker) {
  std::optional<PressRecord> press = std::exchange(tracker.press, std::nullopt);
  // A press whose PressDown never went out is dropped silently here, since a PressUp would have
  // nothing to pair with.
  if (press && press->press_in_sent && press->handlers.has(EventKind::PressUp)) tracker.held_press_up = std::move(press);
}

void send_held_press_up(surface::Surface& surface, PointerTracker& tracker) {
  std::optional<PressRecord> press = std::exchange(tracker.held_press_up, std::nullopt);
  if (press) send_press_event(surface, *press, EventKind::PressUp, tracker.current[0], tracker.current[1]);
}

}  // namespace qel_platform_windows::input
