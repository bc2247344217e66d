/*
 * Lays a slot's props and event listeners over a target element and takes them off again when the
 * target changes. `update_slot` chooses the target, releases the old one, captures what the new
 * one shows on its own, then sends the merged props and the missing listeners as commands.
 * `release_target` works from the same record, so it has to run while the record still describes
 * the old target. `forget_target` and `remove_slot` end the binding when the target or the slot
 * goes away. The functions share `slot_records`, keyed by slot id, and `slot_target_slots`, keyed
 * by target id, where a slot that targets itself gets no entry.
 */
#include "qel_core/components/props/slots.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/tree/relations.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline props {

namespace {

using messages::PropKind;

// Marks an interaction byte as not set, which differs from an explicit 0: the capture then skips
// `focusable` and reads `flag_e` as 0.
constexpr uint8_t kUnsetFocusable = 2;
constexpr uint8_t kLastEventKind = 127;

// The one element child of a live slot that may become its target, or none.
std::optional<NodeId> candidate_child(const ComponentState& state, NodeId slot) {
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(slot);
  if (!key) return std::nullopt;
  const tree::ElementTree& tree = d.tree();
  const tree::ElementNode& element = tree.element(*key);
  // A slot that is itself a list keeps its props, even with a single child.
  if (element.node_kind == tree::NodeKind::List) return std::nullopt;
  std::optional<uint32_t> only;
  for (uint32_t child : element.children) {
    // Counts a child only if the tree holds it and its parent link points back here, so a stale id
    // neither becomes the target nor makes a real only child look like one of two.
    if (!tree.contains(child) || tree.element(child).parent != *key) continue;
    if (only) return std::nullopt;
    only = child;
  }
  if (!only) return std::nullopt;
  const tree::ElementNode& child = tree.element(*only);
  if (child.node_kind == tree::NodeKind::TextNode) return std::nullopt;
  const NodeId id = child.id;
  // Only an element from outside the component's view can be a target.
  if (state.slotted_children.contains(id) || state.owner_hosts.contains(id)) return std::nullopt;
  // A child recorded as the filling of one of the state's places is turned down too.
  for (const auto& [place, record] : state.places) {
    if (record.filling == id) return std::nullopt;
  }
  return id;
}

// The result need not be a child of the slot: a child whose instance is shown by another component
// is replaced by the element at the end of those links.
NodeId choose_target(const ComponentState& state, NodeId slot) {
  std::optional<NodeId> child = candidate_child(state, slot);
  return child ? follow_shown_by_links(state, *child) : slot;
}

// One listening command for each kind in `kinds` and not in `except`, in
// ascending order.
void send_listening(ComponentState& state, NodeId node, const EventSet& kinds, const EventSet& except, bool on) {
  for (uint32_t kind = 0; kind <= kLastEventKind; ++kind) {
    const auto k = static_cast<uint8_t>(kind);
    // With kinds 7 and 9 and `except` holding 7, only 9 is sent. Kind 7 is the application's and
    // has to stay on whether the slot arrives or leaves.
    if (!kinds.has(k) || except.has(k)) continue;
    (void)state.send({messages::SetEventListening{node, k, on ? uint8_t{1} : uint8_t{0}}});
  }
}

// The owner's handlers and prop blocks kept under `from` move to `to`.
void move_owner_entries(ComponentInstance* owner, NodeId from, NodeId to) {
  if (owner == nullptr || from == to) return;
  if (auto old = owner->handler_table.find(from); old != owner->handler_table.end()) {
    auto handlers = std::move(old->second);
    owner->handler_table.erase(old);
    // The old list is moved out and erased before this lookup, because `operator[]` may insert and
    // so invalidate `old`. Handlers already under `to` stay in front of the moved ones.
    auto& list = owner->handler_table[to];
    for (auto& entry : handlers) list.push_back(std::move(entry));
  }
  for (auto& [node, block] : owner->node_prop_blocks) {
    if (node == from) node = to;
  }
}

bool is_live(const ComponentState& state, NodeId node) { return state.dispatcher().is_live(node); }

// The accessibility value as the record's numbers keep it: the minimum,
// maximum and current value with the mask of those set, the variant word
// and the value text.
void props_capture_value(PropExtras& extras, uint8_t variant, const messages::AccessibilityValue& value) {
  NumberRecord numbers;
  numbers.fourth = variant;
  // A minimum and a current value without a maximum set bits 1 and 4, a mask of 5, which tells a
  // missing maximum from one that is 0.
  if (value.min) numbers.first = *value.min, numbers.second |= 1;
  if (value.max) numbers.third = *value.max, numbers.second |= 2;
  if (value.now) numbers.fifth = *value.now, numbers.second |= 4;
  if (value.text) numbers.shared = reactive::make_value<messages::SharedText>(*value.text);
  extras.numbers = std::move(numbers);
}

}  // namespace

