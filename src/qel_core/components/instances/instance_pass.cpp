#include "qel_core/components/instances/instance_pass.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/instances/host_bookkeeping.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/root_mount.h"
#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/props/slots.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/reactive/host_context.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/tree/measure.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

namespace {

namespace r = reactive;
namespace owner = reactive;

ComponentObject* object_of(ComponentInstance& instance) {
  auto* box = std::get_if<ComponentObjectBox>(&instance.object);
  return box ? box->object.get() : nullptr;
}

bool usable(r::OptionalHandle handle) { return owner::is_live_handle(handle); }

// The owner a component's failures are reported under: its object's, else
// the scope of its last update.
r::OptionalHandle instance_owner(ComponentInstance& instance) {
  r::OptionalHandle handle;
  if (ComponentObject* object = object_of(instance)) handle = object->owner();
  if (!handle.present()) handle = instance.update_owner;
  return handle;
}

bool slot_filled(ComponentState& state, const ComponentInstance& instance, std::string_view name) {
  const commands::Dispatcher& d = state.dispatcher();
  for (const auto& [slot, node] : instance.slot_targets) {
    if (slot.view() != name) continue;
    std::optional<uint32_t> key = d.key_of(node);
    if (!key) continue;
    if (!d.tree().contains(*key)) qel_util::invariant_stop("invalid key");
    if (!d.tree().element(*key).children.empty()) return true;
  }
  // An element the application slotted into the host counts while it
  // holds content.
  for (const auto& [slot, node] : instance.slotted_children) {
    if (slot.view() != name) continue;
    std::optional<uint32_t> key = d.key_of(node);
    if (key && d.tree().contains(*key) && !d.tree().element(*key).children.empty()) return true;
  }
  const Fill* fill = instance.fill(name);
  return fill && !fill->content.empty();
}

// The owners a view is built under, found up the element tree from the
// host: the innermost root component's children owner and owner of the
// nearest component above, or an update owner of an instance without
// object.
std::pair<r::OptionalHandle, r::OptionalHandle> find_owner_pair(ComponentState& state, NodeId host,
                                                                r::OptionalHandle& first_found) {
  const tree::ElementTree& tree = state.dispatcher().tree();
  const std::optional<uint32_t> host_key = tree.find(host);
  std::optional<uint32_t> key = host_key;
  while (key) {
    // An element that is a slot runs what it shows under the owner of the
    // component that made the slot.
    if (!state.slot_records.empty()) {
      const NodeId here = key == host_key ? host : tree.element(*key).id;
      if (auto slot = state.slot_records.find(here); slot != state.slot_records.end()) {
        if (ComponentInstance* maker = state.find(slot->second.owner_host)) {
          if (ComponentObject* object = object_of(*maker)) {
            const r::OptionalHandle o = object->owner();
            if (usable(o)) return {o, o};
          }
        }
      }
    }
    const uint32_t parent = tree.element(*key).parent;
    if (parent == layout::kNoNode || !tree.contains(parent)) break;
    key = parent;
    NodeId id = tree.element(parent).id;
    ComponentInstance* found = state.find(id);
    if (!found) continue;
    // Follow the root components down to the innermost one.
    ComponentInstance* inner = found;
    while (inner->root_component) {
      ComponentInstance* next = state.find(*inner->root_component);
      if (!next) break;
      inner = next;
    }
    if (ComponentObject* object = object_of(*inner)) {
      const r::OptionalHandle o = object->owner();
      const r::OptionalHandle c = inner->children_owner;
      if (first_found.tag != r::OptionalHandle::kPresent) first_found = c.present() ? c : o;
      const bool has_o = usable(o);
      const bool has_c = usable(c);
      if (has_c) return {c, has_o ? o : c};
      if (has_o) return {o, o};
    } else if (inner->update_owner.present()) {
      if (first_found.tag != r::OptionalHandle::kPresent) first_found = inner->update_owner;
      if (usable(inner->update_owner)) return {inner->update_owner, {}};
    }
  }
  return {{}, {}};
}

// The registered modal root the host sits in: the host itself when it is
// a registered modal, else its nearest registered modal ancestor.
std::optional<NodeId> modal_root(const ComponentState& state, NodeId host) {
  const tree::ElementTree& tree = state.dispatcher().tree();
  if (tree.modal_registry().empty()) return std::nullopt;
  const std::optional<uint32_t> key = tree.find(host);
  if (!key) return std::nullopt;
  if (!tree.contains(*key)) qel_util::invariant_stop("invalid key");
  const tree::ElementNode& element = tree.element(*key);
  if (element.node_kind == tree::NodeKind::Modal && tree.modal_registry().contains(element.id)) return element.id;
  const NodeId above = tree::registered_modal_ancestor(tree, *key);
  if (above == tree::kNoModalAncestor) return std::nullopt;
  return above;
}

// The modal's name for its scope: its `nativeID`, else the word "modal".
std::string modal_name(const ComponentState& state, NodeId modal) {
  const commands::Dispatcher& d = state.dispatcher();
  if (std::optional<uint32_t> key = d.key_of(modal)) {
    const tree::AccessibilityRecord* a11y = d.tree().element(*key).accessibility();
    if (a11y && a11y->native_id && !a11y->native_id->empty()) return *a11y->native_id;
  }
  return "modal";
}

}  // namespace

