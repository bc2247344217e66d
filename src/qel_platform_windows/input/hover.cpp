/*
 * Turns a mouse position into hover state and events, and hands pointer records to native content
 * that has grabbed them. A hover step hit-tests the point once and passes the hit on in order:
 * scroll bars, the chain of hovered views, the text range, the hosted view, and last MouseMove.
 * The chain, the range and the hosted view are kept on the surface and compared with the new ones,
 * so enter and leave events go out only on a change. Grabs live in a list of their own, from the
 * press until no button is left down. Borrows end before events are sent or content is called.
 */
#include "qel_platform_windows/input/hover.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "qel_core/text/selection.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/span_under.h"
#include "qel_platform_windows/scroll/hover_reveal.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

namespace {

// A view that listens to MouseMove alone also joins the chain, though it gets neither the hovered
// bit nor an enter event.
bool takes_part_in_hover(const view::View& v) {
  return (v.reported_states & view::kStateHovered) != 0 || v.side->event_flags.has(EventKind::MouseEnter) ||
         v.side->event_flags.has(EventKind::MouseLeave) || v.side->event_flags.has(EventKind::MouseMove);
}

bool has_hover_styles(const view::View& v) { return (v.reported_states & view::kStateHovered) != 0; }

// Searches only the first `count` entries, which must not exceed the list's size; `set_hovered`
// passes the part before the common end.
bool holds(const std::vector<view::ViewRef>& list, std::size_t count, const view::View* v) {
  return std::any_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](const view::ViewRef& r) { return r.get() == v; });
}

vu::Mouse mouse_payload(const view::View& view, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
                        std::uint8_t primary) {
  // `position` is in the view's own coordinates and `page_position` keeps the point as given. The
  // pressure is 0.5 while a button is held and 0 otherwise; `button` stays empty because no button
  // change causes these events.
  const LocalPoint local = local_point(view, x, y);
  return vu::Mouse{.position = {local.x, local.y},
                   .page_position = {x, y},
                   .pressure = primary != kNoPrimaryButton ? 0.5f : 0.0f,
                   .pressed_button = primary,
                   .button = vu::kNoButton,
                   .pointer_type = 0,
                   .modifiers = payload_modifiers(modifiers)};
}

// The link range under the point in the hit view's text, if any.
std::optional<MouseTarget> range_under(view::View& hit, float x, float y) {
  const qel_core::text::TextSpan* span = span_under(hit, x, y);
  if (span == nullptr || span->flags == kNoMouseTarget) return std::nullopt;
  return MouseTarget{
      .view = view::ViewRef(&hit), .node = span->node, .handlers = span_handlers(*span), .kind = span->flags};
}

// The hosted view that follows the mouse at the hit: a text field, or
// content that claimed the point.
text_input::PointerTarget host_under(const view::HitResult& hit) {
  // Left untouched, the target is empty, which `set_host_hover` takes as nothing hovered. Content
  // that claimed the point wins over a text field.
  text_input::PointerTarget target;
  if (hit.content && hit.content->content) {
    target.kind = text_input::PointerTargetKind::Host;
    target.view = hit.view;
    target.content = hit.content->content;
    target.origin_x = hit.content->rect.x;
    target.origin_y = hit.content->rect.y;
  } else if (hit.view->kind == view::ViewKind::Input && hit.view->text_field) {
    target.kind = text_input::PointerTargetKind::TextField;
    target.view = hit.view;
  }
  return target;
}

void reveal_scroll_bars(surface::Surface& surface, view::View& hit, float x, float y) {
  // The walk goes on past the first scroll view, so nested ones each get the point in their own
  // coordinates.
  for (view::View* v = &hit; v != nullptr; v = v->parent()) {
    if (v->kind != view::ViewKind::Scroll || !v->scroll) continue;
    const LocalPoint local = local_point(*v, x, y);
    (void)scroll::reveal_indicator_at(surface, *v, {local.x, local.y});
  }
}

bool anyone_listens_to_moves(const surface::Surface& surface);
void send_mouse_move_from(surface::Surface& surface, view::View& hit, float x, float y,
                          const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary);

}  // namespace

std::uint8_t primary_button(std::uint8_t buttons) {
  // The lowest set bit wins: 0b110 gives 1. Zero needs its own answer, as counting its trailing
  // zeros would give 8, a button that does not exist.
  if (buttons == 0) return kNoPrimaryButton;
  return static_cast<std::uint8_t>(std::countr_zero(buttons));
}

