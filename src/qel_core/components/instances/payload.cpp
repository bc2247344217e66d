/*
 * Turns the payload of a component builder into an instance on its host element. The payload's
 * kind picks the route: by name it uses the payload's own functions, for a UI set a lookup by type
 * id. Both routes go through mount_component, which stores the instance and queues the host.
 * Mounting hands no props to the object; set_payload_props does that, and needs the host mounted
 * first.
 */
#include "qel_core/components/instances/payload.h"

#include <fmt/format.h>

#include "qel_core/reactive/owner.h"
#include "qel_util/log.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline instances {

namespace {

// The owner current now, as a pending entry stores it: a live owner with
// its generation, the detached owner, or none.
reactive::OptionalHandle stored_owner() {
  reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
  if (rt == nullptr || rt->owner == reactive::kNone || rt->owner == reactive::kNone - 1) return {};
  // Answered before slot_generation is called, which is left for owners that name a slot.
  if (rt->owner == reactive::kDetached) return reactive::OptionalHandle::detached();
  return reactive::OptionalHandle::of({rt->owner, reactive::slot_generation(*rt, rt->owner)});
}

}  // namespace

ElementBuilder component_builder(std::shared_ptr<ComponentPayload> payload) {
  ElementBuilder builder;
  builder.payload = ComponentBuilderPayload{std::move(payload)};
  return builder;
}

const ComponentPayload* payload_of(const ElementBuilder& builder) {
  const auto* component = std::get_if<ComponentBuilderPayload>(&builder.payload);
  return component ? component->payload.get() : nullptr;
}

std::string_view short_type_name(std::string_view type_name) {
  // Cutting at "<" comes first, or a "::" inside the arguments would win: "a::b::Card<x::Y>" would
  // give "Y>" and not "Card". Without a "<", find answers npos and substr keeps the whole name.
  std::string_view head = type_name.substr(0, type_name.find('<'));
  const size_t colons = head.rfind("::");
  return colons == std::string_view::npos ? head : head.substr(colons + 2);
}

void mount_component(ComponentState& state, NodeId host, TypeRecordRef descriptor,
                     std::unique_ptr<ComponentObject> object) {
  InstanceObject held = NoObject{};
  // Runs before the instance is stored, so the object cannot yet find its own new record in the
  // state.
  if (object) object->mounted(host);
  if (object) held = ComponentObjectBox{std::move(object)};
  std::vector<NodeId> children;
  // The host's inline declarations, copied, become the instance's outer
  // declarations; the element keeps its own list.
  std::optional<style::StyleEntries> outer;
  const commands::Dispatcher& d = state.dispatcher();
  // A host the dispatcher has no key for still gets its instance, with no children and no outer
  // declarations.
  if (std::optional<uint32_t> key = d.key_of(host)) {
    children = d.child_ids(host);
    const tree::ElementNode& element = d.tree().element(*key);
    if (!element.inline_style.empty()) outer = element.inline_style.entries();
  }
  state.put(host, new_instance_record(std::move(held), std::move(descriptor), std::move(children), std::move(outer)));
  state.queue_instance(host);
}

void mount_payload_component(ComponentState& state, NodeId host, const ComponentPayload& payload) {
  // Returns before any factory runs, so a repeated mount makes no object and leaves a pending
  // entry as it is.
  if (state.is_host(host)) return;
  if (payload.kind == ComponentPayload::Kind::UiSet) {
    if (const ComponentEntry* entry = find_ui_component(state.ui_set_components, payload.type_id)) {
      mount_component(state, host, entry->record, entry->make ? entry->make() : nullptr);
      return;
    }
    // The host holds an instance without type record or object, while the pending entry made next
    // keeps the type id, props and owner.
    mount_component(state, host, nullptr, nullptr);
    ComponentState::PendingUiComponent pending;
    if (payload.props) pending.kept_props = payload.props->props_to_keep();
    pending.type_id = payload.type_id;
    pending.owner = stored_owner();
    state.pending_ui_components.insert_or_assign(host, std::move(pending));
    const std::string_view name = short_type_name(payload.type_name);
    // Keyed by the short name, so "ui::forms::Slider<f32>" and "other::Slider" share a single
    // warning.
    if (!state.warned_component_names.contains(name)) {
      state.warned_component_names.emplace(name);
      QEL_WARN(kLogTarget, kMissingUiComponentFormat, name);
    }
    return;
  }
  // Looked up by the full name, arguments included. Only the first payload of a name runs
  // make_descriptor; later ones share that record even if their own function differs.
  auto known = state.type_records_by_name.find(payload.type_name);
  if (known == state.type_records_by_name.end()) {
    auto record = std::make_shared<ComponentTypeRecord>();
    record->type_name = payload.type_name;
    if (payload.make_descriptor) payload.make_descriptor(*record);
    known = state.type_records_by_name.emplace(payload.type_name, std::move(record)).first;
  }
  mount_component(state, host, known->second, payload.make_object ? payload.make_object() : nullptr);
}

void set_payload_props(ComponentState& state, NodeId host, const PayloadProps& props) {
  // Must come before the instance lookup: a waiting host also has an instance, but one without
  // object, and the props would be dropped there.
  if (auto pending = state.pending_ui_components.find(host); pending != state.pending_ui_components.end()) {
    pending->second.kept_props = props.props_to_keep();
    return;
  }
  ComponentInstance* instance = state.find(host);
  if (!instance) return;
  if (auto* box = std::get_if<ComponentObjectBox>(&instance->object); box && box->object) {
    box->object->set_props(props.props_for_object());
  }
}

}  // namespace qel_core::components::instances