r::OptionalHandle modal_scope_owner(ComponentState& state, NodeId modal) {
  auto found = state.modal_scopes.find(modal);
  if (found != state.modal_scopes.end() && usable(found->second)) return found->second;
  // The scopes of modals that went away without being freed here go now.
  std::erase_if(state.modal_scopes, [&](auto& entry) {
    if (entry.first == modal || state.dispatcher().is_live(entry.first)) return false;
    owner::dispose_owner_handle(entry.second);
    return true;
  });
  if (found != state.modal_scopes.end()) owner::dispose_owner_handle(found->second);
  // A root owner: made under no owner, so it outlives whatever view first
  // asked for it, and disposed only with its modal.
  const r::EnterOwnerGuard none = r::enter_owner(r::OptionalHandle{});
  r::NewOwnerGuard made = r::enter_new_owner();
  (void)r::provide_host_context(modal_name(state, modal), modal, r::current_runtime().executor,
                                r::HostValues{.first = r::make_value<NodeId>(modal),
                                              .first_equal = r::equal_as<NodeId>,
                                              .second = r::make_value<NodeId>(NodeId{0}),
                                              .second_equal = r::equal_as<NodeId>});
  // The scope outlives the guard: it is the modal's until the modal goes.
  made.armed = false;
  r::leave_new_owner(made);
  r::restore_owner(none);
  state.modal_scopes.insert_or_assign(modal, made.new_owner);
  return made.new_owner;
}

void drop_modal_scope(ComponentState& state, NodeId modal) {
  auto found = state.modal_scopes.find(modal);
  if (found == state.modal_scopes.end()) return;
  owner::dispose_owner_handle(found->second);
  state.modal_scopes.erase(found);
}