namespace {

// The hover step at (x, y); `moved` when the pointer moved there, so that
// the views that listen hear MouseMove.
void hover_at(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
              std::uint8_t primary, bool moved) {
  // A record that arrives while a batch holds the window tables leaves the
  // hover as it is; the next move catches up.
  if (surface.window_tables.is_borrowed()) return;
  const view::ViewRef root = hit_test_root(surface);
  // A missing root gives an empty hit, so it clears the hover just as a point outside every view
  // does.
  const view::HitResult hit = root ? view::hit_test(*root, x, y, true) : view::HitResult{};
  if (!hit) {
    leave_all(surface, x, y, modifiers);
    return;
  }
  reveal_scroll_bars(surface, *hit.view, x, y);
  bool anyone_hovers = false;
  {
    const auto tables = surface.window_tables.borrow();
    // The chain is asked too: once the last interested view has withdrawn, `hover` is empty but
    // the chain may still hold views that must be let go.
    anyone_hovers = !tables->pointer_interest.hover.empty() || !tables->pointer_interest.hover_chain.empty();
  }
  if (anyone_hovers) {
    std::vector<view::ViewRef> hovered = std::exchange(surface.pointer.hover.spare_list, {});
    hovered.clear();
    // Builds the chain innermost first, the order on which the common-end comparison in
    // `set_hovered` relies.
    for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
      if (takes_part_in_hover(*v)) hovered.emplace_back(v);
    }
    set_hovered(surface, std::move(hovered), x, y, modifiers, primary);
  }
  std::optional<MouseTarget> target;
  if (!hit.content) target = range_under(*hit.view, x, y);
  set_mouse_target(surface, std::move(target), x, y, modifiers, primary);
  set_host_hover(surface, host_under(hit), x, y, modifiers);
  // Comes last, so that a view entered by this move hears MouseEnter before its first MouseMove.
  if (moved && anyone_listens_to_moves(surface)) send_mouse_move_from(surface, *hit.view, x, y, modifiers, primary);
}

}  // namespace

void update_hover(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
                  std::uint8_t primary) {
  hover_at(surface, x, y, modifiers, primary, true);
}

void refresh_hover(surface::Surface& surface) {
  // The flag is taken down before the other checks, so a change met during a press is not kept for
  // a later refresh; the next hover step picks it up.
  if (!std::exchange(surface.window_tables.borrow_mut()->hover_changed, false)) return;
  if (!surface.pointer.last_pointer || surface.pointer.mouse_buttons != 0) return;
  if (!surface.pointer.trackers.borrow()->empty()) return;
  // No input record brings the modifiers here, so they are read from the keyboard, in the order
  // Shift, Control, Alt, Windows.
  const std::uint32_t held = keys::current_modifiers();
  const std::array<std::uint8_t, 4> modifiers{std::uint8_t((held & keys::kShiftBit) != 0),
                                              std::uint8_t((held & keys::kCtrlBit) != 0),
                                              std::uint8_t((held & keys::kAltBit) != 0),
                                              std::uint8_t((held & keys::kWinBit) != 0)};
  const view::Vec2 at = *surface.pointer.last_pointer;
  // The views moved, not the pointer: enter and leave events may go out, but no MouseMove.
  hover_at(surface, at[0], at[1], modifiers, kNoPrimaryButton, false);
}

void leave_all(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers) {
  if (surface.window_tables.is_borrowed()) return;
  set_hovered(surface, {}, x, y, modifiers, kNoPrimaryButton);
  set_mouse_target(surface, std::nullopt, x, y, modifiers, kNoPrimaryButton);
  set_host_hover(surface, {}, x, y, modifiers);
}

