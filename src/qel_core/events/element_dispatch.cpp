/*
 * Takes one element event through a fixed series of stages: span state, press watch, touch
 * gestures, overlay hover steps, platform routing and last the component handlers. A true result
 * ends the event here, while false leaves it to the caller, even if some handlers have already
 * run. Component handlers run inside a reactive runtime scope and after queued instances are
 * flushed. The slot lookup that finds which host's elements surround a node serves both press
 * delivery and the two focus questions.
 */
#include "qel_core/events/element_dispatch.h"

#include <algorithm>
#include <vector>

#include "qel_core/events/bubble.h"
#include "qel_core/events/download_context.h"
#include "qel_core/events/instance_handlers.h"
#include "qel_core/events/platform_route.h"
#include "qel_core/events/pointer_gestures.h"
#include "qel_core/events/press_outside.h"
#include "qel_core/events/touch_routing.h"
#include "qel_core/events/span_states.h"
#include "qel_core/services/list_range.h"
#include "qel_core/state/component_delivery.h"

namespace qel_core::events {

namespace {

using records::EventKind;
using records::NodeId;

// Kinds at or above this byte leave the press watch alone.
constexpr std::uint8_t kPressWatchKinds = 40;
// Kinds at or above this byte are not hover events.
constexpr std::uint8_t kHoverKindLimit = 58;

// Climbs the parent links, so a node counts as inside its own subtree. A node that is not in the
// tree is inside nothing.
bool in_subtree(const state::CoreState& core, NodeId node, NodeId top) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  if (!key) return false;
  for (std::uint32_t at = *key; at != layout::kNoNode; at = tree.element(at).parent) {
    if (tree.element(at).id == top) return true;
  }
  return false;
}

// True when a touch starts with every point changed, so no finger was down before. A second finger
// landing beside a resting one gives changed values of 0 and 1, which is not fresh.
bool starts_fresh_gesture(const records::EventPayload& payload) {
  const auto* touch = std::get_if<records::TouchPayload>(&payload);
  if (!touch || !touch->record || touch->record->detail.phase != input::Phase::Start) return false;
  for (const input::TouchPoint& point : touch->record->points) {
    if (point.changed == 0) return false;
  }
  return true;
}

// The press watch; true when it swallows the event.
bool press_watch(state::CoreState& core, const records::ElementEvent& event) {
  commands::TouchState& touch = core.dispatcher.touch();
  if (!touch.press_watch_armed || records::to_byte(event.kind) >= kPressWatchKinds) return false;
  switch (event.kind) {
    // Only presses within the watched subtree are swallowed; others pass and leave the watch
    // armed. PressUp does not disarm it, so a Press that follows is swallowed too, and that Press
    // ends the watch.
    case EventKind::Press:
    case EventKind::PressUp:
      if (!in_subtree(core, event.target, touch.press_watch)) return false;
      if (event.kind == EventKind::Press) touch.press_watch_armed = false;
      return true;
    case EventKind::PressDown:
      touch.press_watch_armed = false;
      return false;
    case EventKind::Touch:
      if (starts_fresh_gesture(event.payload)) touch.press_watch_armed = false;
      return false;
    default:
      return false;
  }
}

// A touch event for the whole window.
void window_touches(state::ScriptDelivery* host, state::CoreState& core, const records::EventPayload& payload,
                    const input::TouchEvent& touch) {
  // At a touch start the overlay step runs first, then a delivery for each changed point while an
  // overlay is open. The touch itself is routed last, and in the other phases that is all that
  // happens.
  if (touch.detail.phase == input::Phase::Start) {
    if (core.overlay_event_steps) core.overlay_event_steps->window_touch_start(core, touch);
    if (!core.tree().overlays().stack.empty()) {
      for (const input::TouchPoint& point : touch.points) {
        if (point.changed == 0) continue;
        events::deliver(host, core, events::collect_for_node(core, point.target, point.page_x, point.page_y));
      }
    }
  }
  events::route_touch(core, payload, touch);
}

bool is_hover_event(EventKind kind) {
  switch (kind) {
    case EventKind::MouseEnter:
    case EventKind::MouseLeave:
    case EventKind::MouseMove:
    case EventKind::PressDown:
    case EventKind::ContextMenu:
      return true;
    default:
      return false;
  }
}

bool route_platform(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event) {
  if (event.kind != EventKind::Download && event.kind != EventKind::DownloadPending) {
    return route_platform_event(host, core, event);
  }
  // Lets code below find the node and executor through current_download() until routing returns.
  // Scopes must not nest: a second download event routed from inside this one stops the thread.
  const DownloadScope scope(event.target, core.executor);
  return route_platform_event(host, core, event);
}

// A press that a component placed in another component's slot took (a
// Button given as a popover's trigger) goes no further up the tree; the
// slot's host still hears it on its own elements around the slot, nearest
// first (the slot target and the host's elements that hold it), each that
// is not disabled: they carry the host's handling of what it shows there.
void slot_host_press(state::CoreState& core, NodeId node, const records::ElementEvent& event) {
  if (event.kind != EventKind::Press || core.components.slot_target_hosts.empty()) return;
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  if (!key) return;
  const std::optional<SlotHolders> holders = slot_holders(core, *key);
  if (!holders) return;
  // Collected first: a handler may change the tree.
  std::vector<NodeId> around;
  for (const std::uint32_t at : holders->keys) {
    const tree::ElementNode& n = tree.element(at);
    if (!tree::is_disabled(n)) around.push_back(n.id);
  }
  for (NodeId id : around) (void)dispatch_to_handlers(core, holders->host, id, event.kind, event.payload);
}

// The component instance whose host element the node is.
bool instance_handlers(state::CoreState& core, const records::ElementEvent& event) {
  // The host around the node hears the event first, and its result is ignored. If neither the
  // node's own handlers nor the instance's take the event, the answer is false although that outer
  // host may have acted.
  const NodeId node = follow_forwarding(core, event.target);
  if (const std::optional<NodeId> outer = find_host(core, node)) {
    (void)dispatch_to_handlers(core, *outer, node, event.kind, event.payload);
  }
  if (dispatch_to_handlers(core, node, node, event.kind, event.payload)) {
    // A context menu taken by the first handlers stops here, before the instance handlers and the
    // script check.
    if (event.kind == EventKind::ContextMenu) return true;
    (void)dispatch_instance_handlers(core, node, event.kind, event.payload);
  } else if (!dispatch_instance_handlers(core, node, event.kind, event.payload)) {
    return false;
  }
  // When the script handles the kind too, the event stays open and the slot's host is not told of
  // the press.
  if (script_also_handles(core, node, event.kind)) return false;
  slot_host_press(core, node, event);
  return true;
}

// The instances that host the node.
bool host_handlers(state::CoreState& core, const records::ElementEvent& event) {
  const components::ComponentState& components = core.components;
  const std::optional<NodeId> first = find_host(core, event.target);
  std::optional<NodeId> second;
  if (auto slotted = components.slot_target_hosts.find(event.target); slotted != components.slot_target_hosts.end()) {
    second = slotted->second;
  }
  if (!first && !second) return false;
  if (first) (void)dispatch_to_handlers(core, *first, event.target, event.kind, event.payload);
  // The comparison keeps a host found by both lookups from hearing the event twice. Its id was
  // copied out of the map beforehand, as the first handlers may change the map.
  if (second && second != first) (void)dispatch_to_handlers(core, *second, event.target, event.kind, event.payload);
  // The handlers' results do not count; the id's lowest bit decides. Target 5 ends the event,
  // target 6 leaves it to the caller.
  return (event.target & 1u) != 0;
}

}  // namespace

