#include "qel_core/components/rows/placement.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/flow/view_effects.h"
#include "qel_core/components/instances/host_object.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/rows/row_walks.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/components/props/slot_target.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/components/props/apply_binding.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_util/log.h"

namespace qel_core::components::inline rows {

namespace r = reactive;

ViewRow PreviousRows::take(size_t i) {
  taken[i] = 1;
  return std::move(rows[i]);
}

namespace {

constexpr std::string_view kSlotKeyPrefix = "slot:";

void log_children_once() { QEL_ERROR(r::kScriptLogTarget, "{}", kPlacesChildrenOnceMessage); }

bool children_placed_already(const PlacementRun& run) {
  return run.children.placed == 1 ||
         (run.instance && run.instance->children_placement != ChildrenPlacement::NotPlaced);
}

void build_key_index(PlacementRun& run) {
  RowMatcher& m = run.matcher;
  m.built = true;
  ++m.builds;
  m.chain.assign(run.previous.size(), RowMatcher::kNone);
  for (size_t i = run.previous.size(); i-- > 0;) {
    const ViewRow& row = run.previous.rows[i];
    if (!run.previous.free(i) || !row.key.present()) continue;
    auto [it, inserted] = m.key_index.try_emplace(row.key.view(), i);
    if (!inserted) {
      m.chain[i] = it->second;
      it->second = i;
    }
  }
}

// The first untaken previous row of a kind (and name, when given).
std::optional<size_t> first_of_kind(const PlacementRun& run, RowKind kind, const StrRef* name) {
  for (size_t i = 0; i < run.previous.size(); ++i) {
    const ViewRow& row = run.previous.rows[i];
    if (!run.previous.free(i) || row.kind != kind) continue;
    if (name && row.name.view() != name->view()) continue;
    return i;
  }
  return std::nullopt;
}

bool same_shape(const ViewRow& row, uint8_t element_kind, RowKind kind) {
  return row.element_kind == element_kind && row.kind == kind;
}

// The previous row an element-like builder may reuse.
std::optional<size_t> find_reusable(PlacementRun& run, const ElementBuilder& builder, uint8_t element_kind,
                                    RowKind kind) {
  PreviousRows& prev = run.previous;
  if (builder.key.present()) {
    if (prev.size() <= kLinearSearchRows) {
      for (size_t i = 0; i < prev.size(); ++i) {
        if (prev.free(i) && row_key_eq(prev.rows[i].key, builder.key) && same_shape(prev.rows[i], element_kind, kind)) {
          return i;
        }
      }
      return std::nullopt;
    }
    if (!run.matcher.built) build_key_index(run);
    auto head = run.matcher.key_index.find(builder.key.view());
    if (head == run.matcher.key_index.end()) return std::nullopt;
    for (uint64_t i = head->second; i != RowMatcher::kNone; i = run.matcher.chain[i]) {
      if (!prev.free(i)) {
        if (head->second == i) head->second = run.matcher.chain[i];
        continue;
      }
      if (same_shape(prev.rows[i], element_kind, kind)) return i;
    }
    return std::nullopt;
  }
  for (const RowMatcher::KindList& e : run.matcher.exhausted) {
    if (e.element_kind == element_kind && e.row_kind == kind) return std::nullopt;
  }
  for (size_t i = run.unkeyed_cursor; i < prev.size(); ++i) {
    if (prev.free(i) && !prev.rows[i].key.present() && same_shape(prev.rows[i], element_kind, kind)) {
      run.unkeyed_cursor = i + 1;
      return i;
    }
  }
  push_kind_list(run.matcher.exhausted, element_kind, kind);
  return std::nullopt;
}

std::optional<ViewRow> build_element(ComponentState& state, PlacementRun& run, ElementBuilder builder, RowKind kind) {
  const uint8_t element_kind =
      kind == RowKind::BareText ? messages::element_kind::kText : builder.element_kind.value_or(kNoElementKind);
  std::optional<ViewRow> previous;
  if (std::optional<size_t> match = find_reusable(run, builder, element_kind, kind)) previous = run.previous.take(*match);
  return update_row(state, std::move(previous), std::move(builder), ExpectedRow{kind, {}}, run.owner_host,
                    run.instance);
}

void build_handler_element(ComponentState& state, PlacementRun& run, ElementBuilder builder, EventHandlerRef handler) {
  const uint8_t element_kind = builder.element_kind.value_or(kNoElementKind);
  std::optional<ViewRow> previous;
  if (std::optional<size_t> match = find_reusable(run, builder, element_kind, RowKind::Element)) {
    previous = run.previous.take(*match);
  }
  const bool reused = previous.has_value();
  std::optional<ViewRow> row = update_row(state, std::move(previous), std::move(builder), ExpectedRow{}, run.owner_host,
                                          run.instance);
  if (!row) return;
  // A reused node keeps the handler it has.
  if (!reused) {
    if (element_kind == messages::element_kind::kView && state.dispatcher().is_live(row->node)) {
      state.view_handlers.insert_or_assign(row->node, std::move(handler));
    } else {
      state.pending_handlers.emplace_back(row->node, std::move(handler));
    }
  }
  run.out.push_back(std::move(*row));
}

bool is_bare(const ElementBuilder& b) {
  static const ElementProps kDefaultProps;
  return props_equal(b.props, kDefaultProps) && !b.text.present() && b.children.empty() && b.handlers.empty() &&
         !b.text_source && b.prop_bindings.empty() && !b.style.binding && b.style.entries.empty() &&
         b.value_modifiers.empty() && !b.prop_block;
}

void build_slot_outlet(PlacementRun& run, StrRef name) {
  if (std::optional<size_t> old = first_of_kind(run, RowKind::SlotOutlet, &name)) (void)run.previous.take(*old);
  ViewRow row;
  row.kind = RowKind::SlotOutlet;
  row.name = std::move(name);
  run.out.push_back(std::move(row));
}

// The pressable elements in a slot target that its host's view places
// again: whether they take the focus themselves depends on the elements
// the host puts around the slot, so their semantics are sent again.
void mark_pressables_in_slot(ComponentState& state, NodeId target) {
  tree::ElementTree& tree = state.dispatcher().tree_mut();
  const std::optional<uint32_t> key = tree.find(target);
  if (!key) return;
  constexpr uint8_t kPress = records::to_byte(records::EventKind::Press);
  std::vector<uint32_t> stack{*key};
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    const tree::ElementNode& n = tree.element(at);
    for (uint32_t child : n.children) {
      if (tree.contains(child) && tree.element(child).parent == at) stack.push_back(child);
    }
    if (n.listeners().has(kPress)) tree.invalidate_node(at, tree::dirty::kSemantics);
  }
}

// The host's pressable elements around a slot it places again: whether
// they take the focus depends on what the slot holds, so their semantics
// are sent again too.
void mark_pressables_around_slot(ComponentState& state, NodeId parent, NodeId host) {
  tree::ElementTree& tree = state.dispatcher().tree_mut();
  constexpr uint8_t kPress = records::to_byte(records::EventKind::Press);
  for (std::optional<uint32_t> at = tree.find(parent); at && *at != layout::kNoNode;) {
    const tree::ElementNode& n = tree.element(*at);
    const auto owner = state.owner_hosts.find(n.id);
    if (owner == state.owner_hosts.end() || owner->second != host) break;
    if (n.listeners().has(kPress)) tree.invalidate_node(*at, tree::dirty::kSemantics);
    at = n.parent;
  }
}

void build_slot(ComponentState& state, PlacementRun& run, ElementBuilder builder, StrRef name) {
  ComponentInstance* instance = run.instance;
  if (instance && instance->fill(name.view())) {
    if (is_bare(builder)) return build_slot_outlet(run, std::move(name));
    // A wrapping element whose only child is the slot's outlet.
    builder.payload = PlainPayload{};
    ElementBuilder outlet;
    outlet.payload = SlotOutletPayload{name};
    builder.children.clear();
    builder.children.push_back(std::move(outlet));
    if (!builder.key.present()) builder.key = StrRef::copy_of(fmt::format("{}{}", kSlotKeyPrefix, name.view()));
    std::optional<ViewRow> row = build_element(state, run, std::move(builder), RowKind::Element);
    if (!row) return;
    state.slot_nodes.insert(row->node);
    if (std::optional<uint32_t> key = state.dispatcher().key_of(row->node)) {
      state.dispatcher().tree_mut().invalidate_node(*key, kStyleAndLayoutBits);
    }
    run.out.push_back(std::move(*row));
    return;
  }
  std::optional<NodeId> target = instance ? instance->slot_target(name.view()) : std::nullopt;
  if (!target) return;
  std::optional<ViewRow> previous;
  for (size_t i = 0; i < run.previous.size(); ++i) {
    const ViewRow& row = run.previous.rows[i];
    if (run.previous.free(i) && row.kind == RowKind::Slot && row.node == *target) {
      previous = run.previous.take(i);
      break;
    }
  }
  // The builder goes onto the target over what the row applied last.
  std::vector<ViewRow> previous_children = previous ? std::move(previous->child_rows) : std::vector<ViewRow>{};
  std::vector<ElementBuilder> children = std::move(builder.children);
  builder.children.clear();
  const uint8_t element_kind = builder.element_kind.value_or(kNoElementKind);
  ViewRow row = apply_slot(state, std::move(previous), *target, builder, run.owner_host, instance);
  row.name = std::move(name);
  row.element_kind = element_kind;
  row.child_rows =
      place_children(state, *target, std::move(previous_children), std::move(children), run.owner_host, instance);
  mark_pressables_in_slot(state, *target);
  mark_pressables_around_slot(state, run.parent, run.owner_host);
  run.out.push_back(std::move(row));
}

void build_slot_fill(ComponentState& state, PlacementRun& run, ElementBuilder builder, StrRef name) {
  std::vector<ViewRow> previous_content;
  if (std::optional<size_t> old = first_of_kind(run, RowKind::SlotFill, &name)) {
    previous_content = run.previous.take(*old).child_rows;
  }
  std::vector<ViewItem> items;
  items.reserve(builder.children.size());
  for (ElementBuilder& child : builder.children) items.emplace_back(BuilderItem{std::move(child), OwnerScope{}});
  std::optional<FillScope> outer = std::exchange(state.fill_scope, FillScope{run.parent, name});
  Placement content = place_rows(state, run.parent, std::move(previous_content), std::move(items), run.owner_host,
                                 run.instance);
  state.fill_scope = std::move(outer);
  ViewRow row;
  row.kind = RowKind::SlotFill;
  row.name = std::move(name);
  row.child_rows = std::move(content.rows);
  run.out.push_back(std::move(row));
}

void build_children_outlet(PlacementRun& run) {
  if (children_placed_already(run)) return log_children_once();
  if (std::optional<size_t> old = first_of_kind(run, RowKind::ChildrenOutlet, nullptr)) (void)run.previous.take(*old);
  run.children = ChildrenPlaced{1, run.out.size()};
  if (run.instance) run.instance->children_owner = reactive::current_owner_handle();
  ViewRow row;
  row.kind = RowKind::ChildrenOutlet;
  run.out.push_back(std::move(row));
}

void build_single_child(PlacementRun& run, ElementBuilder builder, NodeId node) {
  PreviousRows& prev = run.previous;
  std::optional<size_t> old;
  if (prev.size() > kLinearSearchRows) {
    RowMatcher& m = run.matcher;
    if (!m.node_index_built) {
      m.node_index_built = true;
      for (size_t i = 0; i < prev.size(); ++i) {
        if (prev.rows[i].kind == RowKind::SingleChild) m.node_index.try_emplace(prev.rows[i].node, i);
      }
    }
    if (auto it = m.node_index.find(node); it != m.node_index.end() && prev.free(it->second)) old = it->second;
  } else {
    for (size_t i = 0; i < prev.size(); ++i) {
      if (prev.free(i) && prev.rows[i].kind == RowKind::SingleChild && prev.rows[i].node == node) {
        old = i;
        break;
      }
    }
  }
  if (old) (void)prev.take(*old);
  if (!run.instance || !run.instance->children.contains(node)) return;
  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = RowKind::SingleChild;
  row.node = node;
  run.out.push_back(std::move(row));
}

void build_slot_with_value(ComponentState& state, PlacementRun& run, ElementBuilder builder,
                           std::shared_ptr<SlotValue> slot) {
  if (!slot) return;
  ComponentInstance* instance = run.instance;
  std::optional<NodeId> target = instance ? instance->slot_target(slot->name.view()) : std::nullopt;
  if (!target) return;
  const NodeId n = *target;
  std::optional<ViewRow> previous;
  for (size_t i = 0; i < run.previous.size(); ++i) {
    const ViewRow& row = run.previous.rows[i];
    if (run.previous.free(i) && row.kind == RowKind::Slot && row.node == n) {
      previous = run.previous.take(i);
      break;
    }
  }
  // What the target shows now: the value a value view parked, else the one
  // the previous row sent, else nothing.
  PlainValueRecord before;
  if (auto parked = state.parked_values.find(n); parked != state.parked_values.end()) {
    before = parked->second;
    state.parked_values.erase(parked);
  } else if (previous && previous->state && previous->state->value) {
    before = *previous->state->value;
  }
  PlainValueRecord value = slot->value;
  if (!builder.value_modifiers.empty()) make_value_view(state, n, value, std::exchange(builder.value_modifiers, {}));
  send_plain_value_changes(state, n, value, before);

  std::vector<ViewRow> previous_children = previous ? std::move(previous->child_rows) : std::vector<ViewRow>{};
  std::vector<ElementBuilder> children = std::move(builder.children);
  builder.children.clear();
  const uint8_t element_kind = builder.element_kind.value_or(kNoElementKind);
  ViewRow row = apply_slot(state, std::move(previous), n, builder, run.owner_host, instance);
  if (!row.state) row.state = std::make_unique<RowState>();
  row.state->value = value;
  row.name = slot->name;
  row.element_kind = element_kind;

  // The target's children, now and later, are rendered by the host object.
  // A list target's rows are framed by it too; the word is its row count.
  commands::Dispatcher& d = state.dispatcher();
  uint32_t word = 0;
  if (auto record = state.list_records.find(n); record != state.list_records.end()) {
    record->second.slot_value = slot->host;
    word = record->second.count;
  }
  state.registered_hosts.insert_or_assign(n, ComponentState::RegisteredHost{slot->host, word});
  for (NodeId child : d.child_ids(n)) attach_host(state, child, slot->host);
  row.child_rows = place_children(state, n, std::move(previous_children), std::move(children), run.owner_host, instance);
  run.out.push_back(std::move(row));
}

void build_flow(ComponentState& state, PlacementRun& run, ElementBuilder builder) {
  const bool custom = std::holds_alternative<components::Custom>(std::get<FlowPayload>(builder.payload).child);
  FlowPlacement at{run.parent, run.owner_host, state.fill_scope ? &*state.fill_scope : nullptr,
                   custom && state.cull_override > 0};
  ViewRow row = build_flow_row(state.flows, state.view_ops, at, std::move(builder));
  if (run.instance) run.instance->flows.push_back(row.flow_id);
  run.out.push_back(std::move(row));
}

// Takes `id` out of `parent` while it is still there; a node placed
// elsewhere meanwhile stays where it is.
void detach_from(ComponentState& state, NodeId parent, NodeId id) {
  commands::Dispatcher& d = state.dispatcher();
  const std::optional<uint32_t> key = d.key_of(id);
  const std::optional<uint32_t> parent_key = d.key_of(parent);
  if (!key || !parent_key || d.tree().element(*key).parent != *parent_key) return;
  (void)state.send({messages::RemoveChild{parent, id}});
}

}  // namespace