void set_hovered(surface::Surface& surface, std::vector<view::ViewRef> views, float x, float y,
                 const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary) {
  // The old list is taken out, the events are sent from the two lists, and
  // the new one goes in; the old one's room is kept for the next move.
  std::vector<view::ViewRef> old = std::exchange(surface.window_tables.borrow_mut()->pointer_interest.hover_chain, {});
  // Both lists end in the views they share most of the time (the
  // ancestors that stay hovered): only what lies before that common end is
  // searched, so a move within one view costs no quadratic walk.
  std::size_t shared = 0;
  // With old {label, card, page} and new {icon, card, page}, `shared` becomes 2 and only label and
  // icon are looked up.
  while (shared < old.size() && shared < views.size() &&
         old[old.size() - 1 - shared].get() == views[views.size() - 1 - shared].get()) {
    ++shared;
  }
  const std::size_t old_rest = old.size() - shared;
  const std::size_t new_rest = views.size() - shared;
  for (std::size_t i = 0; i < old_rest; ++i) {
    view::View& v = *old[i];
    // A view found in both parts, only at another depth, stays hovered and hears nothing.
    if (holds(views, new_rest, &v)) continue;
    if (has_hover_styles(v)) set_interaction_bit(surface, v, view::kStateHovered, false);
    send_mouse_event(surface, v, EventKind::MouseLeave, x, y, modifiers, primary);
  }
  // Views are entered outermost first, while the loop above leaves them innermost first. Testing
  // before the decrement keeps the unsigned index from wrapping when there is nothing new.
  for (std::size_t i = new_rest; i-- > 0;) {
    view::View& v = *views[i];
    if (holds(old, old_rest, &v)) continue;
    if (has_hover_styles(v)) set_interaction_bit(surface, v, view::kStateHovered, true);
    send_mouse_event(surface, v, EventKind::MouseEnter, x, y, modifiers, primary);
  }
  surface.window_tables.borrow_mut()->pointer_interest.hover_chain = std::move(views);
  // Cleared before it is stored, so that the spare list keeps its room but no references to views.
  old.clear();
  surface.pointer.hover.spare_list = std::move(old);
}

void set_mouse_target(surface::Surface& surface, std::optional<MouseTarget> target, float x, float y,
                      const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary) {
  std::optional<MouseTarget> old;
  {
    auto stored = surface.pointer.hover.mouse_target.borrow_mut();
    // The node id alone decides, so passing between two spans of one node sends nothing and leaves
    // the stored target as it was.
    const bool same = (!*stored && !target) || (*stored && target && (*stored)->node == target->node);
    if (same) return;
    old = std::exchange(*stored, target);
  }
  if (old && old->handlers.has(EventKind::MouseLeave)) {
    surface::send_engine_event(surface, old->node, EventKind::MouseLeave,
                               mouse_payload(*old->view, x, y, modifiers, primary));
  }
  if (target && target->handlers.has(EventKind::MouseEnter)) {
    surface::send_engine_event(surface, target->node, EventKind::MouseEnter,
                               mouse_payload(*target->view, x, y, modifiers, primary));
  }
}

void set_host_hover(surface::Surface& surface, text_input::PointerTarget target, float x, float y,
                    const std::array<std::uint8_t, 4>& modifiers) {
  text_input::PointerTarget old;
  {
    auto stored = surface.pointer.hover.host_hover.borrow_mut();
    // Stored even when the kind and view are unchanged, so that the content and its origin are
    // those of the latest hit.
    old = std::exchange(*stored, target);
  }
  if (old && !(old.kind == target.kind && old.view.get() == target.view.get())) {
    (void)text_input::pointer_event(old, surface, text_input::FieldPointerPhase::Leave, x, y, 0, modifiers);
  }
  if (!target) return;
  // A pointer pressed on the same target already hands it every move.
  bool pressed_on = false;
  {
    const auto trackers = surface.pointer.trackers.borrow();
    pressed_on = std::ranges::any_of(*trackers, [&](const PointerTracker& t) {
      return t.text_target && t.text_target.kind == target.kind && t.text_target.view.get() == target.view.get();
    });
  }
  // Sent on every step, not just on a change of target, so a refresh with the pointer at rest
  // sends it too.
  if (!pressed_on) (void)text_input::pointer_event(target, surface, text_input::FieldPointerPhase::Move, x, y, 0, modifiers);
}

namespace {

bool anyone_listens_to_moves(const surface::Surface& surface) {
  const auto tables = surface.window_tables.borrow();
  return !tables->pointer_interest.move.empty();
}

void send_mouse_move_from(surface::Surface& surface, view::View& hit, float x, float y,
                          const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary) {
  // Keeps the hit view alive while events go out, since its parent is read after its own send.
  const view::ViewRef keep(&hit);
  for (view::View* v = &hit; v != nullptr; v = v->parent()) {
    if (!v->side->event_flags.has(EventKind::MouseMove)) continue;
    surface::send_engine_event(surface, v->node_id, EventKind::MouseMove, mouse_payload(*v, x, y, modifiers, primary));
  }
}

}  // namespace

// Reports the move alone: the hovered chain, the text range and the hosted view stay as they are.
void send_mouse_move(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
                     std::uint8_t primary) {
  if (surface.window_tables.is_borrowed() || !anyone_listens_to_moves(surface)) return;
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return;
  const view::HitResult hit = view::hit_test(*root, x, y, true);
  if (hit) send_mouse_move_from(surface, *hit.view, x, y, modifiers, primary);
}

