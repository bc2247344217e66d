/*
 * Takes the window's touch events one at a time, passes them to component handlers and decides
 * which component is the responder. route_touch stores a candidate list for a finger when it
 * starts and feeds that finger's later events to the list. claim and negotiate then choose a
 * winner and hand it to grant_responder, while clear_responder undoes what a grant set up. What
 * must last between events sits in core.touch_routing. Handlers can change that state while they
 * run, so lists and candidates are copied or looked up again around the calls.
 */
#include "qel_core/events/touch_routing.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "qel_core/events/instance_handlers.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/services/calls.h"
#include "qel_core/tree/press_states.h"
#include "qel_util/panic.h"

namespace qel_core::events {

namespace {

using components::ResponderCall;
using records::NodeId;
using state::ResponderCandidate;

constexpr std::string_view kBlockSlotMessage = "a gesture block slot above 1";
constexpr std::uint8_t kTouchKind = records::to_byte(records::EventKind::Touch);

// On End and Cancel the changed points are the fingers that just left, so they no longer count; in
// the other phases each listed point does. An End with two points, one of them changed, has one
// active touch.
bool active_touch(const input::TouchEvent& touch, const input::TouchPoint& point) {
  const bool ending = touch.detail.phase == input::Phase::End || touch.detail.phase == input::Phase::Cancel;
  return !ending || point.changed == 0;
}

std::size_t active_count(const input::TouchEvent& touch) {
  return static_cast<std::size_t>(
      std::count_if(touch.points.begin(), touch.points.end(), [&](const auto& p) { return active_touch(touch, p); }));
}

components::GestureEvent gesture_event(const state::CoreState& core, const input::TouchEvent& touch) {
  return {core.touch_routing.gesture, touch.timestamp, touch.value, touch.flags, 0};
}

// Looks the record up through forwarding, so the host may be an instance that has handed over to
// another. The pointer is borrowed from the instance's map: take a ResponderRecordRef before
// running a handler, which could remove the entry.
components::ResponderRecord* responder_record(state::CoreState& core, NodeId host, NodeId node) {
  components::ComponentInstance* instance = core.components.find(follow_forwarding(core, host));
  if (!instance) return nullptr;
  auto found = instance->responders.find(node);
  return found == instance->responders.end() ? nullptr : found->second.get();
}

bool has_touch_handler(state::CoreState& core, NodeId host, NodeId node) {
  const components::ComponentInstance* instance = core.components.find(host);
  if (!instance) return false;
  const auto list = instance->handler_table.find(node);
  if (list == instance->handler_table.end()) return false;
  return std::any_of(list->second.begin(), list->second.end(),
                     [](const components::HandlerEntry& e) { return e.event_kind == kTouchKind && e.handler; });
}

// Keeps the order of the path, with a node's own host before the one it is slotted into. A node
// can appear twice under different hosts, so a candidate is identified by the pair and not by the
// node alone.
std::vector<ResponderCandidate> candidates_of(state::CoreState& core, const std::vector<NodeId>& path) {
  std::vector<ResponderCandidate> out;
  for (NodeId node : path) {
    const auto [first, second] = resolve_hosts(core, node);
    for (const std::optional<NodeId>& host : {first, second}) {
      if (!host) continue;
      if (has_touch_handler(core, *host, node) || responder_record(core, *host, node)) out.push_back({node, *host});
    }
  }
  return out;
}

// Calls a handler in its owner's scope, skipped when the owner is gone;
// the core's queued tasks run after it.
bool call_gesture_handler(state::CoreState& core, const components::ResponderHandler& slot,
                          components::GestureEvent& event) {
  if (!slot.handler) return false;
  bool result = false;
  {
    // The scope closes before the queued core tasks run below, so those tasks do not run inside
    // the handler's runtime scope. A handler without an owner is called directly, with no owner
    // entered.
    const reactive::RuntimeScope scope(*core.reactive_runtime);
    if (!slot.owner.present()) {
      result = slot.handler->call(event);
    } else if (reactive::is_live_handle(slot.owner)) {
      const reactive::EnterOwnerGuard guard = reactive::enter_owner(slot.owner);
      result = slot.handler->call(event);
      reactive::restore_owner(guard);
    } else {
      return false;
    }
  }
  services::run_queued_core_tasks(core);
  return result;
}

void call_responder(state::CoreState& core, const ResponderCandidate& who, ResponderCall which,
                    const input::TouchEvent& touch) {
  components::ResponderRecord* record = responder_record(core, who.host, who.node);
  if (!record) return;
  // The record stays while its handler runs, whatever the handler changes.
  const components::ResponderRecordRef held(record);
  components::GestureEvent event = gesture_event(core, touch);
  (void)call_gesture_handler(core, held->call(which), event);
}

// The answer of one should-set question: none for no, else the block flag
// a yes grants with.
std::optional<bool> ask_should_set(state::CoreState& core, const ResponderCandidate& who, std::uint8_t question,
                                   bool capture, const input::TouchEvent& touch) {
  components::ResponderRecord* found = responder_record(core, who.host, who.node);
  if (!found) return std::nullopt;
  const components::ResponderRecordRef record(found);
  // One claim entry turns the whole record into a claim-only one: it then gives no answer to the
  // phase questions, even if it also has entries for them.
  const bool claims_only = std::any_of(record->should_set.begin(), record->should_set.end(),
                                       [](const auto& e) { return e.question == components::kAskOnClaim; });
  if (claims_only && question != components::kAskOnClaim) return std::nullopt;
  for (std::size_t i = 0; i < record->should_set.size(); ++i) {
    // The entry is copied and the size is read again on each pass, because a handler may change
    // the list while it is being asked.
    const components::ShouldSetEntry entry = record->should_set[i];
    if (entry.question != question) continue;
    if (question != components::kAskOnClaim && entry.capture != capture) continue;
    // An entry without a handler is a constant yes.
    if (!entry.handler.handler) return entry.block;
    if (!resolve_handler_instance(core, who.host)) continue;
    components::GestureEvent event = gesture_event(core, touch);
    const bool returned = call_gesture_handler(core, entry.handler, event);
    // A handler can say yes by its return value or by setting the event's answer. The first yes
    // ends the search; a no moves on to the next matching entry.
    if (returned || event.answer != 0) return entry.block;
  }
  return std::nullopt;
}

// Moves the responder's pressed look: off the node that had it (unless the
// pointer holds that node pressed), onto `node` when `active`.
void set_responder_pressed(state::CoreState& core, bool active, NodeId node) {
  tree::ElementTree& tree = core.tree();
  std::optional<NodeId>& pressed = core.touch_routing.responder_pressed;
  if (pressed) {
    // The node is looked up by id again, since it may have left the tree after it was marked.
    if (const std::optional<std::uint32_t> key = tree.find(*pressed)) tree::set_pressed_state(tree, *key, false);
  }
  pressed.reset();
  if (!active) return;
  if (const std::optional<std::uint32_t> key = tree.find(node)) tree::set_pressed_state(tree, *key, true);
  pressed = node;
}

// The responder is reset first, then its look and block slot, so callers that still have to notify
// it need their own copy. The node 0 passed here is not used, because both calls switch their
// state off.
void clear_responder(state::CoreState& core) {
  core.touch_routing.responder.reset();
  set_responder_pressed(core, false, 0);
  set_native_block(core, 1, false, 0);
}

// Hands the gesture to `who`, or tells it Reject and changes nothing else when the current holder
// keeps the responder. Otherwise the old holder hears Terminate before the new one hears Grant.
void grant_responder(state::CoreState& core, const ResponderCandidate& who, bool block,
                     const input::TouchEvent& touch) {
  state::TouchRouting& routing = core.touch_routing;
  if (const std::optional<ResponderCandidate> current = routing.responder) {
    const components::ResponderRecord* holder = responder_record(core, current->host, current->node);
    if (holder && holder->keeps_responder) {
      call_responder(core, who, ResponderCall::Reject, touch);
      return;
    }
    call_responder(core, *current, ResponderCall::Terminate, touch);
  }
  // The new responder is stored before Grant runs, so a handler that reads the routing state sees
  // itself in place. The gesture restarts here too, which lets Grant see movement measured from
  // this event and not from an earlier holder's start.
  routing.responder = who;
  track_gesture(routing.gesture, touch, true);
  set_responder_pressed(core, true, who.node);
  call_responder(core, who, ResponderCall::Grant, touch);
  // Written even when `block` is false, so that a block left by the previous responder does not
  // outlive it.
  set_native_block(core, 1, block, block ? who.node : 0);
}

bool is_ancestor_or_self(const state::CoreState& core, NodeId ancestor, NodeId node) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  // A node that has left the tree has no parents to walk, so it can match nothing but itself.
  if (!key) return ancestor == node;
  for (std::uint32_t at = *key; at != layout::kNoNode; at = tree.element(at).parent) {
    if (tree.element(at).id == ancestor) return true;
  }
  return false;
}

// Asks the touched node alone, not its ancestors, first under its own host and then under the one
// it is slotted into. Reaching a pair that is already the responder ends the claim without a
// second grant.
void claim(state::CoreState& core, const input::TouchEvent& touch) {
  const NodeId target = touch.value;
  const auto [first, second] = resolve_hosts(core, target);
  for (const std::optional<NodeId>& host : {first, second}) {
    if (!host) continue;
    const ResponderCandidate who{target, *host};
    if (core.touch_routing.responder == who) return;
    if (const std::optional<bool> answer = ask_should_set(core, who, components::kAskOnClaim, false, touch)) {
      grant_responder(core, who, *answer, touch);
      return;
    }
  }
}

// While a responder exists, a candidate below it cannot take over. The search starts at the first
// candidate that is the responder's node or an ancestor of it, and one past it when it is the
// responder itself. With candidates A, B, C from the target up and B as responder, start is 2 and
// C alone is asked. Without a match start stays 0 and the whole list is asked.
void negotiate(state::CoreState& core, const std::vector<ResponderCandidate>& candidates,
               const input::TouchEvent& touch) {
  std::size_t start = 0;
  if (const std::optional<ResponderCandidate> current = core.touch_routing.responder) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!is_ancestor_or_self(core, candidates[i].node, current->node)) continue;
      start = candidates[i] == *current ? i + 1 : i;
      break;
    }
  }
  if (start >= candidates.size()) return;
  const auto question = static_cast<std::uint8_t>(touch.detail.phase);
  std::optional<std::pair<ResponderCandidate, bool>> chosen;
  // The decrement sits in the condition so that the unsigned index can reach 0 without wrapping.
  // With three candidates and start 0 it visits 2, 1, 0, the root end first; the bubble pass below
  // goes 0, 1, 2.
  for (std::size_t i = candidates.size(); i-- > start && !chosen;) {
    if (auto answer = ask_should_set(core, candidates[i], question, true, touch)) chosen.emplace(candidates[i], *answer);
  }
  for (std::size_t i = start; i < candidates.size() && !chosen; ++i) {
    if (auto answer = ask_should_set(core, candidates[i], question, false, touch)) chosen.emplace(candidates[i], *answer);
  }
  // The responder can be among those asked, when its node is listed under another host first, and
  // a handler may have changed it meanwhile. Comparing here avoids terminating and granting the
  // same pair again.
  if (chosen && core.touch_routing.responder != chosen->first) grant_responder(core, chosen->first, chosen->second, touch);
}

