#include "qel_core/components/instances/host_elements.h"

#include "qel_core/components/instances/host_object.h"
#include "qel_core/components/instances/named_props.h"

#include <algorithm>
#include <utility>

#include "qel_core/messages/value_copy.h"
#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/props/component_props.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/instances/host_bookkeeping.h"
#include "qel_core/components/props/listening.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/row_walks.h"
#include "qel_core/components/props/slots.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

namespace {

using commands::HostOpOutcome;
using messages::PropKind;
namespace op = messages;
namespace prop = messages;

// Sub-kinds of the accessibility group that a slot keeps or that pass by a
// component's host: the label, the role, the state and the one-byte
// setting after the element references.
constexpr uint8_t kLabelSub = 4;
constexpr uint8_t kRoleSub = 7;
constexpr uint8_t kStateSub = 8;
constexpr uint8_t kByteSettingSub = 18;

bool is_kind(const prop::PropValue& value, PropKind kind) { return value.kind == messages::to_byte(kind); }

// The index of an application-node event in the filter's lists.
std::optional<size_t> app_event_index(uint8_t kind) {
  switch (kind) {
    case commands::kBackPressEvent: return 0;
    case commands::kKeyCommandEvent: return 1;
    case commands::kBackProgressEvent: return 2;
    default: return std::nullopt;
  }
}

// The number of live element children of a node.
size_t element_children(const ComponentState& state, NodeId node) {
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(node);
  if (!key) return 0;
  const tree::ElementTree& tree = d.tree();
  size_t n = 0;
  for (uint32_t child : tree.element(*key).children) {
    if (tree.contains(child) && tree.element(child).parent == *key) ++n;
  }
  return n;
}

// --- Slot targets -----------------------------------------------------------

// What a slot keeps of the application's prop on its target: the
// accessibility label and role, `focusable`, `testID` and `tooltip`.
bool store_in_slot(ElementProps& own, const prop::PropValue& value) {
  if (is_kind(value, PropKind::AccessibilityGroup)) {
    if (value.sub_kind == kLabelSub) {
      const auto* text = std::get_if<prop::SharedText>(&value.payload);
      own.first_text = text ? StrRef::from_shared(*text) : StrRef{};
      return true;
    }
    if (value.sub_kind == kRoleSub) {
      const auto* byte = std::get_if<int64_t>(&value.payload);
      own.g = byte ? static_cast<uint8_t>(*byte) : 0;
      return true;
    }
    return false;
  }
  if (!is_kind(value, PropKind::Focusable) && !is_kind(value, PropKind::TestId) && !is_kind(value, PropKind::Tooltip)) {
    return false;
  }
  const PropKey key = PropKey::of(value);
  auto at = std::find_if(own.entries.begin(), own.entries.end(), [&](const PropEntry& e) { return key_eq(e.key, key); });
  if (std::holds_alternative<std::monostate>(value.payload)) {
    if (at != own.entries.end()) own.entries.erase(at);
  } else if (at != own.entries.end()) {
    at->value = messages::clone_prop_value(value);
  } else {
    own.entries.push_back({key, messages::clone_prop_value(value)});
  }
  return true;
}

std::optional<HostOpOutcome> slot_target_step(ComponentState& state, op::OpRecord& command) {
  if (state.slot_target_slots.empty()) return std::nullopt;
  NodeId node = 0;
  if (const auto* p = command.get_if<op::SetNativeProp>()) {
    node = p->node;
  } else if (const auto* l = command.get_if<op::SetEventListening>()) {
    node = l->node;
  } else if (const auto* r = command.get_if<op::ReleaseNodeRecord>()) {
    node = r->node;
  } else {
    return std::nullopt;
  }
  auto target = state.slot_target_slots.find(node);
  if (target == state.slot_target_slots.end() || state.is_host(node)) return std::nullopt;
  if (command.get_if<op::ReleaseNodeRecord>()) {
    forget_target(state, node);
    return HostOpOutcome::pass();
  }
  auto record = state.slot_records.find(target->second);
  if (record == state.slot_records.end()) return HostOpOutcome::handled();
  SlotRecord& slot = record->second;
  if (auto* listen = std::get_if<op::SetEventListening>(&command.payload)) {
    slot.other.set(listen->event, listen->listening != 0);
    const bool on = listen->listening != 0 || slot.listened.has(listen->event);
    return HostOpOutcome::apply({op::SetEventListening{node, listen->event, on ? uint8_t{1} : uint8_t{0}}});
  }
  auto& set = *command.get_if<op::SetNativeProp>();
  const ElementProps before = resolve_element_props(slot.base, slot.applied);
  if (!store_in_slot(slot.base, set.value)) return HostOpOutcome::pass();
  const ElementProps after = resolve_element_props(slot.base, slot.applied);
  (void)components::apply_binding(state, node, after, before, nullptr);
  return HostOpOutcome::handled();
}

// --- Host elements: style, props, listening ----------------------------------

HostOpOutcome host_style(ComponentState& state, ComponentInstance& instance, op::SetStyle& command) {
  StyleKey key{std::move(instance.style_key.names), {}, nullptr};
  if (!command.declarations.empty()) {
    key.declarations = std::make_shared<const style::StyleEntries>(std::move(command.declarations));
  }
  instance.style_key = style_cache::intern_key(state.style_cache, std::move(key));
  const NodeId shower = follow_shown_by_links(state, command.node);
  // The showing instance's description of its host (what its root row
  // applied when the root is the host's own element), then its outer
  // declarations.
  struct Description {
    AttributeList base;
    SharedDeclarations outer;
  };
  std::optional<Description> description = with_host_taken(state, shower, [&](ComponentInstance& showing) {
    Description d;
    if (showing.root_row && showing.root_row->state && showing.root_row->node == shower) {
      d.base = showing.root_row->state->props.attributes;
    }
    d.outer = showing.style_key.declarations;
    return d;
  });
  if (!description) qel_util::invariant_stop(kShowingHostMessage);
  const style::StyleEntries* outer = description->outer.get();
  return HostOpOutcome::apply(attributes_command(state.style_cache, command.node, description->base, {}, outer));
}

// A prop kind the instance keeps as the application's: accessibility
// (but its role, state and one-byte setting), with the element references
// (active descendant, controls, described by) that the element showing
// the host takes over; `testID`, `tooltip` and `focusable`.
bool kept_by_instance(const prop::PropValue& value) {
  if (is_kind(value, PropKind::AccessibilityGroup)) {
    return value.sub_kind != kRoleSub && value.sub_kind != kStateSub && value.sub_kind != kByteSettingSub;
  }
  return is_kind(value, PropKind::TestId) || is_kind(value, PropKind::Tooltip) || is_kind(value, PropKind::Focusable);
}

HostOpOutcome keep_app_prop(ComponentState& state, NodeId node, ComponentInstance& instance, prop::PropValue value) {
  const PropKey key = PropKey::of(value);
  auto same = [&](const prop::PropValue& kept) { return key_eq(PropKey::of(kept), key); };
  bool mark = false;
  if (std::holds_alternative<std::monostate>(value.payload)) {
    // The cleared value: nothing of that kind is kept any more.
    mark = std::erase_if(instance.app_props, same) != 0;
  } else {
    auto at = std::find_if(instance.app_props.begin(), instance.app_props.end(), same);
    if (at != instance.app_props.end() && messages::prop_values_equal(*at, value)) return HostOpOutcome::handled();
    if (at != instance.app_props.end()) {
      *at = std::move(value);
    } else {
      instance.app_props.push_back(std::move(value));
    }
    mark = true;
  }
  if (mark && instance.root_row) {
    instance.props_changed = true;
    state.queue_instance(node);
  }
  return HostOpOutcome::handled();
}

// The outer class text: the class string, then for each class-list entry
// one space and the entry; none when it is blank.
prop::SharedText outer_class_text(const ComponentInstance& instance) {
  std::string text = instance.app_class ? *instance.app_class : std::string();
  for (const std::string& entry : instance.style_key.names) {
    text += ' ';
    text += entry;
  }
  if (text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return nullptr;
  return std::make_shared<const std::string>(std::move(text));
}

// Whether the element's class text already is `text` (none: the empty
// text).
bool shows_class_text(const ComponentState& state, NodeId node, const prop::SharedText& text) {
  const commands::Dispatcher& d = state.dispatcher();
  const std::optional<uint32_t> key = d.key_of(node);
  if (!key) return false;
  const tree::classes::NodeClasses* record = d.tree().element(*key).class_state.record.get();
  const std::string_view wanted = text ? std::string_view(*text) : std::string_view();
  return record ? record->class_text == wanted : wanted.empty();
}

// Gives the host element the class list its application gave the
// component: the class string and the class list as one outer class text.
// An element that already shows that text gets no command.
HostOpOutcome apply_class_list(ComponentState& state, NodeId node, const ComponentInstance& instance) {
  prop::SharedText text = outer_class_text(instance);
  if (shows_class_text(state, node, text)) return HostOpOutcome::handled();
  prop::PropValue outer;
  outer.kind = messages::to_byte(PropKind::Class);
  if (text) outer.payload = std::move(text);
  return HostOpOutcome::apply({op::SetNativeProp(node, std::move(outer))});
}

HostOpOutcome host_class(ComponentState& state, NodeId node, ComponentInstance& instance, prop::PropValue& value) {
  if (is_kind(value, PropKind::Class)) {
    const auto* text = std::get_if<prop::SharedText>(&value.payload);
    instance.app_class = text ? *text : nullptr;
  } else {
    std::vector<std::string> names;
    if (const auto* list = std::get_if<std::shared_ptr<const void>>(&value.payload); list && *list) {
      for (const auto& item : *static_cast<const messages::TextList*>(list->get())) {
        if (item) names.push_back(*item);
      }
    }
    // An unchanged list keeps the key interned for it.
    if (names != instance.style_key.names) {
      StyleKey key{std::move(names), {}, std::move(instance.style_key.declarations)};
      instance.style_key = style_cache::intern_key(state.style_cache, std::move(key));
    }
  }
  return apply_class_list(state, node, instance);
}

// A named prop of a host whose object takes named props goes to the object;
// a refused value is warned under the component's type name.
std::optional<HostOpOutcome> named_prop(ComponentState& state, NodeId node, ComponentInstance& instance,
                                        const prop::PropValue& value) {
  if (!is_kind(value, PropKind::NativeComponentProp) || !value.name) return std::nullopt;
  auto* box = std::get_if<ComponentObjectBox>(&instance.object);
  auto* target = box ? dynamic_cast<NamedPropTarget*>(box->object.get()) : nullptr;
  if (target == nullptr) return std::nullopt;
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload);
  const auto* json = shared && *shared ? static_cast<const qel_util::JsonValue*>(shared->get()) : nullptr;
  const std::expected<bool, std::string> changed = target->set_named_prop(*value.name, json);
  if (!changed) {
    const std::string_view name =
        instance.descriptor ? std::string_view(instance.descriptor->type_name) : kUnnamedComponent;
    QEL_WARN(props::kLogTarget, kPropErrorFormat, name, changed.error());
  } else if (*changed) {
    state.queue_instance(node);
  }
  return HostOpOutcome::handled();
}

HostOpOutcome set_prop(ComponentState& state, op::OpRecord& command) {
  auto& set = *command.get_if<op::SetNativeProp>();
  if (set.node == records::kRootNode && is_kind(set.value, PropKind::Keymap)) {
    // The effective keymap is the script's: no component registers key
    // commands of its own.
    state.keymap = messages::clone_prop_value(set.value);
    return HostOpOutcome::pass();
  }
  if (state.instances.empty()) return HostOpOutcome::pass();
  ComponentInstance* instance = state.find(set.node);
  if (instance == nullptr) return HostOpOutcome::pass();
  const bool component = std::holds_alternative<ComponentObjectBox>(instance->object) ||
                         std::holds_alternative<NoObject>(instance->object);
  if (std::optional<HostOpOutcome> taken = named_prop(state, set.node, *instance, set.value)) return *taken;
  if (component && kept_by_instance(set.value)) return keep_app_prop(state, set.node, *instance, std::move(set.value));
  if (is_kind(set.value, PropKind::Class) || is_kind(set.value, PropKind::ClassList)) {
    return host_class(state, set.node, *instance, set.value);
  }
  return HostOpOutcome::pass();
}

HostOpOutcome set_listening(ComponentState& state, op::OpRecord& command) {
  auto& listen = std::get<op::SetEventListening>(command.payload);
  if (listen.node == records::kRootNode) {
    if (std::optional<size_t> at = app_event_index(listen.event)) {
      state.app_script_listens[*at] = listen.listening != 0;
      const bool on = listen.listening != 0 || !state.app_event_listeners[*at].empty() ||
                      (listen.event == commands::kBackPressEvent && state.overlays_want_back_press);
      listen.listening = on ? 1 : 0;
      return HostOpOutcome::pass();
    }
  }
  if (state.instances.empty()) return HostOpOutcome::pass();
  ComponentInstance* instance = state.find(listen.node);
  if (instance == nullptr) return HostOpOutcome::pass();
  if (listen.event == commands::kNativeEvent) return HostOpOutcome::handled();
  instance->listened_events.set(listen.event, listen.listening != 0);
  // The element listens while the script or a component instance does.
  return HostOpOutcome::apply({listen_command(state, listen.node, listen.event)});
}

// --- Children -------------------------------------------------------------------

// The slot name the node asks for, when it asks for one.
const prop::SharedText* slot_request(const ComponentState& state, NodeId node) {
  if (state.named_nodes.empty()) return nullptr;
  auto it = state.named_nodes.find(node);
  return it == state.named_nodes.end() || !it->second ? nullptr : &it->second;
}

// The render slot a script's render wrapper stands for, when the node is one.
const prop::SharedText* render_request(const ComponentState& state, NodeId node) {
  if (state.render_names.empty()) return nullptr;
  auto it = state.render_names.find(node);
  return it == state.render_names.end() || !it->second ? nullptr : &it->second;
}

bool declares_slot(const ComponentInstance& instance, std::string_view name) {
  if (!instance.descriptor) return false;
  return std::any_of(instance.descriptor->entries.begin(), instance.descriptor->entries.end(),
                     [&](const ComponentTypeRecord::Entry& e) {
                       return e.kind == ComponentTypeRecord::kSlotEntry && e.name == name;
                     });
}

// A change of the children of an element put into a named slot: applied,
// then its host learns when it went between no children and some, and the
// element's own slot is refreshed.
HostOpOutcome slotted_parent_change(ComponentState& state, NodeId parent, op::OpRecord command) {
  const size_t before = element_children(state, parent);
  commands::OpResult result = state.send(std::move(command));
  if (!result) return HostOpOutcome::failed(result.error());
  const size_t after = element_children(state, parent);
  if ((before == 0) != (after == 0)) {
    if (auto host = state.slotted_children.find(parent); host != state.slotted_children.end()) {
      state.queue_instance(host->second);
    }
  }
  update_slot(state, parent);
  return HostOpOutcome::handled();
}

bool is_text_kind(const ComponentState& state, NodeId node, bool& text_node) {
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(node);
  if (!key) return false;
  const tree::NodeKind kind = d.tree().element(*key).node_kind;
  text_node = kind == tree::NodeKind::TextNode;
  return kind == tree::NodeKind::Text || kind == tree::NodeKind::TextNode;
}

HostOpOutcome insert_into_host(ComponentState& state, op::InsertChild insert) {
  const NodeId parent = insert.parent;
  const NodeId child = insert.child;
  ComponentInstance* instance = state.find(parent);
  if (const prop::SharedText* name = slot_request(state, child)) {
    if (declares_slot(*instance, **name)) {
      std::erase_if(instance->slotted_children, [&](const auto& e) { return e.second == child; });
      instance->slotted_children.emplace_back(StrRef::from_shared(*name), child);
      state.slotted_children.insert_or_assign(child, parent);
      // The slot's element is also the target a view's slot element of that
      // name goes onto, so that a library view shows the content.
      std::erase_if(instance->slot_targets, [&](const auto& e) { return e.first.view() == **name || e.second == child; });
      instance->slot_targets.emplace_back(StrRef::from_shared(*name), child);
      state.slot_target_hosts.insert_or_assign(child, parent);
      state.queue_instance(parent);
    } else {
      QEL_WARN(kLogTarget, kNoSlotFormat, **name);
      detach_element(state, child);
    }
    return HostOpOutcome::handled();
  }
  // A script's render wrapper waits, out of the tree, until the view's slot
  // outlet of its name places it; the view hears of it in the update.
  if (const prop::SharedText* name = render_request(state, child)) {
    std::erase_if(instance->slotted_children, [&](const auto& e) { return e.second == child; });
    instance->slotted_children.emplace_back(StrRef::from_shared(*name), child);
    state.slotted_children.insert_or_assign(child, parent);
    state.queue_instance(parent);
    return HostOpOutcome::handled();
  }
  if (commands::OpResult made = state.dispatcher().take_node_record(child); !made) {
    return HostOpOutcome::failed(made.error());
  }
  if (!state.dispatcher().is_live(child)) return HostOpOutcome::failed(commands::unknown_node(child));
  const bool had_children = instance->children.size() != 0;
  const bool was_child = instance->children.contains(child);
  instance->children.insert(child, insert.anchor_present == 1, insert.anchor);
  state.host_children.insert_or_assign(child, parent);
  bool text_node = false;
  if (is_text_kind(state, child, text_node)) {
    instance->text_children.insert_or_assign(child, !text_node);
  } else if (was_child) {
    instance->text_children.erase(child);
  }
  queue_children_signal(state, parent);
  const ChildrenPlacement placement = instance->children_placement;
  if (!had_children || placement == ChildrenPlacement::OwnView || placement == ChildrenPlacement::NotPlaced) {
    state.queue_instance(parent);
  }
  mark_subtree_instances(state, child);
  switch (placement) {
    case ChildrenPlacement::NotPlaced: detach_element(state, child); break;
    case ChildrenPlacement::Plain:
    case ChildrenPlacement::HandedOn: {
      const NodeId container = instance->children_target;
      // The command's own anchor when it stands among the children, else
      // the anchor the placement recorded.
      std::optional<NodeId> anchor;
      if (insert.anchor_present == 1 && instance->children.contains(insert.anchor)) {
        anchor = insert.anchor;
      } else {
        anchor = resolve_anchor(state, instance->children_anchor);
      }
      op::InsertChild inner{anchor ? 1u : 0u, anchor.value_or(records::kNoNode), container, child};
      if (placement == ChildrenPlacement::HandedOn) {
        state.send_through_host({inner});
        break;
      }
      if (commands::OpResult r = state.send({inner}); !r) return HostOpOutcome::failed(r.error());
      break;
    }
    case ChildrenPlacement::OwnView:
      if (!was_child) detach_element(state, child);
      break;
  }
  return HostOpOutcome::handled();
}

HostOpOutcome remove_from_host(ComponentState& state, op::RemoveChild remove) {
  const NodeId parent = remove.parent;
  const NodeId child = remove.child;
  if (slot_request(state, child) || render_request(state, child)) {
    forget_slotted_child(state, child);
    detach_element(state, child);
    return HostOpOutcome::handled();
  }
  ComponentInstance* instance = state.find(parent);
  instance->text_children.erase(child);
  if (instance->children.remove(child)) {
    instance->child_versions.erase(child);
    queue_children_signal(state, parent);
    if (instance->children.size() == 0 || instance->children_placement == ChildrenPlacement::OwnView) {
      state.queue_instance(parent);
    }
  }
  if (auto placed = state.host_children.find(child); placed != state.host_children.end() && placed->second == parent) {
    state.host_children.erase(placed);
  }
  const NodeId container = instance->children_target;
  if (instance->children_placement == ChildrenPlacement::HandedOn && state.is_host(container)) {
    op::OpRecord inner{op::RemoveChild{container, child}};
    (void)apply_host_op(state, inner);
  } else {
    detach_element(state, child);
  }
  return HostOpOutcome::handled();
}

// An insert or remove: a slotted parent's change refreshes its slot, a
// host's goes to its instance, any other passes.
template <class Command, class HostStep>
HostOpOutcome child_change(ComponentState& state, op::OpRecord& command, HostStep host_step) {
  const Command change = std::get<Command>(command.payload);
  if (!state.slotted_children.empty() && state.slotted_children.contains(change.parent)) {
    return slotted_parent_change(state, change.parent, std::move(command));
  }
  if (state.instances.empty() || !state.is_host(change.parent)) return HostOpOutcome::pass();
  return host_step(state, change);
}

// A child inserted into the target of a slot with a value is rendered by
// the host object that slot registered for the target.
std::optional<HostOpOutcome> insert_into_registered(ComponentState& state, op::OpRecord& command) {
  if (state.registered_hosts.empty()) return std::nullopt;
  const op::InsertChild insert = std::get<op::InsertChild>(command.payload);
  auto registered = state.registered_hosts.find(insert.parent);
  if (registered == state.registered_hosts.end() || state.is_host(insert.parent) ||
      state.slotted_children.contains(insert.parent)) {
    return std::nullopt;
  }
  qel_util::Rc<HostObject> host = registered->second.host;
  if (commands::OpResult applied = state.dispatcher().apply_op(std::move(command)); !applied) {
    return HostOpOutcome::failed(applied.error());
  }
  attach_host(state, insert.child, std::move(host));
  return HostOpOutcome::handled();
}

HostOpOutcome release_node(ComponentState& state, op::OpRecord& command) {
  const NodeId node = std::get<op::ReleaseNodeRecord>(command.payload).node;
  if (slot_request(state, node)) {
    forget_slotted_child(state, node);
    state.named_nodes.erase(node);
    (void)forget_list(state, node);
  } else if (state.is_host(node)) {
    dispose_subtree_instances(state, node, {});
    // A host whose element is its view's root element was released with
    // that root row: the command has done its work, and passing it on
    // would name a freed id.
    const commands::Dispatcher& d = state.dispatcher();
    if (!d.key_of(node) && !d.pending_text().contains(node)) return HostOpOutcome::handled();
  }
  return HostOpOutcome::pass();
}

}  // namespace