std::optional<size_t> find_keyed(PlacementRun& run, std::string_view key) {
  if (!run.matcher.built) build_key_index(run);
  auto head = run.matcher.key_index.find(key);
  if (head == run.matcher.key_index.end()) return std::nullopt;
  for (uint64_t i = head->second; i != RowMatcher::kNone; i = run.matcher.chain[i]) {
    if (run.previous.free(i)) return i;
    head->second = run.matcher.chain[i];
  }
  return std::nullopt;
}

void build_row(ComponentState& state, PlacementRun& run, ElementBuilder builder) {
  BuilderPayload payload = std::exchange(builder.payload, PlainPayload{});
  std::optional<ViewRow> row;
  if (std::holds_alternative<PlainPayload>(payload) || std::holds_alternative<ChildrenHolderPayload>(payload)) {
    row = build_element(state, run, std::move(builder), RowKind::Element);
  } else if (std::holds_alternative<BareTextPayload>(payload)) {
    builder.payload = BareTextPayload{};
    row = build_element(state, run, std::move(builder), RowKind::BareText);
  } else if (auto* h = std::get_if<HandlerPayload>(&payload)) {
    return build_handler_element(state, run, std::move(builder), std::move(h->handler));
  } else if (auto* s = std::get_if<SlotPayload>(&payload)) {
    return build_slot(state, run, std::move(builder), std::move(s->name));
  } else if (auto* v = std::get_if<SlotWithValuePayload>(&payload)) {
    return build_slot_with_value(state, run, std::move(builder), std::move(v->slot));
  } else if (auto* f = std::get_if<SlotFillPayload>(&payload)) {
    return build_slot_fill(state, run, std::move(builder), std::move(f->name));
  } else if (auto* o = std::get_if<SlotOutletPayload>(&payload)) {
    return build_slot_outlet(run, std::move(o->name));
  } else if (std::holds_alternative<ChildrenOutletPayload>(payload)) {
    return build_children_outlet(run);
  } else if (auto* c = std::get_if<SingleChildPayload>(&payload)) {
    return build_single_child(run, std::move(builder), c->node);
  } else if (std::holds_alternative<FlowPayload>(payload)) {
    builder.payload = std::move(payload);
    return build_flow(state, run, std::move(builder));
  } else if (auto* l = std::get_if<ListBuilderPayload>(&payload)) {
    // A list element whose rows the list record keeps.
    std::shared_ptr<ListSpec> spec = std::move(l->spec);
    builder.element_kind = messages::element_kind::kList;
    row = build_element(state, run, std::move(builder), RowKind::List);
    if (row && spec) mount_list(state, row->node, run.owner_host, std::move(*spec));
  } else if (std::holds_alternative<ComponentBuilderPayload>(payload)) {
    // A component item is never matched with a previous row by position.
    builder.payload = std::move(payload);
    row = update_row(state, std::nullopt, std::move(builder), ExpectedRow{RowKind::Component, {}}, run.owner_host,
                     run.instance);
  }
  // A children render function that reaches this step has no place here.
  if (row) run.out.push_back(std::move(*row));
}