namespace {

// Button 2 gives 0b100. Numbers from 7 up share the top bit, so the result fits in a byte.
std::uint8_t button_bit(std::uint8_t button) { return static_cast<std::uint8_t>(1u << std::min<std::uint8_t>(button, 7)); }

// The grab a press on a native component that takes pointers makes, or none.
std::optional<PointerGrab> grab_for_press(surface::Surface& surface, const PointerInput& input) {
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return std::nullopt;
  const view::HitResult hit = view::hit_test(*root, input.x, input.y, true);
  if (!hit || !hit.content || !hit.content->content) return std::nullopt;
  auto* handler = dynamic_cast<NativePointerHandler*>(hit.content->content.get());
  if (handler == nullptr || !handler->accepts_pointer_input()) return std::nullopt;
  // From here on the press has effects, so all the reasons to refuse it are checked above; a
  // refused press leaves the selection alone.
  end_selection_outside(surface, input.x, input.y);
  continue_selection_gesture(surface, input.x, input.y);
  surface::send_engine_message(surface,
                               qel_core::messages::NodePointerPosition{{input.x, input.y}, hit.view->node_id});
  return PointerGrab{.kind = kNativeGrab,
                     .content = hit.content->content,
                     .handler = handler,
                     .view = hit.view,
                     .origin_x = hit.content->rect.x,
                     .origin_y = hit.content->rect.y,
                     .pointer_flag = input.is_pointer_record() ? 1u : 0u,
                     .pointer_id = input.pointer_id};
}

}  // namespace

bool route_to_grab(surface::Surface& surface, const PointerInput& input) {
  const std::uint32_t flag = input.is_pointer_record() ? 1 : 0;
  // A mouse record matches on its flag alone, whatever its id; pen and touch records must match by
  // id, as several can be down at once.
  const auto is_ours = [&](const PointerGrab& g) {
    return flag == 0 ? g.pointer_flag == 0 : g.pointer_flag != 0 && g.pointer_id == input.pointer_id;
  };
  std::optional<PointerGrab> grab;
  {
    const auto grabs = surface.pointer.hover.grabs.borrow();
    const auto it = std::find_if(grabs->begin(), grabs->end(), is_ours);
    if (it != grabs->end()) {
      // A grab of another kind is not handled here: false leaves the record to the caller.
      if (it->kind != kNativeGrab) return false;
      // Copied out, so that the borrow is over and the content kept alive when the handler is
      // called below.
      grab = *it;
    }
  }
  if (!grab) {
    if (input.phase != PointerPhase::Down) return false;
    grab = grab_for_press(surface, input);
    if (!grab) return false;
  }
  // The content may sit inside its view, so its origin comes off after the mapping: a local point
  // (20, 10) with the content at (10, 0) reaches it as (10, 10).
  const LocalPoint local = local_point(*grab->view, input.x, input.y);
  grab->handler->pointer_event(NativePointerEvent{.modifiers = input.modifiers,
                                                  .x = local.x - grab->origin_x,
                                                  .y = local.y - grab->origin_y,
                                                  .clicks = input.clicks,
                                                  .pointer_id = input.pointer_id,
                                                  .touch = input.touch,
                                                  .pen = input.pen,
                                                  .phase = static_cast<std::uint8_t>(input.phase),
                                                  .button = input.button});
  switch (input.phase) {
    case PointerPhase::Down: grab->buttons |= button_bit(input.button); break;
    case PointerPhase::Move: break;
    // Only this button's bit goes. Buttons 0 and 1 pressed give 0b11; lifting 0 leaves 0b10 and
    // the grab goes on, and lifting 1 gives 0 and ends it.
    case PointerPhase::Up: grab->buttons &= static_cast<std::uint8_t>(~button_bit(input.button)); break;
    case PointerPhase::Cancel:
    case PointerPhase::Leave: grab->buttons = 0; break;
  }
  {
    auto grabs = surface.pointer.hover.grabs.borrow_mut();
    // The list may have changed during the handler's call, so the entry is looked up afresh and
    // replaced by the updated copy instead of being written through an old position.
    std::erase_if(*grabs, is_ours);
    if (grab->buttons != 0) {
      grabs->push_back(std::move(*grab));
      return true;
    }
  }
  // The press is over: the gesture its report began ends with it.
  surface::send_engine_message(surface, qel_core::messages::NodePressEnd{grab->view->node_id});
  return true;
}

}  // namespace qel_platform_windows::input
