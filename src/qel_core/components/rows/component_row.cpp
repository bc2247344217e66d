#include "qel_core/components/rows/component_row.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/flow_callbacks.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/components/flow/view_effects.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline rows {

namespace {

namespace r = reactive;

// Evaluates the builder's reactive inputs once, untracked: the text, the
// props (each binding in order on a copy) and the bound style entries.
void evaluate_inputs_once(ElementBuilder& builder, ReactivePropInputs inputs) {
  r::untracked([&] {
    if (inputs.text_source) {
      if (auto text = inputs.text_source->text()) builder.text = std::move(*text);
    }
    if (!inputs.prop_bindings.empty()) {
      ElementProps copy = clone_props(builder.props);
      for (const auto& binding : inputs.prop_bindings) (void)binding->apply(copy);
      builder.props = std::move(copy);
    }
    if (inputs.style_binding) {
      if (auto entries = with_style_base(builder.style.entries, inputs.style_binding->entries())) {
        builder.style.entries = std::move(*entries);
      }
    }
  });
}

EventSet event_set_of(const std::vector<HandlerEntry>& handlers) {
  EventSet set;
  for (const HandlerEntry& entry : handlers) {
    if (entry.event_kind > kMaxEventKind) qel_util::invariant_stop(kEventKindMessage);
    set.add(entry.event_kind);
  }
  return set;
}

// Content that names its slot stays with the host whatever the view
// places: slot fills, and elements given a slot prop.
bool names_its_slot(const ElementBuilder& child) {
  if (std::holds_alternative<SlotFillPayload>(child.payload)) return true;
  return std::any_of(child.props.entries.begin(), child.props.entries.end(), [](const PropEntry& entry) {
    return entry.key.kind == messages::to_byte(messages::PropKind::ComponentSlot);
  });
}

// For a component type that is told whether its view placed the children:
// the children the view's placement stands for move behind one Show flow
// over the instance's children-placed signal (made on first use, from
// `children_placed`), after the content that names its slot, so they are
// present only while the view places them.
std::vector<ElementBuilder> split_reported_children(ComponentInstance& component,
                                                    std::vector<ElementBuilder> children) {
  std::vector<ElementBuilder> kept;
  std::vector<ElementBuilder> moved;
  for (ElementBuilder& child : children) (names_its_slot(child) ? kept : moved).push_back(std::move(child));
  if (!component.children_placed_signal.present() ||
      !r::current_runtime().live(component.children_placed_signal.handle())) {
    component.children_placed_signal = r::OptionalHandle::of(
        r::create_signal(r::make_value<bool>(component.children_placed), r::Equality::Custom, r::equal_as<bool>));
  }
  kept.push_back(make_builder(
      Show{flag_condition(component.children_placed_signal.handle()), nullptr, copy_child_builders(std::move(moved))}));
  return kept;
}

}  // namespace

void set_given_props(ComponentState& state, NodeId host, ElementProps props) {
  ComponentInstance* instance = state.find(host);
  if (!instance) return;
  static const ElementProps kEmpty;
  std::unique_ptr<ElementProps> next;
  if (!props_equal(props, kEmpty)) next = std::make_unique<ElementProps>(std::move(props));
  const bool same = next ? instance->given_props && props_equal(*next, *instance->given_props) : !instance->given_props;
  if (same) return;
  instance->given_props = std::move(next);
  instance->props_changed = true;
  state.queue_instance(host);
}