bool in_inline_slot(const ComponentState& state, std::uint32_t key) {
  const tree::ElementTree& tree = state.dispatcher().tree();
  const tree::ElementNode& node = tree.element(key);
  // `kNoNode` is not a usable key, so each parent link is tested before it is followed.
  if (node.parent == layout::kNoNode || state.slot_records.empty()) return false;
  const tree::ElementNode& slot = tree.element(node.parent);
  if (!state.slot_records.contains(slot.id) || slot.parent == layout::kNoNode) return false;
  return tree.element(slot.parent).inline_text;
}

NodeId follow_shown_by_links(const ComponentState& state, NodeId node) {
  if (state.instances.empty()) return node;
  // A chain never revisits a node; the bound keeps a broken one finite.
  for (size_t steps = 0; steps <= state.instances.size(); ++steps) {
    auto it = state.instances.find(node);
    if (it == state.instances.end() || !it->second->root_component) return node;
    node = *it->second->root_component;
  }
  return node;
}

// Reads the element as it is now, so it has to run before the slot's props are applied to it;
// afterwards the slot's values would pass for the element's own. A dead node gives the empty
// record.
ElementProps capture_own_props(const ComponentState& state, NodeId node) {
  ElementProps props;
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(node);
  if (!key) return props;
  const tree::ElementNode& element = d.tree().element(*key);
  PropExtras extras;
  props.a = (element.class_state.state_flags & tree::kStateDisabled) != 0 ? 1 : 0;
  if (const tree::NodeInteraction* interaction = element.interaction()) {
    props.f = interaction->flag_e == kUnsetFocusable ? uint8_t{0} : interaction->flag_e;
    if (interaction->focusable != kUnsetFocusable) {
      messages::PropValue focusable;
      focusable.kind = messages::to_byte(PropKind::Focusable);
      focusable.payload = interaction->focusable != 0;
      // An unset `focusable` adds no entry, which keeps it apart from an explicit false. Braces
      // evaluate left to right, so the key is taken before the value is given up.
      props.entries.push_back({PropKey::of(focusable), std::move(focusable)});
    }
  }
  if (const tree::AccessibilityRecord* a11y = element.accessibility()) {
    props.first_text = StrRef::from_shared(a11y->label);
    extras.first_text = StrRef::from_shared(a11y->hint);
    extras.second_text = StrRef::from_shared(a11y->description);
    props.g = a11y->role;
    const messages::AccessibilityState& st = a11y->state;
    props.b = st.disabled;
    props.c = {st.selected, st.busy, st.has_popup, st.invalid};
    props.d = st.expanded;
    props.e = {st.checked, st.pressed, st.current};
    extras.tri_state = a11y->byte_a;
    if (a11y->value_kind != tree::kNoAccessibilityValue && a11y->value) {
      props_capture_value(extras, a11y->value_kind, *a11y->value);
    }
  }
  // A described-by reference keeps the element's own description beside it.
  if (const tree::RelationEntry* relation = d.relations().get(*key); relation && !relation->described_by.empty()) {
    // Overwrites the description read from the accessibility record, so it has to follow that
    // block.
    extras.second_text = StrRef::from_shared(relation->description);
  }
  extras.bits = element.class_state.interaction_flags;
  if (element.class_state.record && element.class_state.record->group_name) {
    extras.view_input_a = StrRef::copy_of(*element.class_state.record->group_name);
  }
  extras.view_input_b = tree::node_extra_or_default(element).data_flags;
  // Extras are allocated only when something in them differs from the default, so an element
  // without props of its own equals a fresh `ElementProps`.
  if (!extras_is_default(extras)) props.extras = std::make_unique<PropExtras>(std::move(extras));
  return props;
}