// Fingers that are still down are not marked as changed and keep their candidates.
void forget_ended(state::CoreState& core, const input::TouchEvent& touch) {
  if (touch.detail.phase != input::Phase::End && touch.detail.phase != input::Phase::Cancel) return;
  for (const input::TouchPoint& point : touch.points) {
    if (point.changed != 0) core.touch_routing.touches.erase(point.identifier);
  }
}

}  // namespace

std::vector<NodeId> target_path(const state::CoreState& core, const input::TouchPoint& point) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(point.target);
  if (!key) return point.words;
  std::vector<NodeId> path;
  for (std::uint32_t at = *key; at != layout::kNoNode; at = tree.element(at).parent) path.push_back(tree.element(at).id);
  return path;
}

// A node without a host that is itself an instance counts as its own host. The second host is left
// out when it equals the first, so that candidates_of does not list one pair twice.
std::pair<std::optional<NodeId>, std::optional<NodeId>> resolve_hosts(const state::CoreState& core, NodeId node) {
  std::optional<NodeId> first = find_host(core, node);
  if (!first && core.components.instances.contains(node)) first = node;
  std::optional<NodeId> second;
  const auto& slotted = core.components.slot_target_hosts;
  if (auto found = slotted.find(node); found != slotted.end() && found->second != first) second = found->second;
  return {first, second};
}

