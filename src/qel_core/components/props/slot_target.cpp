#include "qel_core/components/props/slot_target.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/components/props/slots.h"
#include "qel_core/components/flow/view_effects.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline props {

namespace {

SlotRecord& slot_record(ComponentState& state, NodeId slot, NodeId owner_host) {
  auto [at, made] = state.slot_records.try_emplace(slot);
  if (made) {
    at->second.owner_host = owner_host;
    at->second.target = slot;
  }
  return at->second;
}

}  // namespace

namespace {

constexpr uint8_t kLayoutEventKind = static_cast<uint8_t>(records::EventKind::Layout);

// A layout handler newly attached to a target that listens for layout and
// is laid out learns the current rectangle at once: the next view
// operation pass calls it with a layout event.
void queue_layout_for_new_handlers(ComponentState& state, const ComponentInstance* instance,
                                   const SlotRecord& record, const ElementBuilder& builder) {
  if (!record.listened.has(kLayoutEventKind) && !record.other.has(kLayoutEventKind)) return;
  const NodeId target = record.target;
  std::optional<records::RectF> rect;
  for (const HandlerEntry& entry : builder.handlers) {
    if (entry.event_kind != kLayoutEventKind || !entry.handler) continue;
    if (instance) {
      auto held = instance->handler_table.find(target);
      if (held != instance->handler_table.end() &&
          std::any_of(held->second.begin(), held->second.end(), [&](const HandlerEntry& h) {
            return h.event_kind == kLayoutEventKind && h.handler.get() == entry.handler.get() && h.owner == entry.owner;
          })) {
        continue;
      }
    }
    if (!rect) rect = state.dispatcher().known_layout(target);
    if (!rect) return;
    state.pending_host_callbacks.emplace_back(target, [handler = entry.handler, frame = *rect] {
      records::FieldList fields;
      fields.fields.push_back({commands::kLayoutField, frame});
      handler->call(records::EventPayload{std::move(fields)});
    });
  }
}

}  // namespace

ViewRow apply_slot(ComponentState& state, std::optional<ViewRow> previous, NodeId slot, ElementBuilder& builder,
                   NodeId owner_host, ComponentInstance* instance) {
  std::optional<ReactivePropInputs> inputs = take_reactive_inputs(builder);

  // What the previous application left: parked, or in the previous row.
  std::unique_ptr<RowState> before;
  if (instance) {
    if (auto parked = instance->parked_prop_states.find(slot); parked != instance->parked_prop_states.end()) {
      if (previous) {
        before = std::make_unique<RowState>();
        before->props = std::move(parked->second->props);
        before->style = std::move(parked->second->style);
      }
      instance->parked_prop_states.erase(parked);
    }
  }
  if (!before && previous && previous->state) before = std::move(previous->state);
  if (!before) before = std::make_unique<RowState>();
  const bool follows = inputs.has_value();
  if (inputs) install_reactive_inputs(state, slot, owner_host, std::move(*inputs), builder);

  // Props onto the slot node while it is its own target; the record's
  // merge onto a target of its own.
  auto known = state.slot_records.find(slot);
  const bool own_target = known == state.slot_records.end() || known->second.target == slot;
  const bool style_sent =
      own_target && components::apply_binding(state, slot, builder.props, before->props, &builder.style.entries);
  static const ElementProps kEmpty;
  if (!props_equal(builder.props, kEmpty) || state.slot_records.contains(slot)) {
    SlotRecord& record = slot_record(state, slot, owner_host);
    ElementProps was = resolve_element_props(record.base, record.applied);
    ElementProps now = resolve_element_props(record.base, builder.props);
    record.applied = clone_props(builder.props);
    // A target of its own gets the merged change; the slot node itself
    // already has it.
    if (record.target != slot) (void)components::apply_binding(state, record.target, now, was, nullptr);
  }
  if (!style_sent && !style_entries_equal(builder.style.entries, before->style)) {
    (void)state.send(attributes_command(state.style_cache, slot, builder.props.attributes, {}, &builder.style.entries,
                                         animated_of(builder.props)));
  }
  if (follows && instance) {
    auto parked = std::make_unique<ParkedPropState>();
    parked->props = clone_props(builder.props);
    parked->style = builder.style.entries;
    instance->parked_prop_states.insert_or_assign(slot, std::move(parked));
  }

  // Handlers and the prop block go to the target; listening follows the
  // kinds that changed.
  EventSet listened;
  if (!builder.handlers.empty() || builder.prop_block || state.slot_records.contains(slot)) {
    SlotRecord& record = slot_record(state, slot, owner_host);
    const NodeId target = record.target;
    queue_layout_for_new_handlers(state, instance, record, builder);
    if (instance) {
      instance->handler_table.erase(target);
      instance->handler_table.erase(slot);
      std::erase_if(instance->node_prop_blocks,
                    [&](const auto& entry) { return entry.first == target || entry.first == slot; });
    }
    listened = record_handlers(instance, target, builder);
    const EventSet old = std::exchange(record.listened, listened);
    send_listening_changes(state, target, old, listened, record.other);
  }

  // The slot's element may hold its target now, or hold another.
  update_slot(state, slot, instance);
  before->props = std::move(builder.props);
  before->style = std::move(builder.style.entries);
  before->events = listened;
  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = RowKind::Slot;
  row.node = slot;
  row.element_kind = messages::element_kind::kView;
  row.state = std::move(before);
  return row;
}

}  // namespace qel_core::components::props
