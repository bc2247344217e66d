/*
 * Turns an element builder into a row by comparing it with what the previous row last applied and
 * sending commands for the differences. `update_row` hands component builders to the component
 * path and bare text to `update_bare_text`; other builders go through reactive inputs, props,
 * style, own text, events and then children, which `place_children` places with the instance
 * passed along. The applied state travels in the row's RowState. For nodes with reactive inputs a
 * copy is also parked on the instance, where update passes can change it between builds, so a
 * rebuild takes the parked copy back before it compares anything.
 */
#include "qel_core/components/rows/rows.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/rows/component_row.h"
#include "qel_core/components/props/listening.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/flow/view_effects.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/style/style_equality.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline rows {

namespace {

using messages::OpRecord;

// Sends a create command; on a refusal logs it for the application author.
bool create_node(ComponentState& state, OpRecord command) {
  // Callers register the node in `owner_hosts` only after this succeeds, so a refused node gets no
  // owner entry.
  commands::OpResult made = state.send(std::move(command));
  if (made) return true;
  QEL_ERROR(reactive::kScriptLogTarget, kCreateRefusedFormat, commands::to_string(made.error()));
  return false;
}

ElementBuilder text_child(StrRef text) {
  ElementBuilder child = text_element({});
  child.text = std::move(text);
  return child;
}

// Builds or updates a row whose node is itself the text node. The id is settled first because the
// reactive inputs are installed against it, and they may fill in `builder.text`, which the
// comparison and the create command below then read.
std::optional<ViewRow> update_bare_text(ComponentState& state, std::optional<ViewRow> previous,
                                        ElementBuilder builder, std::optional<ReactivePropInputs> inputs,
                                        NodeId owner_host, ComponentInstance* instance) {
  NodeId node = previous ? previous->node : state.take_node_id();
  const bool follows = inputs.has_value();
  if (inputs) install_reactive_inputs(state, node, owner_host, std::move(*inputs), builder);
  std::unique_ptr<RowState> row_state = previous && previous->state ? std::move(previous->state)
                                                                    : std::make_unique<RowState>();
  // A text that an update pass changed since is the one on screen.
  if (previous && instance) {
    if (auto parked = instance->parked_prop_states.find(node); parked != instance->parked_prop_states.end()) {
      if (parked->second->text) row_state->text = parked->second->text;
      instance->parked_prop_states.erase(parked);
    }
  }
  // Compares with the text last applied, or with an empty one when none is recorded. For example,
  // "a" on screen and "b" in the builder sends one SetText, while "a" and "a" sends nothing.
  if (previous) {
    const StrRef& before = row_state->text ? row_state->text->text : StrRef();
    if (before.view() != builder.text.view()) {
      (void)state.send({messages::SetText{std::string(builder.text.view()), node}});
    }
  } else {
    if (!create_node(state, {messages::CreateText{std::string(builder.text.view()), node}})) return std::nullopt;
    state.owner_hosts.insert_or_assign(node, owner_host);
  }
  // For bare text the recorded node is the row's own node. An element row records a separate text
  // node below it instead.
  row_state->text = TextNodeState{builder.text, node};
  if (follows && instance) {
    auto parked = std::make_unique<ParkedPropState>();
    parked->text = row_state->text;
    instance->parked_prop_states.insert_or_assign(node, std::move(parked));
  }
  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = RowKind::BareText;
  row.node = node;
  row.element_kind = messages::element_kind::kText;
  row.state = std::move(row_state);
  return row;
}

}  // namespace

// Absent and empty text differ here: an absent text removes and releases the text node, while a
// present but empty one keeps or makes a node that shows nothing. The returned state must replace
// the caller's `previous`, because after a removal the old one names a released node.
std::optional<TextNodeState> apply_text(ComponentState& state, NodeId parent, NodeId owner_host, StrRef text,
                                        std::optional<TextNodeState> previous) {
  if (!text.present()) {
    if (previous) {
      (void)state.send({messages::RemoveChild{parent, previous->node}});
      (void)state.send({messages::ReleaseNodeRecord{previous->node}});
    }
    return std::nullopt;
  }
  if (!previous) {
    NodeId node = state.take_node_id();
    if (!create_node(state, {messages::CreateText{std::string(text.view()), node}})) return std::nullopt;
    state.owner_hosts.insert_or_assign(node, owner_host);
    (void)state.send({messages::InsertChild{0, records::kNoNode, parent, node}});
    return TextNodeState{std::move(text), node};
  }
  if (previous->text.view() != text.view()) {
    (void)state.send({messages::SetText{std::string(text.view()), previous->node}});
  }
  return TextNodeState{std::move(text), previous->node};
}