namespace {

ElementBuilder empty_view() { return ElementBuilder{}; }

InstanceFollowUp update_component_object(ComponentState& state, NodeId host, ComponentInstance& instance,
                                         ComponentObject& object) {
  if (instance.descriptor) {
    for (const ComponentTypeRecord::Entry& entry : instance.descriptor->entries) {
      if (entry.kind == ComponentTypeRecord::kSlotEntry) object.slot_filled(entry.name, slot_filled(state, instance, entry.name));
    }
  }
  // The script's render wrappers on the host: the view places them.
  for (const auto& [slot, node] : instance.slotted_children) {
    if (is_render_slot_name(slot.view())) object.slot_filled(slot.view(), true);
  }
  object.has_children(instance.children.size() != 0);
  if (instance.root_row) {
    instance.view_refresh = false;
    if (instance.root_component) {
      const bool changed = std::exchange(instance.props_changed, false);
      if (ComponentInstance* root = state.find(*instance.root_component)) {
        if (changed) root->props_changed = true;
        state.queue_instance(*instance.root_component);
      }
    } else {
      (void)refresh_host_style(state, host, instance);
      if (std::exchange(instance.props_changed, false)) apply_given_props(state, host, instance);
    }
    return nullptr;
  }
  r::OptionalHandle first_found;
  std::pair<r::OptionalHandle, r::OptionalHandle> pair = find_owner_pair(state, host, first_found);
  if (!usable(pair.first)) {
    // Nothing above owns the view: a component inside a modal runs under
    // the modal's own scope.
    if (std::optional<NodeId> modal = modal_root(state, host)) {
      const r::OptionalHandle scope = modal_scope_owner(state, *modal);
      pair = {scope, scope};
    } else {
      pair = {first_found, first_found};
    }
  }
  object.adopt_owner(pair.first, pair.second);
  std::optional<ElementBuilder> view = object.view();
  if (!view) return nullptr;
  const r::OptionalHandle own = object.owner();
  if (!own.present()) {
    mount_view_root(state, host, instance, std::move(*view));
  } else {
    r::OwnerBatchGuard guard = r::enter_owner_batch(own);
    mount_view_root(state, host, instance, std::move(*view));
    r::leave_owner_batch(guard);
  }
  // The host's class entries and the props given before the first mount go
  // over the new root's own.
  if (!instance.root_component) {
    (void)refresh_host_style(state, host, instance);
    // The props of this host and of the hosts whose root it is.
    instance.props_changed = false;
    apply_given_props(state, host, instance);
  }
  return nullptr;
}

}  // namespace

namespace {

// The saved state of the host's root element: the parked one of an element
// with reactive inputs, else the root row's; null when the root is no
// element of the host.
const ElementProps* root_own_props(const ComponentInstance& instance, NodeId host, const style::StyleEntries** style) {
  static const ElementProps kNone;
  static const style::StyleEntries kNoStyle;
  if (instance.root_component || !instance.root_row || instance.root_row->node != host) return nullptr;
  if (auto parked = instance.parked_prop_states.find(host); parked != instance.parked_prop_states.end()) {
    if (style) *style = &parked->second->style;
    return &parked->second->props;
  }
  if (instance.root_row->state) {
    if (style) *style = &instance.root_row->state->style;
    return &instance.root_row->state->props;
  }
  if (style) *style = &kNoStyle;
  return &kNone;
}

}  // namespace

const style::StyleEntries* host_class_entries(const ComponentState& state, const ComponentInstance& instance) {
  const ComponentInstance* at = &instance;
  // A chain of parent views never revisits an instance; the bound keeps a
  // broken one finite.
  for (size_t steps = 0; at && steps <= state.instances.size(); ++steps) {
    if (const auto* entries = reactive::value_as<style::StyleEntries>(at->host_class)) return entries;
    if (!at->parent_view) return nullptr;
    auto next = state.instances.find(*at->parent_view);
    at = next == state.instances.end() ? nullptr : next->second.get();
  }
  return nullptr;
}

void set_host_class_entries(ComponentState& state, NodeId host, style::StyleEntries entries) {
  ComponentInstance* instance = state.find(host);
  if (!instance) return;
  const auto* held = reactive::value_as<style::StyleEntries>(instance->host_class);
  const bool same = entries.empty() ? !instance->host_class : held && style_entries_equal(*held, entries);
  if (same) return;
  instance->host_class = entries.empty() ? reactive::ValueRef{} : reactive::make_value<style::StyleEntries>(std::move(entries));
  state.queue_instance(host);
}

bool refresh_host_style(ComponentState& state, NodeId host, ComponentInstance& instance) {
  const style::StyleEntries* own_style = nullptr;
  const ElementProps* own = root_own_props(instance, host, &own_style);
  if (!own) return false;
  static const style::StyleEntries kNone;
  const style::StyleEntries* from_host = host_class_entries(state, instance);
  if (!from_host) from_host = &kNone;
  if (style_entries_equal(*from_host, instance.root_attributes)) return false;
  instance.root_attributes = *from_host;
  style::StyleEntries combined = *own_style;
  combined.insert(combined.end(), from_host->begin(), from_host->end());
  (void)state.send(attributes_command(state.style_cache, host, own->attributes, {}, &combined));
  return true;
}