void track_gesture(components::GestureState& gesture, const input::TouchEvent& touch, bool reset) {
  // At most ten fingers are tracked; the rest do not move the centroid.
  std::array<input::Touch, 10> active{};
  std::size_t count = 0;
  for (const input::TouchPoint& point : touch.points) {
    if (!active_touch(touch, point) || count == active.size()) continue;
    active[count++] = input::Touch{{point.page_x, point.page_y}, 0};
  }
  input::CentroidTracker& tracker = gesture.tracker;
  if (reset) {
    tracker = {};
    // The new reference becomes the start of the gesture, and the velocity is cleared so that
    // nothing from the previous gesture carries over.
    tracker.last_count = static_cast<std::uint32_t>(count) + 1;  // any other count: only the reference moves
    input::update_centroid(tracker, {std::span<const input::Touch>(active.data(), count), touch.timestamp, 0});
    tracker.velocity = {};
    gesture.start = tracker.centroid;
    return;
  }
  input::update_centroid(tracker, {std::span<const input::Touch>(active.data(), count), touch.timestamp, 0});
}

void set_native_block(state::CoreState& core, std::uint8_t slot, bool blocks, NodeId node) {
  if (slot > 1) qel_util::invariant_stop(kBlockSlotMessage);
  state::TouchRouting& routing = core.touch_routing;
  // The slot that blocked last wins and the other is the fallback. If slot 0 blocks node 4 and
  // slot 1 then blocks node 9, the result is 9; when slot 1 stops, it falls back to 4 and the
  // platform is told again. When slot 0 stops as well, the block is cleared.
  const auto effective = [&]() -> std::optional<NodeId> {
    const state::NativeBlockSlot& last = routing.block[routing.block_set_last];
    const state::NativeBlockSlot& other = routing.block[1 - routing.block_set_last];
    if (last.blocks) return last.node;
    if (other.blocks) return other.node;
    return std::nullopt;
  };
  const std::optional<NodeId> before = effective();
  routing.block[slot] = {blocks, node};
  if (blocks) routing.block_set_last = slot;
  const std::optional<NodeId> after = effective();
  using messages::ViewCommandKind;
  if (after && after != before) {
    core.dispatcher.view_commands().push_back({ViewCommandKind::SetJsResponder, *after, messages::ViewOperand{1}});
  } else if (!after && before) {
    core.dispatcher.view_commands().push_back(
        {ViewCommandKind::ClearJsResponder, records::kRootNode, messages::ViewOperand{1}});
  }
}