std::optional<NodeId> create_element_node(ComponentState& state, NodeId owner_host, uint8_t element_kind) {
  const NodeId node = state.take_node_id();
  if (!create_node(state, {messages::CreateElement{node, element_kind}})) return std::nullopt;
  state.owner_hosts.insert_or_assign(node, owner_host);
  return node;
}

// Without an instance the kinds are still collected, so listening is sent, but no handler is
// stored. Entries are appended without looking for earlier ones; `apply_events` clears the node's
// old entries first, and a direct caller has to take care of that itself.
EventSet record_handlers(ComponentInstance* instance, NodeId target, const ElementBuilder& builder) {
  EventSet next;
  for (const HandlerEntry& entry : builder.handlers) {
    if (entry.event_kind > kMaxEventKind) qel_util::invariant_stop(kEventKindMessage);
    next.add(entry.event_kind);
    if (instance) instance->handler_table[target].push_back(entry);
  }
  if (builder.prop_block) {
    next.add(kTouchEventKind);
    if (instance) instance->node_prop_blocks.emplace_back(target, builder.prop_block);
  }
  return next;
}

namespace {

// Calls `send(kind)` for each kind whose bit differs between the sets and
// is not kept, lowest first.
template <class Send>
void for_each_changed_kind(EventSet old, EventSet next, EventSet kept, Send&& send) {
  // Two 64-bit words hold the kinds, so kind 70 is bit 6 of word 1 (1 * 64 + 6). The xor leaves
  // the bits that differ, and `changed & (changed - 1)` clears the lowest one after it has been
  // read, which gives ascending order and ends the loop. Bits 98 to 127 fit the words but are no
  // event kinds, hence the stop.
  for (uint8_t word = 0; word < 2; ++word) {
    uint64_t changed = (old.words[word] ^ next.words[word]) & ~kept.words[word];
    while (changed != 0) {
      const uint8_t kind = static_cast<uint8_t>(word * 64 + std::countr_zero(changed));
      changed &= changed - 1;
      if (kind > kMaxEventKind) qel_util::invariant_stop(kEventKindMessage);
      send(kind);
    }
  }
}

}  // namespace

void send_listening_changes(ComponentState& state, NodeId node, EventSet old, EventSet next, EventSet kept) {
  for_each_changed_kind(old, next, kept, [&](uint8_t kind) {
    (void)state.send({messages::SetEventListening{node, kind, static_cast<uint8_t>(next.has(kind) ? 1 : 0)}});
  });
}

void send_host_listening_changes(ComponentState& state, NodeId host, EventSet old, EventSet next,
                                 const ComponentInstance& instance) {
  for_each_changed_kind(old, next, {}, [&](uint8_t kind) { (void)state.send({listen_command(state, host, kind, &instance)}); });
}

// Order counts as well as content: the same declarations in another order are unequal, which
// matters because a later entry wins over an earlier one for the same property. Lists of different
// length compare unequal.
bool style_entries_equal(const style::StyleEntries& a, const style::StyleEntries& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const style::StyleValue& x, const style::StyleValue& y) { return style::values_equal(x, y); });
}

// An element does not keep its own text beside children. The text "title" with child c becomes the
// children "title", c. A present but empty text adds no child and is still cleared, and without
// children the text stays on the element for `apply_text`.
void put_text_first(ElementBuilder& builder) {
  if (builder.children.empty() || !builder.text.present()) return;
  if (!builder.text.view().empty()) builder.children.insert(builder.children.begin(), text_child(builder.text));
  builder.text = StrRef();
}

EventSet apply_events(ComponentState& state, NodeId owner_host, NodeId node, const ElementBuilder& builder,
                      EventSet old, ComponentInstance* instance) {
  // Old entries go before the new ones are recorded, or a rebuilt element would call its handlers
  // twice. An empty old set means nothing was recorded for the node, so there is nothing to clear.
  // Handlers are replaced even when the kinds are unchanged and no command is sent, since the
  // handler objects may be new.
  if (instance && !old.empty()) {
    instance->handler_table.erase(node);
    std::erase_if(instance->node_prop_blocks, [&](const auto& entry) { return entry.first == node; });
  }
  const EventSet next = record_handlers(instance, node, builder);
  if (instance && node == owner_host) {
    // The host's own element: its listening also follows the instances
    // above and the script's handlers on the host.
    instance->own_listens = next;
    send_host_listening_changes(state, node, old, next, *instance);
    return next;
  }
  send_listening_changes(state, node, old, next);
  return next;
}