bool root_shown_props(const ComponentInstance& instance, NodeId host, const ElementProps* given, ElementProps& out) {
  const ElementProps* own = root_own_props(instance, host, nullptr);
  if (!own) return false;
  out = props_with_given(*own, given);
  return true;
}

ElementProps props_with_given(const ElementProps& own, const ElementProps* given) {
  if (!given) return clone_props(own);
  ElementProps out = resolve_element_props(own, *given);
  // The merge carries no attributes: the element keeps its own.
  out.attributes = own.attributes;
  return out;
}

std::unique_ptr<ElementProps> host_overlay(const ComponentInstance& instance) {
  if (!instance.given_props && instance.app_props.empty()) return nullptr;
  auto overlay =
      std::make_unique<ElementProps>(instance.given_props ? clone_props(*instance.given_props) : ElementProps{});
  compose_target_props(*overlay, instance.app_props);
  return overlay;
}

std::unique_ptr<ElementProps> chained_host_overlay(const ComponentState& state, NodeId host,
                                                   const ComponentInstance& instance) {
  std::unique_ptr<ElementProps> merged = host_overlay(instance);
  const ComponentInstance* at = &instance;
  NodeId at_host = host;
  // Each step goes to the view whose root the current instance is; the
  // bound keeps a broken chain finite.
  for (size_t steps = 0; at->parent_view && steps < state.instances.size(); ++steps) {
    auto next = state.instances.find(*at->parent_view);
    if (next == state.instances.end() || !next->second || next->second->root_component != at_host) break;
    at_host = next->first;
    at = next->second.get();
    std::unique_ptr<ElementProps> outer = host_overlay(*at);
    if (!outer) continue;
    if (!merged) {
      merged = std::move(outer);
      continue;
    }
    // The outer host's props win where they say something; what only an
    // inner host gave stays.
    *merged = resolve_element_props(*merged, *outer);
  }
  return merged;
}

void apply_given_props(ComponentState& state, NodeId host, ComponentInstance& instance) {
  std::unique_ptr<ElementProps> overlay = chained_host_overlay(state, host, instance);
  if (!overlay && !instance.given_applied) return;
  ElementProps before;
  ElementProps after;
  if (!root_shown_props(instance, host, instance.given_applied.get(), before) ||
      !root_shown_props(instance, host, overlay.get(), after)) {
    return;
  }
  // A change of the given classes sends the root's style again: with its
  // own entries and the host class entries, as the root shows them.
  const style::StyleEntries* own_style = nullptr;
  (void)root_own_props(instance, host, &own_style);
  style::StyleEntries shown = own_style ? *own_style : style::StyleEntries{};
  if (const style::StyleEntries* from_host = host_class_entries(state, instance)) {
    shown.insert(shown.end(), from_host->begin(), from_host->end());
  }
  (void)components::apply_binding(state, host, after, before, &shown);
  instance.given_applied = std::move(overlay);
}

void mount_under_update_owner(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder view) {
  if (!instance.update_owner.present()) return mount_view_root(state, host, instance, std::move(view));
  const r::OwnerBatchGuard guard = r::enter_owner_batch(instance.update_owner);
  mount_view_root(state, host, instance, std::move(view));
  r::leave_owner_batch(guard);
}

bool element_attached(const ComponentState& state, NodeId host) {
  const tree::ElementTree& tree = state.dispatcher().tree();
  std::optional<uint32_t> key = tree.find(host);
  return key && steps_to_ancestor(tree, tree.root(), *key).found;
}