void route_touch(state::CoreState& core, const records::EventPayload& payload, const input::TouchEvent& touch) {
  state::TouchRouting& routing = core.touch_routing;
  const input::Phase phase = touch.detail.phase;
  if (phase == input::Phase::Start) {
    for (const input::TouchPoint& point : touch.points) {
      if (point.changed == 0) continue;
      std::vector<ResponderCandidate> candidates = candidates_of(core, target_path(core, point));
      // Identifiers can come back for a new finger, so an old list under this one is dropped even
      // when the new touch has no candidates.
      if (candidates.empty()) {
        routing.touches.erase(point.identifier);
      } else {
        routing.touches.insert_or_assign(point.identifier, std::move(candidates));
      }
    }
  }
  if (phase == input::Phase::Start || phase == input::Phase::Move) {
    // The gesture restarts with the first finger down; a further finger joins the running one.
    track_gesture(routing.gesture, touch, phase == input::Phase::Start && active_count(touch) == 1);
  }
  // The first changed point alone decides whose candidates hear the event and negotiate, though
  // the loop above registers each finger that starts.
  const auto changed = std::find_if(touch.points.begin(), touch.points.end(), [](const auto& p) { return p.changed; });
  if (changed == touch.points.end()) return;
  const auto listed = routing.touches.find(changed->identifier);
  if (listed == routing.touches.end()) {
    // Nobody is interested in this finger and no responder is waiting, so the ended touches are
    // dropped and the rest is skipped, the claim included.
    if (!routing.responder) return forget_ended(core, touch);
  } else {
    // Copied: handlers may change the table.
    const std::vector<ResponderCandidate> candidates = listed->second;
    for (const ResponderCandidate& who : candidates) {
      (void)dispatch_to_handlers(core, who.host, who.node, records::EventKind::Touch, payload);
    }
  }
  // The claim comes before the questions, so that negotiate already measures its start from a
  // responder the claim has just granted.
  if ((touch.flags & 1u) != 0) claim(core, touch);
  if (phase == input::Phase::Start || phase == input::Phase::Move) {
    // Looked up again because the handlers above may have removed or replaced the entry that
    // `listed` pointed to.
    if (const auto again = routing.touches.find(changed->identifier); again != routing.touches.end()) {
      const std::vector<ResponderCandidate> candidates = again->second;
      negotiate(core, candidates, touch);
    }
  }
  // Read after claim and negotiate, so a responder granted by this event hears Grant and then
  // Start or Move from the same event. The copy is also what Release is sent to once the state is
  // cleared.
  if (const std::optional<ResponderCandidate> current = routing.responder) {
    if (phase == input::Phase::Cancel) {
      call_responder(core, *current, ResponderCall::Terminate, touch);
      clear_responder(core);
    } else {
      track_gesture(routing.gesture, touch, false);
      const ResponderCall call = phase == input::Phase::Start  ? ResponderCall::Start
                                 : phase == input::Phase::Move ? ResponderCall::Move
                                                               : ResponderCall::End;
      call_responder(core, *current, call, touch);
      // Lifting one of two fingers sends End but keeps the responder, as one touch is still
      // active. With the last finger the state is cleared before Release, so that handler sees no
      // responder any more.
      if (phase == input::Phase::End && active_count(touch) == 0) {
        clear_responder(core);
        call_responder(core, *current, ResponderCall::Release, touch);
      }
    }
  }
  forget_ended(core, touch);
}

}  // namespace qel_core::events