// Finds the nearest slot target at or above the key, then gathers it and the ancestors owned by
// the same host, nearest first, up to the first that is not. With slot target S under A of that
// host and B of another, the keys are S and A. A returned list holds at least the slot target.
std::optional<SlotHolders> slot_holders(const state::CoreState& core, std::uint32_t key) {
  const components::ComponentState& components = core.components;
  if (components.slot_target_hosts.empty()) return std::nullopt;
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t at = key; at != layout::kNoNode; at = tree.element(at).parent) {
    const auto slotted = components.slot_target_hosts.find(tree.element(at).id);
    if (slotted == components.slot_target_hosts.end()) continue;
    SlotHolders holders{.host = slotted->second, .keys = {}};
    for (std::uint32_t up = at; up != layout::kNoNode; up = tree.element(up).parent) {
      if (up != at) {
        const auto owner = components.owner_hosts.find(tree.element(up).id);
        if (owner == components.owner_hosts.end() || owner->second != holders.host) break;
      }
      holders.keys.push_back(up);
    }
    return holders;
  }
  return std::nullopt;
}

// Applies only to a node that listens for presses and has no focusable value of its own. It gives
// way if a holder has focusable set to nonzero, or has none given but listens for presses; a
// holder set to 0 never counts.
bool focus_goes_to_slot_holder(const state::CoreState& core, std::uint32_t key) {
  constexpr std::uint8_t kPress = records::to_byte(EventKind::Press);
  constexpr std::uint8_t kNotGiven = 2;
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& node = tree.element(key);
  const std::uint8_t own = node.interaction() ? node.interaction()->focusable : kNotGiven;
  if (own != kNotGiven || !node_frame_flags(node).has(kPress)) return false;
  const std::optional<SlotHolders> holders = slot_holders(core, key);
  if (!holders) return false;
  return std::any_of(holders->keys.begin(), holders->keys.end(), [&](std::uint32_t at) {
    if (at == key) return false;
    const tree::ElementNode& n = tree.element(at);
    const std::uint8_t focusable = n.interaction() ? n.interaction()->focusable : kNotGiven;
    return focusable != 0 && (focusable != kNotGiven || node_frame_flags(n).has(kPress));
  });
}

