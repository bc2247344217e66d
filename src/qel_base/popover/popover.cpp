/*
 * Builds the popover's two nodes: a trigger that exists while the script gives it content, and a
 * panel that exists while the popup's presence lasts. Presses, Escape and presses outside end in
 * popup::set_open on one shared PopupState; effects and bindings watch that state and drive the
 * panel's presence, the accessibility state and the focus. Parts carries the state, the cells and
 * the prop handles, and is copied into the callbacks, so it has to be filled before the callbacks
 * that need a field are made. Desktop idioms get focus handling, while the others get a backdrop
 * beneath the panel's content.
 */
#include "qel_base/popover/popover.h"

#include <memory>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/popup/element.h"
#include "qel_base/popup/presence.h"
#include "qel_base/popup/state.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/prop_types.h"
#include "qel_base/roving/group.h"
#include "qel_base/roving/group_context.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/flow_callbacks.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/overlay.h"
#include "qel_util/panic.h"

namespace qel_base::popover {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using popup::OpenChangeReason;
using pressable::stop;
using rec::EventKind;

namespace {

// Reads a prop from an event handler. It passes false as the last argument where the bindings and
// effects below pass true, since a handler has nothing to run again when the prop changes. A
// failure goes to stop, and the line after relies on stop not returning.
template <class T>
T peek(r::ReactiveHandle handle) {
  std::expected<T, r::Failure> value = r::get<T>(handle, m::kPropWord, false);
  if (!value) stop(value.error());
  return std::move(*value);
}

// What the panel, the trigger and the focus handling share.
struct Parts {
  // Copies of Parts share the same reactive state, because the state, the cells and the props are
  // held by handle or reference. Plain fields such as `instance`, `desktop` and `group` are fixed
  // at the moment of the copy.
  popup::PopupState state;
  popup::PopupPresence presence;
  // The trigger's element reference (a signal of an `ElementRef`, which a
  // control group also keeps as its item's node) and its cell.
  r::ReactiveHandle trigger_ref;
  // Holds node 0 until the trigger is mounted; the users below treat 0 as no trigger.
  r::ValueRef trigger;
  uint32_t instance = 0;
  // Read once in view() and not followed afterwards; it decides between focus handling and a
  // backdrop for the popover's whole life.
  bool desktop = true;
  // Empty when the popover is not inside a control group; the trigger then stands alone.
  std::optional<roving::GroupContext> group;
  r::ReactiveHandle placement, align, offset, margin, close_on_escape, close_on_press_outside, anchor, children,
      trigger_slot;
};

bool open_now(const Parts& p) {
  std::expected<bool, r::Failure> open = popup::is_open(p.state, false);
  if (!open) stop(open.error());
  return *open;
}

void queue(const Parts& p, std::string_view name) { pr::queue_event(p.instance, name, qel_util::JsonValue()); }

void close(const Parts& p, OpenChangeReason reason) { popup::set_open(p.state, false, reason, true); }

// Escape on the panel.
void on_cancel(const Parts& p) {
  // closeOnEscape decides only about closing. The script gets "cancel" for an open popover either
  // way, and a popover already closed says nothing.
  const bool close_on_escape = peek<bool>(p.close_on_escape);
  if (!open_now(p)) return;
  queue(p, "cancel");
  if (close_on_escape) close(p, OpenChangeReason::Cancel);
}

void on_backdrop_press(const Parts& p);

// A press outside the panel. Elsewhere than on the desktop idioms the
// backdrop takes it; but the backdrop fills only the overlay's own popup
// window, so a press on the page beyond comes here and does what a press
// on a backdrop over the page does: it closes the popover when presses
// outside may, and otherwise passes on with nothing said.
void on_press_outside(const Parts& p) {
  // Here closeOnPressOutside is checked before anything is queued, so with the prop false there is
  // no "cancel". The desktop path below does queue "cancel" in that case and merely stays open.
  if (!p.desktop) {
    if (peek<bool>(p.close_on_press_outside)) on_backdrop_press(p);
    return;
  }
  const bool close_on_press = peek<bool>(p.close_on_press_outside);
  if (!open_now(p)) return;
  queue(p, "cancel");
  if (close_on_press) close(p, OpenChangeReason::PressOutside);
}

void on_backdrop_press(const Parts& p) {
  // closeOnPressOutside is not read here: on_press_outside has checked it already, and the
  // backdrop takes no pointer events while it is false. The open check stops a second press during
  // the closing transition from queuing another "cancel".
  if (!open_now(p)) return;
  queue(p, "cancel");
  close(p, OpenChangeReason::PressOutside);
}

m::PropValue anchor_option(const Parts& p) {
  // A node given by the script wins over the trigger. The read is tracked, so the binding that
  // calls this moves the panel when `anchor` changes.
  std::expected<m::PropNodeRef, r::Failure> anchor = r::get<m::PropNodeRef>(p.anchor, m::kPropWord, true);
  if (!anchor) stop(anchor.error());
  if (anchor->id) return popup::overlay_option(popup::kOptionAnchorNode, static_cast<int64_t>(*anchor->id));
  return popup::trigger_anchor(p.trigger);
}

c::ElementBuilder backdrop(const Parts& p) {
  c::ElementBuilder view = c::zero_insets(c::ElementBuilder{});
  // The backdrop must not become a focus stop in front of the panel's own content.
  m::PropValue unfocusable;
  unfocusable.kind = m::to_byte(m::PropKind::Focusable);
  unfocusable.payload = false;
  view = c::set_entry(std::move(view), c::PropEntry{c::PropKey::of(unfocusable), std::move(unfocusable)});
  view = c::add_style_source(std::move(view), terminal::computed_style([p]() -> std::expected<st::StyleEntries, r::Failure> {
    std::expected<bool, r::Failure> open = popup::is_open(p.state, true);
    if (!open) return std::unexpected(std::move(open.error()));
    // The backdrop takes presses only when the popover is open and closeOnPressOutside is true.
    // While the panel is still present after closing, or with the prop false, the value is "none"
    // and presses go through to what lies behind.
    bool passes = true;
    if (*open) {
      std::expected<bool, r::Failure> closes = r::get<bool>(p.close_on_press_outside, m::kPropWord, true);
      if (!closes) return std::unexpected(std::move(closes.error()));
      passes = !*closes;
    }
    return st::StyleEntries{terminal::declaration(st::PropertyId::PointerEvents, passes ? "none" : "auto")};
  }));
  pr::on_element_event(view, EventKind::Press, [p] { on_backdrop_press(p); });
  return view;
}

std::vector<c::ElementBuilder> panel_content(const Parts& p) {
  // Runs again here, besides in view(), because this render is called later; controls inside the
  // panel must not join the group the trigger belongs to.
  popup::isolate_group_context();
  std::vector<c::ElementBuilder> out;
  if (!p.desktop) out.push_back(backdrop(p));
  c::ElementBuilder panel = popup::attach_presence(popup::popup_element(), p.presence);
  panel = pr::bind_entry(std::move(panel), [p]() -> std::expected<m::PropValue, r::Failure> { return anchor_option(p); });
  // The trigger's presses are its own, not presses outside the panel.
  const rec::NodeId trigger = popup::mounted_node(p.trigger);
  // Packs two 32-bit values in one word: kAnchorNode in the upper half and the node id in the
  // lower, so node 9 gives kAnchorNode * 2^32 + 9. The widening comes before the shift, as
  // shifting a 32-bit value by 32 is undefined. Without a mounted trigger the word is 0.
  const int64_t trigger_word =
      trigger != 0 ? static_cast<int64_t>((uint64_t{qel_core::tree::kAnchorNode} << 32) | trigger) : int64_t{0};
  m::PropValue trigger_option = popup::overlay_option(popup::kOptionTrigger, trigger_word);
  panel = c::set_entry(std::move(panel), c::PropEntry{c::PropKey::of(trigger_option), std::move(trigger_option)});
  panel = popup::bind_placement(std::move(panel), p.placement);
  panel = popup::bind_align(std::move(panel), p.align);
  panel = popup::bind_offset(std::move(panel), p.offset);
  panel = popup::bind_margin(std::move(panel), p.margin);
  const uint32_t instance = p.instance;
  // The callback needs just the instance number, so it does not hold a copy of Parts.
  panel = popup::on_position(std::move(panel),
                            [instance](const popup::PopupPosition& at) { popup::queue_position(instance, at); });
  panel = pr::bind_entry(std::move(panel), [p]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> closes = r::get<bool>(p.close_on_press_outside, m::kPropWord, true);
    if (!closes) return std::unexpected(std::move(closes.error()));
    // The option is the opposite of the prop: closeOnPressOutside true gives false here, so an
    // outside press that closes the popover does not also act on what is under it.
    return popup::overlay_option(popup::kOptionPassesPresses, !*closes);
  });
  panel = popup::on_press_outside(std::move(panel), [p](rec::PointF) { on_press_outside(p); });
  pr::on_element_event(panel, EventKind::Cancel, [p] { on_cancel(p); });
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(p.children);
  if (!outlet) stop(outlet.error());
  panel.children.push_back(std::move(*outlet));
  out.push_back(std::move(panel));
  return out;
}

// The trigger: an element around the slot element of "trigger", which
// refers to its node, carries the popup's accessibility state and toggles
// the popover on a press within it. Inside a control group it is one of
// the group's items: its tab stop, focus and blur are the group's.
c::ElementBuilder trigger_view(const Parts& p) {
  c::ElementBuilder wrapper;
  wrapper.props.extras = std::make_unique<c::PropExtras>();
  // The wrapper shares the cell in Parts. Once it is mounted, the anchor, the trigger option and
  // the focus tasks find its node there.
  wrapper.props.extras->node_handle = p.trigger;
  wrapper = pr::bind_accessibility_state(std::move(wrapper), [p]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> open = popup::is_open(p.state, true);
    if (!open) return std::unexpected(std::move(open.error()));
    m::AccessibilityState state;
    state.has_popup = 1;
    state.expanded = *open ? 1 : 0;
    return state;
  });
  // The state is read at the press and not when the handler is made, so each press flips what is
  // open at that time. The press counts as the trigger's own and queues no "cancel".
  pr::on_element_event(wrapper, EventKind::Press,
                       [p] { popup::set_open(p.state, !open_now(p), OpenChangeReason::TriggerPress, true); });
  // The slot element: the element that holds the script's trigger content
  // while the slot has some.
  c::ElementBuilder slot;
  slot.payload = c::SlotPayload{c::StrRef::from_static("trigger")};
  wrapper.children.push_back(std::move(slot));
  // The group gets the signal and not the cell, as it keeps the signal as its item's node; both
  // lead to the same ElementRef.
  if (p.group) wrapper = roving::join_with_node(std::move(wrapper), *p.group, p.trigger_ref);
  return wrapper;
}