// A reused row keeps its node, and nothing here compares or changes that node's element kind, so
// the caller must pass a `previous` that fits the builder.
std::optional<ViewRow> update_row(ComponentState& state, std::optional<ViewRow> previous, ElementBuilder builder,
                                  const ExpectedRow& expected, NodeId owner_host, ComponentInstance* instance) {
  if (std::holds_alternative<ComponentBuilderPayload>(builder.payload)) {
    return update_component_row(state, std::move(previous), std::move(builder), owner_host, instance);
  }
  // A computed text with children becomes a text element, the first child.
  if (!builder.children.empty() && builder.text_source) {
    // Has to happen before `take_reactive_inputs`, so that the source belongs to the new child and
    // not to this element. Clearing the fixed text keeps `put_text_first` from adding a second
    // text child.
    ElementBuilder first;
    first.element_kind = messages::element_kind::kText;
    first.text_source = std::move(builder.text_source);
    builder.children.insert(builder.children.begin(), std::move(first));
    builder.text = StrRef();
  }
  std::optional<ReactivePropInputs> inputs = take_reactive_inputs(builder);
  if (builder.kind() == BuilderKind::BareText) {
    return update_bare_text(state, std::move(previous), std::move(builder), std::move(inputs), owner_host,
                            instance);
  }
  put_text_first(builder);

  NodeId node = 0;
  std::unique_ptr<RowState> before;
  std::vector<ViewRow> previous_children;
  if (previous) {
    node = previous->node;
    before = std::move(previous->state);
    previous_children = std::move(previous->child_rows);
    if (instance) {
      // An update pass may have changed props, style or text since the row was built. Comparing
      // with the row's older copy could leave out a command that is needed, so the parked values
      // replace it. The entry is erased here and parked anew below if the builder still has
      // reactive inputs.
      if (auto parked = instance->parked_prop_states.find(node); parked != instance->parked_prop_states.end()) {
        if (!before) before = std::make_unique<RowState>();
        before->props = std::move(parked->second->props);
        before->style = std::move(parked->second->style);
        if (parked->second->text) before->text = std::move(parked->second->text);
        instance->parked_prop_states.erase(parked);
      }
    }
  } else {
    std::optional<NodeId> made =
        create_element_node(state, owner_host, builder.element_kind.value_or(messages::element_kind::kView));
    if (!made) return std::nullopt;
    node = *made;
  }
  if (!before) before = std::make_unique<RowState>();
  // Runs before the comparisons below, since the first run puts the computed values into the
  // builder, and the element is made with them.
  if (inputs) install_reactive_inputs(state, node, owner_host, std::move(*inputs), builder);

  // Props, then the style entries when the props did not already send them.
  const bool style_sent = components::apply_binding(state, node, builder.props, before->props, &builder.style.entries);
  if (!style_sent && !style_entries_equal(builder.style.entries, before->style)) {
    (void)state.send(attributes_command(state.style_cache, node, builder.props.attributes, {}, &builder.style.entries,
                                         animated_of(builder.props)));
  }

  // The applied state is updated in place: a reused row allocates nothing.
  std::unique_ptr<RowState>& after = before;
  // Own text is settled before children are placed. If an element that had its own text now has
  // children, `put_text_first` has already moved the text out, so this call removes the old text
  // node and the text returns as a child row.
  after->text = apply_text(state, node, owner_host, std::move(builder.text), std::move(after->text));
  builder.text = StrRef();
  if (inputs && instance) {
    // Parked after `apply_text`, so that the copy names the current text node. The props are
    // cloned because the row takes the builder's own props further down.
    auto parked = std::make_unique<ParkedPropState>();
    parked->props = clone_props(builder.props);
    parked->style = builder.style.entries;
    parked->text = after->text;
    instance->parked_prop_states.insert_or_assign(node, std::move(parked));
  }
  after->events = apply_events(state, owner_host, node, builder, after->events, instance);

  std::vector<ElementBuilder> children = std::move(builder.children);
  builder.children.clear();
  const bool scroll = builder.element_kind == messages::element_kind::kScroll;
  // A counter rather than a flag, so nested scroll elements add up: 2 inside a scroll within a
  // scroll, and back to 1 when the inner one is done. The raise and the drop must stay paired
  // around `place_children`.
  if (scroll) ++state.cull_override;
  std::vector<ViewRow> child_rows =
      place_children(state, node, std::move(previous_children), std::move(children), owner_host, instance);
  if (scroll) --state.cull_override;

  after->props = std::move(builder.props);
  after->style = std::move(builder.style.entries);
  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = expected.kind;
  row.name = expected.name;
  row.node = node;
  // Records that the builder named no kind, although the node itself was then created as a view.
  row.element_kind = builder.element_kind.value_or(kNoElementKind);
  row.child_rows = std::move(child_rows);
  row.state = std::move(after);
  return row;
}

}  // namespace qel_core::components::rows