InstanceFollowUp run_instance_update(ComponentState& state, NodeId host, ComponentInstance& instance) {
  ++state.instance_update_count;
  if (auto* box = std::get_if<ComponentObjectBox>(&instance.object); box && box->object) {
    return update_component_object(state, host, instance, *box->object);
  }
  if (std::holds_alternative<AttachedHost>(instance.object)) {
    update_host_row(state, host, instance);
    return nullptr;
  }
  if (std::holds_alternative<ListRowObject>(instance.object)) {
    update_list_row(state, host, instance);
    return nullptr;
  }
  mount_under_update_owner(state, host, instance, empty_view());
  return nullptr;
}

bool run_queued_instances(ComponentState& state) {
  bool updated = false;
  while (!state.queued_instances.empty()) {
    const NodeId host = state.queued_instances.back();
    state.queued_instances.pop_back();
    ComponentInstance* instance = state.find(host);
    if (!instance) continue;
    bool now = !std::holds_alternative<ComponentObjectBox>(instance->object) || instance->root_row.has_value();
    if (!now) {
      ComponentObject* object = object_of(*instance);
      now = !instance->needs_refresh && object && usable(object->scope());
    }
    if (!now && !element_attached(state, host)) {
      instance->queued = false;
      if (std::find(state.deferred_instances.begin(), state.deferred_instances.end(), host) ==
          state.deferred_instances.end()) {
        state.deferred_instances.push_back(host);
      }
      continue;
    }
    auto taken = state.instances.extract(host);
    std::unique_ptr<ComponentInstance> record = std::move(taken.mapped());
    record->queued = false;
    const uint64_t disposals = state.disposal_count;
    const std::optional<NodeId> shown_by = record->root_component;
    InstanceFollowUp follow_up = run_instance_update(state, host, *record);
    if (state.disposal_count != disposals) state.instances_to_prune.insert(host);
    const bool shown_by_changed = record->root_component != shown_by;
    state.instances.insert_or_assign(host, std::move(record));
    updated = true;
    // A slot whose target is this host, or the element that showed it
    // before, follows the shown-by link to the instance that shows it now:
    // a changed link moves the slot's props on.
    if (shown_by_changed && !state.slot_target_slots.empty()) {
      auto slot = state.slot_target_slots.find(host);
      if (slot == state.slot_target_slots.end() && shown_by) slot = state.slot_target_slots.find(*shown_by);
      if (slot != state.slot_target_slots.end()) update_slot(state, slot->second);
    }
    if (follow_up) run_in_instance(state, host, std::move(follow_up));
  }
  return updated;
}

bool retry_deferred_instances(ComponentState& state) {
  if (state.deferred_instances.empty()) return false;
  std::vector<NodeId> waiting = std::exchange(state.deferred_instances, {});
  bool queued = false;
  for (NodeId host : waiting) {
    if (!state.find(host)) continue;
    if (element_attached(state, host)) {
      state.queue_instance(host);
      queued = true;
    } else {
      state.deferred_instances.push_back(host);
    }
  }
  return queued;
}

void run_in_instance(ComponentState& state, uint32_t owner_tag, std::string message) {
  std::string name(kListRowName);
  r::OptionalHandle owner_handle;
  if (ComponentInstance* instance = state.find(owner_tag)) {
    if (instance->descriptor) name = std::string(short_type_name(instance->descriptor->type_name));
    owner_handle = instance_owner(*instance);
  }
  if (owner_handle.present() &&
      components::report_to_boundary(owner_handle, components::FailureRecord{message, name})) {
    return;
  }
  QEL_ERROR(kLogTarget, kFailedFormat, name, message);
}

void run_in_instance(ComponentState& state, NodeId host, InstanceFollowUp action) {
  (void)state, (void)host;
  action();
}

std::optional<NodeId> find_owner_instance(ComponentState& state, r::OptionalHandle owner) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!rt || !owner.present() || owner.index > r::kMaxSlotIndex) return std::nullopt;
  for (r::ReactiveHandle at = owner.handle(); rt->live(at);) {
    const r::OptionalHandle key = r::OptionalHandle::of(at);
    for (auto& [host, instance] : state.instances) {
      if (instance && instance_owner(*instance) == key) return host;
    }
    at = r::slot_owner_link(*rt, at.index);
    if (at.index > r::kMaxSlotIndex) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qel_core::components::instances
