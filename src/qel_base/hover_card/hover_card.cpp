/*
 * Builds the hover card's view and turns pointer, focus, press and cancel events into open and
 * close requests. `view` gathers the popup state, the hover intent and the presence into one
 * `Parts`, which the handlers copy. Hover changes go through `schedule_change` and may wait; the
 * other requests go through `request_now`, which drops the waiting change first. The open state
 * feeds a memo, the memo drives the presence, and the presence decides whether `card_content` is
 * mounted. Trigger and card meet in two shared places: the hover flags and the trigger's node
 * cell.
 */
#include "qel_base/hover_card/hover_card.h"

#include <memory>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/hover_card/intent.h"
#include "qel_base/popup/element.h"
#include "qel_base/popup/presence.h"
#include "qel_base/popup/state.h"
#include "qel_base/registry/component.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/flow_callbacks.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"

namespace qel_base::hover_card {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
namespace pr = qel_base::pressable;
using popup::OpenChangeReason;
using pressable::stop;
using rec::EventKind;

namespace {

// Captured by value in the handlers. Copies still share the hover flags and the trigger's node
// cell, which sit behind references, while `hover` and `focus_opens` are frozen at the values
// `view` gave them.
struct Parts {
  Intent intent;
  popup::PopupPresence presence;
  r::ValueRef trigger;  // the trigger's node cell
  uint32_t instance = 0;
  bool hover = true;
  bool focus_opens = false;
  r::ReactiveHandle trigger_slot, placement, align, offset, margin, children;
};

// Asks the popup state at the moment of the event, so a handler never acts on the state from when
// it was installed. A failed read stops the thread.
bool open_now(const Parts& p) {
  std::expected<bool, r::Failure> open = popup::is_open(p.intent.state, false);
  if (!open) stop(open.error());
  return *open;
}

// The focus, press, cancel and outside-press requests act at once, after
// dropping the pending hover change.
void request_now(const Parts& p, bool requested, OpenChangeReason reason) {
  // A hover change left waiting would fire later and could undo this request: with a close due at
  // 400 ms and a focus opening the card at 300 ms, the card would shut again after 100 ms.
  cancel_pending(p.intent);
  popup::set_open(p.intent.state, requested, reason);
}

// Callers clear their own flag first, then come here. If the card's enter arrives before the
// trigger's leave, `over_card` is already true and no close is scheduled; in the other order a
// close is scheduled and the card's enter cancels it.
void on_trigger_leave_or_card_leave(const Parts& p) {
  if (!p.intent.hover->over_trigger && !p.intent.hover->over_card) schedule_change(p.intent, false);
}

c::ElementBuilder trigger_view(const Parts& p) {
  c::ElementBuilder wrapper;
  wrapper.props.extras = std::make_unique<c::PropExtras>();
  // The wrapper and the card's anchor share this cell, which is how the card finds the node it is
  // placed against.
  wrapper.props.extras->node_handle = p.trigger;
  if (p.hover) {
    if (p.focus_opens) {
      // The focus lands on a view inside the wrapper (a Button, a focusable
      // box), never on the wrapper itself: the wrapper hears the focus
      // entering and leaving its subtree, which a move between two views
      // inside the trigger does not report.
      pr::on_element_event(wrapper, EventKind::FocusIn, [p] { request_now(p, true, OpenChangeReason::Focus); });
      pr::on_element_event(wrapper, EventKind::FocusOut, [p] {
        // While the pointer rests on either part the hover keeps the card open; the later pointer
        // leave then schedules the close.
        if (p.intent.hover->over_trigger || p.intent.hover->over_card) return;
        request_now(p, false, OpenChangeReason::Focus);
      });
    }
    pr::on_element_event(wrapper, EventKind::MouseEnter, [p] {
      p.intent.hover->over_trigger = true;
      schedule_change(p.intent, true);
    });
    pr::on_element_event(wrapper, EventKind::MouseLeave, [p] {
      p.intent.hover->over_trigger = false;
      on_trigger_leave_or_card_leave(p);
    });
  } else {
    wrapper = popup::trigger_accessibility(std::move(wrapper), p.intent.state);
    // The target state is computed at each press, so presses alternate between opening and
    // closing.
    pr::on_element_event(wrapper, EventKind::Press,
                         [p] { request_now(p, !open_now(p), OpenChangeReason::TriggerPress); });
  }
  c::ElementBuilder slot;
  slot.payload = c::SlotPayload{c::StrRef::from_static("trigger")};
  wrapper.children.push_back(std::move(slot));
  return wrapper;
}

m::PropValue anchor_option(const Parts& p) { return popup::trigger_anchor(p.trigger); }

std::vector<c::ElementBuilder> card_content(const Parts& p) {
  popup::isolate_group_context();
  const std::shared_ptr<HoverState> hover = p.intent.hover;
  // A card can be unmounted under the pointer, and then no leave event need follow. A flag left
  // true would keep `on_trigger_leave_or_card_leave` from ever scheduling a close for the next
  // opening.
  r::on_cleanup(r::make_cleanup([hover] { hover->over_card = false; }));
  c::ElementBuilder card = popup::attach_presence(popup::popup_element(), p.presence);
  card = pr::bind_entry(std::move(card), [p]() -> std::expected<m::PropValue, r::Failure> { return anchor_option(p); });
  card = popup::bind_placement(std::move(card), p.placement);
  card = popup::bind_align(std::move(card), p.align);
  card = popup::bind_offset(std::move(card), p.offset);
  card = popup::bind_margin(std::move(card), p.margin);
  if (p.hover) {
    pr::on_element_event(card, EventKind::MouseEnter, [p] {
      p.intent.hover->over_card = true;
      // The card is still mounted during its ending phase. If the pointer has gone back to the
      // trigger and an open is waiting, crossing the leaving card must not drop it, so only an
      // open card cancels.
      if (open_now(p)) cancel_pending(p.intent);
    });
    pr::on_element_event(card, EventKind::MouseLeave, [p] {
      p.intent.hover->over_card = false;
      on_trigger_leave_or_card_leave(p);
    });
  }
  const uint32_t instance = p.instance;
  card = popup::on_position(std::move(card), [instance](const popup::PopupPosition& at) {
    popup::queue_position(instance, at);
  });
  // The open check here and in the cancel handler keeps a card that is already closing from asking
  // to close a second time.
  card = popup::on_press_outside(std::move(card), [p](rec::PointF) {
    if (open_now(p)) request_now(p, false, OpenChangeReason::PressOutside);
  });
  pr::on_element_event(card, EventKind::Cancel, [p] {
    if (open_now(p)) request_now(p, false, OpenChangeReason::Cancel);
  });
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(p.children);
  if (!outlet) stop(outlet.error());
  card.children.push_back(std::move(*outlet));
  std::vector<c::ElementBuilder> out;
  out.push_back(std::move(card));
  return out;
}

r::ReactiveHandle handle(const registry::TableComponent& component, std::string_view name) {
  return pr::prop_handle(component, name);
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  Parts p;
  p.instance = component.instance_id();
  const popup::PopupState state =
      popup::new_state(handle(component, "open"), handle(component, "defaultOpen"), p.instance);
  p.intent = new_intent(state, handle(component, "openDelay"), handle(component, "closeDelay"));
  p.presence = popup::new_presence(handle(component, "popupClass"), handle(component, "popupStyle"),
                                   handle(component, "popupStartingClass"), handle(component, "popupStartingStyle"),
                                   handle(component, "popupEndingClass"), handle(component, "popupEndingStyle"));
  // Open state and mounted state are separate: this memo follows the first, and the presence
  // derives the second from it, so the card can outlast the closing.
  const r::ReactiveHandle show = r::create_typed_memo<bool>([state] { return popup::is_open(state, true); });
  popup::presence_effect(show, p.presence);
  popup::shown_effect(p.presence.present, p.instance);
  // Starts at node 0; the trigger's element refers to this cell, and the anchor is read from it.
  p.trigger = r::make_value<rec::NodeId>(0);
  std::expected<qel_core::ambient::AmbientEnvironment, r::Failure> environment = qel_core::ambient::environment();
  if (!environment) stop(environment.error());
  const qel_core::ambient::Idiom idiom = qel_core::ambient::effective_idiom(environment->os, environment->idiom);
  // The input style is chosen once, when the view is made; the handlers installed later rely on
  // it.
  p.hover = qel_core::ambient::is_desktop(environment->os, environment->idiom);
  // Has an effect only together with `hover`, since `trigger_view` installs the focus handlers
  // inside that branch.
  p.focus_opens = idiom == qel_core::ambient::Idiom::Terminal;
  p.trigger_slot = handle(component, "trigger");
  p.placement = handle(component, "placement");
  p.align = handle(component, "align");
  p.offset = handle(component, "offset");
  p.margin = handle(component, "margin");
  p.children = handle(component, "children");

  // Taken after the last field is filled, because the render callbacks below copy it and would
  // miss anything set on `p` later.
  const Parts shared = p;
  c::ElementBuilder root;
  const r::ReactiveHandle slot = shared.trigger_slot;
  root.children.push_back(c::make_builder(c::Show{
      c::make_condition([slot]() -> std::expected<bool, r::Failure> {
        std::expected<registry::ElementProp, r::Failure> given = r::get<registry::ElementProp>(slot, m::kPropWord, true);
        if (!given) return std::unexpected(std::move(given.error()));
        return given->given;
      }),
      nullptr, c::make_render([shared]() -> c::RenderResult {
        std::vector<c::ElementBuilder> out;
        out.push_back(trigger_view(shared));
        return out;
      })}));
  const r::ReactiveHandle present = shared.presence.present;
  // Tests the presence rather than the open state; with the open state the card would vanish
  // before its ending phase could show.
  root.children.push_back(c::make_builder(c::Show{
      c::flag_condition(present),
      nullptr, c::make_render([shared]() -> c::RenderResult { return card_content(shared); })}));
  return root;
}

}  // namespace qel_base::hover_card