// The trigger exists while the script has content under "trigger"; a new
// one (with a new group item) each time the slot is filled again.
c::ElementBuilder trigger_node(const Parts& p) {
  const r::ReactiveHandle slot = p.trigger_slot;
  return c::make_builder(c::Show{c::make_condition([slot]() -> std::expected<bool, r::Failure> {
                                   std::expected<registry::ElementProp, r::Failure> given =
                                       r::get<registry::ElementProp>(slot, m::kPropWord, true);
                                   if (!given) return std::unexpected(std::move(given.error()));
                                   return given->given;
                                 }),
                                 nullptr,
                                 c::make_render([p]() -> c::RenderResult {
                                   std::vector<c::ElementBuilder> out;
                                   out.push_back(trigger_view(p));
                                   return out;
                                 })});
}

// On the desktop idioms: the focus memory when the popover opens, the
// watch of focus within the panel, and the focus return when it closes.
void focus_handling(const Parts& p) {
  const std::shared_ptr<ex::TaskExecutor> executor = ex::current_executor();
  // Starts false, so a popover that is open from the start counts as just opened on the effect's
  // first run.
  auto memory_was_open = std::make_shared<bool>(false);
  r::create_typed_effect(r::NodeKind::Effect, [p, memory_was_open]() -> r::Done {
    std::expected<bool, r::Failure> now = popup::is_open(p.state, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // The flag is updated before the early returns, so a run that does nothing still records the
    // state. Only a change from false to true goes on: false, true, true remembers the focus once.
    const bool before = std::exchange(*memory_was_open, *now);
    if (before || !*now) return {};
    const rec::NodeId trigger = popup::mounted_node(p.trigger);
    if (trigger == 0) return {};
    ex::TaskRecord record;
    record.kind = ex::TaskRecord::Kind::RememberFocus;
    record.id = trigger;
    ex::current_executor()->enqueue_and_notify(std::move(record));
    return {};
  });

  // Written by the watch and read by the return effect; it holds the last report on whether the
  // focus is in the panel.
  auto focus_within = std::make_shared<bool>(false);
  const r::ValueRef panel = p.presence.element;
  auto watch = std::make_shared<ex::WatchHandle>(ex::watch_focus(
      *executor,
      std::make_shared<const std::function<std::optional<rec::NodeId>()>>([panel]() -> std::optional<rec::NodeId> {
        // The panel's node is looked up at each call, as the panel is mounted and unmounted while
        // the watch goes on. Node 0 becomes nullopt, meaning there is nothing to watch within.
        const rec::NodeId id = popup::mounted_node(panel);
        return id != 0 ? std::optional<rec::NodeId>(id) : std::nullopt;
      }),
      std::make_shared<const std::function<void(bool)>>([focus_within](bool within) { *focus_within = within; })));
  // The watch is registered with the executor, so it has to be removed when the owner is cleaned
  // up; otherwise its callbacks would outlive the popover.
  r::on_cleanup(r::make_cleanup([watch] { watch->remove(); }));

  // A flag of its own, since the two effects each detect their own edge; with a shared one, the
  // effect that ran first would hide the change from the other.
  auto return_was_open = std::make_shared<bool>(false);
  r::create_typed_effect(r::NodeKind::Effect, [p, return_was_open, focus_within]() -> r::Done {
    std::expected<bool, r::Failure> now = popup::is_open(p.state, true);
    if (!now) return std::unexpected(std::move(now.error()));
    const bool before = std::exchange(*return_was_open, *now);
    // Goes on only when the popover has just closed with the focus inside the panel. Focus that is
    // already elsewhere on the page is not pulled back.
    if (!before || *now || !*focus_within) return {};
    const std::optional<OpenChangeReason> reason = popup::take_close_reason(p.state);
    // After a press outside, the focus stays where the user's press left it. Other reasons, and no
    // reason at all, send it back to the trigger.
    if (reason == OpenChangeReason::PressOutside) return {};
    const rec::NodeId trigger = popup::mounted_node(p.trigger);
    if (trigger == 0) return {};
    ex::TaskRecord record;
    record.kind = ex::TaskRecord::Kind::PopupFocus;
    record.id = trigger;
    ex::PopupFocusTask task;
    task.node = trigger;
    // The scope is set only if the panel still has a node; without one the task goes out unscoped.
    if (const rec::NodeId inside = popup::element_node(p.presence)) task.scope = inside;
    task.mode = 2;
    record.payload = task;
    ex::current_executor()->enqueue_and_notify(std::move(record));
    return {};
  });
}

r::ReactiveHandle handle(const registry::TableComponent& component, std::string_view name) {
  return pr::prop_handle(component, name);
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  auto p = std::make_shared<Parts>();
  p->instance = component.instance_id();
  p->state = popup::new_state(handle(component, "open"), handle(component, "defaultOpen"), p->instance);
  p->presence = popup::new_presence(handle(component, "popupClass"), handle(component, "popupStyle"),
                                    handle(component, "popupStartingClass"), handle(component, "popupStartingStyle"),
                                    handle(component, "popupEndingClass"), handle(component, "popupEndingStyle"));
  const popup::PopupState state = p->state;
  // Turns the open state into a handle of its own for presence_effect. The lambda captures a copy
  // of the state and not `p`.
  const r::ReactiveHandle show = r::create_typed_memo<bool>([state] { return popup::is_open(state, true); });
  popup::presence_effect(show, p->presence);
  p->trigger_ref = r::create_signal(
      r::make_value<ex::ElementRef>(ex::ElementRef{r::current_runtime().executor, 0}), r::Equality::SameInstance, nullptr);
  // Takes the cell out of the signal just made, so `trigger_ref` and `trigger` refer to one
  // ElementRef. The dereference relies on the signal having been created on the line before.
  p->trigger = *r::try_read_value_rc<ex::ElementRef>(p->trigger_ref);
  p->trigger_slot = handle(component, "trigger");
  std::expected<bool, r::Failure> desktop = qel_core::ambient::is_desktop();
  if (!desktop) stop(desktop.error());
  p->desktop = *desktop;
  p->placement = handle(component, "placement");
  p->align = handle(component, "align");
  p->offset = handle(component, "offset");
  p->margin = handle(component, "margin");
  p->close_on_escape = handle(component, "closeOnEscape");
  p->close_on_press_outside = handle(component, "closeOnPressOutside");
  p->anchor = handle(component, "anchor");
  p->children = handle(component, "children");
  // Has to come after the state, the presence and the trigger cell are set, because its effects
  // copy Parts here. `group` is still empty in those copies, and the focus code does not use it.
  if (p->desktop) focus_handling(*p);
  popup::shown_effect(p->presence.present, p->instance, p->state.cells);
  // The lookup must come before the isolation on the next line, which would otherwise cut the
  // trigger off from its own group.
  p->group = roving::lookup_group_context();
  popup::isolate_group_context();

  // Copied once all fields are set; the trigger and panel renders work from this copy, including
  // `group`.
  const Parts shared = *p;
  c::ElementBuilder root;
  root.children.push_back(trigger_node(shared));
  const r::ReactiveHandle present = shared.presence.present;
  // Shown by `present` and not by the open state, so the panel stays in the tree while its ending
  // class and style play out after closing.
  root.children.push_back(c::make_builder(c::Show{
      c::flag_condition(present),
      nullptr, c::make_render([shared]() -> c::RenderResult { return panel_content(shared); })}));
  return root;
}

}  // namespace qel_base::popover