bool host_op_passes(const ComponentState& state, const op::OpRecord& command) {
  if (const auto* style = command.get_if<op::SetStyle>()) return !state.is_host(style->node);
  if (const auto* insert = command.get_if<op::InsertChild>()) {
    const NodeId parent = insert->parent;
    if (!state.registered_hosts.empty() && state.registered_hosts.contains(parent)) return false;
    if (!state.slotted_children.empty() && state.slotted_children.contains(parent)) return false;
    return !state.is_host(parent);
  }
  return false;
}

void queue_children_signal(ComponentState& state, NodeId host) {
  ComponentInstance* instance = state.find(host);
  if (instance == nullptr || !instance->children_signal.present() || instance->children_changed) return;
  instance->children_changed = true;
  state.children_changed.push_back(host);
}

HostOpOutcome apply_host_op(ComponentState& state, op::OpRecord& command) {
  // The style and the child changes first, which a slot target's step
  // never takes: a plain element's commands ask only what they need.
  if (auto* style = std::get_if<op::SetStyle>(&command.payload)) {
    if (state.instances.empty()) return HostOpOutcome::pass();
    ComponentInstance* instance = state.find(style->node);
    if (instance == nullptr) return HostOpOutcome::pass();
    return host_style(state, *instance, *style);
  }
  if (command.get_if<op::InsertChild>()) {
    if (std::optional<HostOpOutcome> framed = insert_into_registered(state, command)) return std::move(*framed);
    return child_change<op::InsertChild>(state, command, insert_into_host);
  }
  if (command.get_if<op::RemoveChild>()) return child_change<op::RemoveChild>(state, command, remove_from_host);
  if (std::optional<HostOpOutcome> slot = slot_target_step(state, command)) return std::move(*slot);
  if (command.get_if<op::SetNativeProp>()) return set_prop(state, command);
  if (command.get_if<op::SetEventListening>()) return set_listening(state, command);
  if (command.get_if<op::ReleaseNodeRecord>()) return release_node(state, command);
  return HostOpOutcome::pass();
}

}  // namespace qel_core::components::instances