bool focus_goes_to_slot_content(const state::CoreState& core, std::uint32_t key) {
  constexpr std::uint8_t kPress = records::to_byte(EventKind::Press);
  constexpr std::uint8_t kNotGiven = 2;
  const components::ComponentState& components = core.components;
  if (components.slot_target_hosts.empty()) return false;
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& node = tree.element(key);
  const std::uint8_t own = node.interaction() ? node.interaction()->focusable : kNotGiven;
  if (own != kNotGiven || !node_frame_flags(node).has(kPress)) return false;
  const auto owner = components.owner_hosts.find(node.id);
  if (owner == components.owner_hosts.end()) return false;
  const NodeId host = owner->second;
  // Down through the host's own elements to the slots they hold; in a
  // slot, an element given `focusable` or a text field takes the focus.
  auto children_of = [&](std::uint32_t at, std::vector<std::uint32_t>& out) {
    for (const std::uint32_t child : tree.element(at).children) {
      // Follows a child only if it still exists and its parent link agrees, so the walk down uses
      // the same links as the walks up.
      if (tree.contains(child) && tree.element(child).parent == at) out.push_back(child);
    }
  };
  std::vector<std::uint32_t> around;
  std::vector<std::uint32_t> slotted;
  children_of(key, around);
  while (!around.empty()) {
    const std::uint32_t at = around.back();
    around.pop_back();
    const NodeId id = tree.element(at).id;
    // The slot test comes before the owner test, since an element may pass both and a slot's
    // content is searched by the looser walk below, which ignores owners.
    if (const auto target = components.slot_target_hosts.find(id);
        target != components.slot_target_hosts.end() && target->second == host) {
      slotted.push_back(at);
    } else if (const auto mine = components.owner_hosts.find(id);
               mine != components.owner_hosts.end() && mine->second == host) {
      children_of(at, around);
    }
  }
  while (!slotted.empty()) {
    const std::uint32_t at = slotted.back();
    slotted.pop_back();
    const tree::ElementNode& n = tree.element(at);
    const std::uint8_t focusable = n.interaction() ? n.interaction()->focusable : kNotGiven;
    // A press listener alone does not count here. Such content already gives way to its holder in
    // focus_goes_to_slot_holder, and counting it here too could make each defer to the other.
    if (focusable == 1 || (n.input() && focusable != 0)) return true;
    children_of(at, slotted);
  }
  return false;
}

bool dispatch_element_event(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event) {
  // Runs ahead of the press watch, so span state also follows events that are then swallowed.
  update_span_state(core, event);
  if (press_watch(core, event)) return true;
  if (event.kind == EventKind::Touch) {
    if (const auto* touch = std::get_if<records::TouchPayload>(&event.payload); touch && touch->record) {
      // The platform addresses a touch to the innermost node that takes
      // touches, else to the window: either way it may drive a pointer
      // gesture.
      events::route_pointer_gesture(core, *touch->record);
      // Touches addressed to the window end here and reach neither platform routing nor the
      // component handlers.
      if (event.target == records::kRootNode) {
        window_touches(host, core, event.payload, *touch->record);
        return false;
      }
    }
  }
  if (records::to_byte(event.kind) < kHoverKindLimit && core.overlay_event_steps && is_hover_event(event.kind)) {
    core.overlay_event_steps->pointer_event(core, event);
  }
  if (route_platform(host, core, event)) return true;
  const components::ComponentState& components = core.components;
  // An onTextLayout reaches the component handlers in its own delivery,
  // with its text layout in the thread's slot (dispatch_context.h).
  if (event.kind == EventKind::TextLayout || (components.instances.empty() && components.slot_target_hosts.empty())) {
    if (event.kind != EventKind::ViewableItemsChange) return false;
  }
  reactive::RuntimeScope scope(*core.reactive_runtime);
  // Must come before the lookups below, which should see the instances as they stand after the
  // flush. An instance's own handlers go ahead of the list range report.
  state::flush_queued_instances(core);
  if (components.instances.contains(event.target)) return instance_handlers(core, event);
  if (event.kind == EventKind::ViewableItemsChange && services::report_list_range(core, event.target, event.payload)) {
    return true;
  }
  return host_handlers(core, event);
}

}  // namespace qel_core::events