Placement place_rows(ComponentState& state, NodeId parent, std::vector<ViewRow> previous, std::vector<ViewItem> items,
                     NodeId owner_host, ComponentInstance* instance) {
  // Children render functions are replaced before anything is built.
  const bool has_render = std::any_of(items.begin(), items.end(), [](const ViewItem& item) {
    const auto* b = std::get_if<BuilderItem>(&item);
    return b && std::holds_alternative<ChildrenRenderPayload>(b->builder.payload);
  });
  if (has_render) {
    std::vector<ViewItem> expanded;
    expanded.reserve(items.size() + (instance ? instance->children.size() : 0));
    for (ViewItem& item : items) {
      auto* b = std::get_if<BuilderItem>(&item);
      auto* render = b ? std::get_if<ChildrenRenderPayload>(&b->builder.payload) : nullptr;
      if (!render) {
        expanded.push_back(std::move(item));
        continue;
      }
      if (!instance) continue;
      if (instance->children_placement != ChildrenPlacement::NotPlaced) {
        log_children_once();
        continue;
      }
      instance->children_placement = ChildrenPlacement::OwnView;
      expanded.emplace_back(BuilderItem{render->render->expand(*instance), b->scope});
    }
    items = std::move(expanded);
  }

  PlacementRun run{parent, owner_host, instance, PreviousRows(std::move(previous)), {}, {}, 0, 0, {}};
  run.out.reserve(items.size());
  for (ViewItem& item : items) {
    if (auto* keep = std::get_if<KeepMarker>(&item)) {
      std::optional<size_t> match;
      const size_t c = run.keep_cursor;
      if (c < run.previous.size() && run.previous.free(c) && row_key_eq(run.previous.rows[c].key, keep->key)) {
        match = c;
      } else if (run.previous.size() <= kLinearSearchRows) {
        for (size_t i = 0; i < run.previous.size(); ++i) {
          if (run.previous.free(i) && row_key_eq(run.previous.rows[i].key, keep->key)) {
            match = i;
            break;
          }
        }
      } else {
        match = find_keyed(run, keep->key.view());
      }
      if (match) {
        run.keep_cursor = *match + 1;
        run.out.push_back(run.previous.take(*match));
      } else {
        QEL_ERROR(kLogTarget, "{}", kKeptRowGoneMessage);
      }
      continue;
    }
    BuilderItem& built = std::get<BuilderItem>(item);
    if (built.scope.current) {
      build_row(state, run, std::move(built.builder));
    } else {
      r::OwnerBatchGuard guard = r::enter_owner_batch(built.scope.owner);
      build_row(state, run, std::move(built.builder));
      r::leave_owner_batch(guard);
    }
  }

  // Withdrawal of what nothing kept or reused.
  const bool from_host = parent != owner_host && state.is_host(parent);
  for (size_t i = 0; i < run.previous.size(); ++i) {
    if (!run.previous.free(i)) continue;
    ViewRow row = run.previous.take(i);
    withdraw_slot_outlets(state, row, instance);
    // The script's content of a named slot leaves with the slot's outlet.
    if (!from_host && row.kind == RowKind::SlotOutlet && instance) {
      std::vector<NodeId> slotted;
      instance->append_slotted(row.name.view(), slotted);
      for (NodeId id : slotted) detach_from(state, parent, id);
    }
    if (from_host) {
      std::vector<NodeId> ids;
      if (row.kind == RowKind::ChildrenOutlet) {
        if (instance) ids = instance->children.to_vec();
        for (NodeId id : ids) (void)state.host_op({messages::RemoveChild{parent, id}});
      } else {
        append_row_nodes(state, row, instance, ids);
        for (NodeId id : ids) remove_child_from_host(state, parent, id);
      }
    }
    dispose_row(state, std::move(row));
  }
  return Placement{std::move(run.out), run.children, run.matcher.built};
}

}  // namespace qel_core::components::rows