void release_target(ComponentState& state, NodeId slot) {
  auto it = state.slot_records.find(slot);
  if (it == state.slot_records.end()) return;
  SlotRecord& record = it->second;
  const NodeId target = record.target;
  // Everything needed below is copied out first, so the commands do not depend on the record or on
  // `it`.
  const ElementProps own = clone_props(record.base);
  // This is what the target shows now. It is passed as the old side and `own` as the new one, the
  // reverse of `update_slot`, so the difference undoes the slot's props.
  const ElementProps merged = resolve_element_props(record.base, record.applied);
  const EventSet component = record.listened;
  const EventSet application = record.other;
  // The table entry goes even when the target is dead; only the commands are skipped then.
  if (target != slot) state.slot_target_slots.erase(target);
  if (!is_live(state, target)) return;
  (void)components::apply_binding(state, target, own, merged, nullptr);
  send_listening(state, target, component, application, false);
}

void update_slot(ComponentState& state, NodeId slot, ComponentInstance* owner) {
  const commands::Dispatcher& d = state.dispatcher();
  if (state.slot_records.empty()) return;
  auto it = state.slot_records.find(slot);
  if (it == state.slot_records.end()) return;
  const NodeId target = choose_target(state, slot);
  // An unchanged target ends the call here, so a change to `applied` alone is not sent by this
  // function.
  if (target == it->second.target) return;
  const NodeId old_target = it->second.target;
  const NodeId owner_host = it->second.owner_host;
  // Has to come before the record is overwritten, since the release reads the old target, base and
  // listeners from it.
  release_target(state, slot);
  if (target != slot) state.slot_target_slots.insert_or_assign(target, slot);
  ElementProps own;
  EventSet application;
  if (target != slot && is_live(state, target)) {
    own = capture_own_props(state, target);
    // Read before the slot adds its own kinds, so it holds just what was on already. It becomes
    // the set left alone both now and at the release.
    const tree::ListenerSet listening = d.listeners(target);
    application.words[0] = listening.words[0];
    application.words[1] = listening.words[1];
  }
  // Looked up again because the release has sent commands since the first lookup.
  it = state.slot_records.find(slot);
  if (it == state.slot_records.end()) qel_util::invariant_stop(kSlotTargetMessage);
  SlotRecord& record = it->second;
  record.target = target;
  record.base = std::move(own);
  record.other = application;
  const ElementProps merged = resolve_element_props(record.base, record.applied);
  const ElementProps before = clone_props(record.base);
  const EventSet component = record.listened;
  (void)components::apply_binding(state, target, merged, before, nullptr);
  send_listening(state, target, component, application, true);
  if (owner == nullptr) owner = state.find(owner_host);
  move_owner_entries(owner, old_target, target);
}

void forget_target(ComponentState& state, NodeId target) {
  auto entry = state.slot_target_slots.find(target);
  if (entry == state.slot_target_slots.end()) return;
  const NodeId slot = entry->second;
  state.slot_target_slots.erase(entry);
  auto it = state.slot_records.find(slot);
  if (it == state.slot_records.end()) return;
  SlotRecord& record = it->second;
  // The record names the slot again before any command goes out.
  record.target = slot;
  record.base = ElementProps{};
  record.other = EventSet{};
  // The slot element is treated as showing nothing yet: the old side is empty, and the empty
  // exception set turns on all the component's kinds.
  const ElementProps shown = clone_props(record.applied);
  const EventSet component = record.listened;
  const NodeId owner_host = record.owner_host;
  (void)components::apply_binding(state, slot, shown, ElementProps{}, nullptr);
  send_listening(state, slot, component, EventSet{}, true);
  move_owner_entries(state.find(owner_host), target, slot);
}

void remove_slot(ComponentState& state, NodeId slot) {
  if (!state.slot_records.contains(slot)) return;
  release_target(state, slot);
  auto it = state.slot_records.find(slot);
  if (it == state.slot_records.end()) return;
  // Moved out because the owner host and target ids are still needed after the erase.
  SlotRecord record = std::move(it->second);
  state.slot_records.erase(it);
  if (ComponentInstance* owner = state.find(record.owner_host)) {
    owner->handler_table.erase(record.target);
    std::erase_if(owner->node_prop_blocks, [&](const auto& e) { return e.first == record.target; });
  }
}

}  // namespace qel_core::components::props