std::optional<ViewRow> update_component_row(ComponentState& state, std::optional<ViewRow> previous,
                                            ElementBuilder builder, NodeId owner_host,
                                            ComponentInstance* owner_instance) {
  std::shared_ptr<ComponentPayload> payload = std::get<ComponentBuilderPayload>(builder.payload).payload;
  if (!payload) qel_util::invariant_stop("a component builder carries its payload");
  if (std::optional<ReactivePropInputs> inputs = take_reactive_inputs(builder)) {
    evaluate_inputs_once(builder, std::move(*inputs));
  }
  put_text_first(builder);

  // The host element and its component.
  NodeId node = 0;
  std::vector<ViewRow> previous_children;
  std::unique_ptr<RowState> row_state;
  if (previous) {
    node = previous->node;
    previous_children = std::move(previous->child_rows);
    row_state = std::move(previous->state);
  } else {
    std::optional<NodeId> made = create_element_node(state, owner_host, builder.element_kind.value_or(0));
    if (!made) return std::nullopt;
    node = *made;
  }
  if (!row_state) row_state = std::make_unique<RowState>();
  if (!state.is_host(node)) mount_payload_component(state, node, *payload);
  if (payload->props) set_payload_props(state, node, *payload->props);

  // Handlers: the owner's callbacks for this node go, the component's own
  // handler list is replaced, then the payload's callbacks are recorded.
  if (previous && owner_instance) {
    std::erase_if(owner_instance->component_handlers, [&](const ComponentHandler& h) { return h.node == node; });
  }
  if (ComponentInstance* component = state.find(node)) {
    const EventSet before = event_set_of(component->event_handlers);
    component->event_handlers = std::move(builder.handlers);
    const EventSet after = event_set_of(component->event_handlers);
    send_listening_changes(state, node, before, after);
    row_state->events = after;
  }
  builder.handlers.clear();
  if (owner_instance) {
    for (const HandlerEntry& callback : payload->callbacks) {
      owner_instance->component_handlers.push_back({node, callback.handler, callback.event_kind});
    }
  }

  // The children holder's children become the rows of a kind 10 row.
  std::optional<ViewRow> holder_row;
  if (auto at = std::find_if(previous_children.begin(), previous_children.end(),
                             [](const ViewRow& row) { return row.kind == RowKind::ChildrenHolder; });
      at != previous_children.end()) {
    holder_row = std::move(*at);
    previous_children.erase(at);
  }
  auto holder = std::find_if(builder.children.begin(), builder.children.end(), [](const ElementBuilder& b) {
    return std::holds_alternative<ChildrenHolderPayload>(b.payload);
  });
  if (holder != builder.children.end()) {
    ElementBuilder held = std::move(*holder);
    builder.children.erase(holder);
    std::vector<ViewItem> items;
    items.reserve(held.children.size());
    for (ElementBuilder& child : held.children) items.emplace_back(BuilderItem{std::move(child), {}});
    std::vector<ViewRow> before = holder_row ? std::move(holder_row->child_rows) : std::vector<ViewRow>{};
    Placement placed = place_rows(state, node, std::move(before), std::move(items), owner_host, owner_instance);
    if (!holder_row) {
      holder_row.emplace();
      holder_row->kind = RowKind::ChildrenHolder;
    }
    holder_row->child_rows = std::move(placed.rows);
  } else if (holder_row) {
    dispose_row(state, std::move(*holder_row));
    holder_row.reset();
  }

  // The view's props and style for the component: its root element shows
  // the style after its own, as a host's class entries.
  if (state.is_host(node)) {
    set_given_props(state, node, std::move(builder.props));
    set_host_class_entries(state, node, std::move(builder.style.entries));
  }

  std::vector<ElementBuilder> children = std::move(builder.children);
  builder.children.clear();
  if (ComponentInstance* component = state.find(node); component && component->descriptor &&
                                                       component->descriptor->report_children) {
    children = split_reported_children(*component, std::move(children));
  }
  std::vector<ViewRow> child_rows =
      place_children(state, node, std::move(previous_children), std::move(children), owner_host, owner_instance);
  if (holder_row) child_rows.push_back(std::move(*holder_row));

  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = RowKind::Component;
  row.name = StrRef::copy_of(payload->type_name);
  row.node = node;
  row.element_kind = builder.element_kind.value_or(kNoElementKind);
  row.child_rows = std::move(child_rows);
  row.state = std::move(row_state);
  return row;
}

}  // namespace qel_core::components::rows
