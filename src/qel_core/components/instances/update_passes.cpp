/*
 * Brings the component tree up to date with the work queued since the last frame, in cycles that
 * draw on one shared budget. run_pending_updates alternates the op pass with the instance updates
 * until a turn finds nothing; apply_view_ops takes callbacks and ops out of the state and sends
 * each op through apply_op to its handler. The text, props and style handlers compare an op with
 * the ParkedPropState saved for its element and replace that copy, so the next op is measured
 * against the latest values.
 */
#include "qel_core/components/instances/update_passes.h"

#include "qel_core/components/instances/host_bookkeeping.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/flow/children_render.h"
#include "qel_core/components/flow/children_update.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/rows/component_row.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/row_update.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/components/flow/flow.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

namespace {

namespace owner = reactive;


}  // namespace

// Climbs from the node to its ancestors and stops at the first element that decides. With window
// insets {20, 1, 2, 3}, a node in a screen gets {0, 1, 2, 3}, but a node in a modal inside that
// screen gets {20, 1, 2, 3}, because the modal is met first. An override is returned as it stands,
// even below a screen.
Insets insets_for(const ComponentState& state, NodeId node) {
  Insets values = state.window_insets;
  const tree::ElementTree& tree = state.dispatcher().tree();
  std::optional<uint32_t> key = tree.find(node);
  while (key) {
    if (!tree.contains(*key)) qel_util::invariant_stop("invalid key");
    const tree::ElementNode& element = tree.element(*key);
    // Overrides are keyed by node id while the climb goes by tree key, hence element.id.
    if (auto over = state.inset_overrides.find(element.id); over != state.inset_overrides.end()) return over->second;
    if (element.node_kind == tree::NodeKind::Screen) {
      values[0] = 0;
      return values;
    }
    if (element.node_kind == tree::NodeKind::Modal || element.parent == layout::kNoNode) return values;
    key = element.parent;
  }
  // Reached when the tree does not know the node: the window's insets hold.
  return values;
}

namespace {

void refresh_inset_signals(ComponentState& state) {
  if (state.inset_signals.empty()) return;
  // The ids are copied and each is looked up again, so no iterator into inset_signals is held
  // across a signal write. An entry that is gone by then is skipped.
  std::vector<NodeId> nodes;
  nodes.reserve(state.inset_signals.size());
  for (const auto& entry : state.inset_signals) nodes.push_back(entry.first);
  for (NodeId n : nodes) {
    auto at = state.inset_signals.find(n);
    if (at == state.inset_signals.end()) continue;
    const r::ReactiveHandle signal = at->second;
    if (!r::current_runtime().alive(signal)) {
      qel_util::invariant_stop(fmt::format("{}{}", kSignalWord, r::kDisposedSuffix));
    }
    (void)r::write_typed<Insets>(signal, insets_for(state, n), kSignalWord);
  }
}

// Null means either no instance at the host or no saved state for the node; the callers then drop
// the op. The instance keeps ownership of the result.
ParkedPropState* saved_state(ComponentState& state, NodeId host, NodeId node) {
  ComponentInstance* instance = state.find(host);
  if (!instance) return nullptr;
  auto at = instance->parked_prop_states.find(node);
  return at == instance->parked_prop_states.end() ? nullptr : at->second.get();
}

void apply_row_text(ComponentState& state, NodeId host, RowTextOp& op) {
  ParkedPropState* saved = saved_state(state, host, op.row);
  if (!saved || !saved->text) return;
  const std::string_view before = saved->text->text.view();
  // Sizes are compared first, so a shorter view that starts at the same address does not pass for
  // equal. After that, one address settles it without reading the bytes, and an equal copy
  // elsewhere still sends nothing.
  if (before.size() == op.text.view().size() &&
      (before.data() == op.text.view().data() || before == op.text.view())) {
    return;
  }
  saved->text->text = op.text;
  (void)state.send({messages::SetText{std::string(op.text.view()), saved->text->node}});
}

// A host element's style: its own entries, then those it takes from where
// the component is used (`root_attributes`, kept by the host style refresh).
style::StyleEntries with_host_entries(const style::StyleEntries& own, const ComponentInstance& instance) {
  // Works on a copy, so the saved entries stay the element's own and the given ones can be
  // withdrawn later.
  style::StyleEntries combined = own;
  combined.insert(combined.end(), instance.root_attributes.begin(), instance.root_attributes.end());
  return combined;
}

void apply_element_props(ComponentState& state, NodeId host, ElementPropsOp& op) {
  ParkedPropState* saved = saved_state(state, host, op.element);
  if (!saved || !op.props) return;
  ElementProps old = std::exchange(saved->props, clone_props(*op.props));
  // The host's own props change under the given props laid over them, and
  // its style keeps the entries it takes from where it is used.
  const ComponentInstance* instance = op.element == host ? state.find(host) : nullptr;
  if (instance && (instance->given_applied || !instance->root_attributes.empty())) {
    // The given props go over both sides, so the comparison is between what the host showed and
    // what it will show. A change to an own field that a given one covers is then no difference.
    const ElementProps before = props_with_given(old, instance->given_applied.get());
    const ElementProps after = props_with_given(saved->props, instance->given_applied.get());
    const style::StyleEntries combined = with_host_entries(saved->style, *instance);
    (void)components::apply_binding(state, op.element, after, before, &combined);
    return;
  }
  (void)components::apply_binding(state, op.element, saved->props, old, &saved->style);
}

void apply_element_style(ComponentState& state, NodeId host, ElementStyleOp& op) {
  ParkedPropState* saved = saved_state(state, host, op.element);
  if (!saved) return;
  if (style_entries_equal(saved->style, op.entries)) return;
  saved->style = std::move(op.entries);
  // Only the host element takes entries from outside; other elements of the instance are sent
  // their saved style alone.
  const ComponentInstance* instance = op.element == host ? state.find(host) : nullptr;
  if (instance && !instance->root_attributes.empty()) {
    const style::StyleEntries combined = with_host_entries(saved->style, *instance);
    (void)state.send(attributes_command(state.style_cache, op.element, saved->props.attributes, {}, &combined,
                                         animated_of(saved->props)));
    return;
  }
  (void)state.send(attributes_command(state.style_cache, op.element, saved->props.attributes, {}, &saved->style,
                                         animated_of(saved->props)));
}

void apply_host_style(ComponentState& state, NodeId host, HostStyleOp& op) {
  set_host_class_entries(state, host, std::move(op.entries));
}

void apply_plain_value(ComponentState& state, NodeId target, PlainValueOp& op) {
  // An owner disposed after the op was queued must no longer change the target, so liveness is
  // checked when the op is applied.
  if (!op.owner.present() || !owner::is_live_handle(op.owner)) return;
  auto at = state.parked_values.find(target);
  if (at == state.parked_values.end()) return;
  // The record is replaced before sending, and the previous one goes along so that only the values
  // that differ are sent.
  const PlainValueRecord previous = std::exchange(at->second, op.value);
  send_plain_value_changes(state, target, op.value, previous);
}

// Asked only for hosts waiting to be pruned: a text, props or style op is dropped when its node no
// longer belongs to the host. Other payloads are applied without this check.
bool stale(const ComponentState& state, const ViewOp& op) {
  if (!state.instances_to_prune.contains(op.id)) return false;
  NodeId node = 0;
  if (const auto* text = std::get_if<RowTextOp>(&op.payload)) {
    node = text->row;
  } else if (const auto* props = std::get_if<ElementPropsOp>(&op.payload)) {
    node = props->element;
  } else if (const auto* style = std::get_if<ElementStyleOp>(&op.payload)) {
    node = style->element;
  } else {
    return false;
  }
  return !belongs_to(state, op.id, node);
}

void apply_op(ComponentState& state, ViewOp& op) {
  if (stale(state, op)) return;
  const NodeId target = op.id;
  std::visit(
      [&](auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, RowTextOp>) {
          apply_row_text(state, target, payload);
        } else if constexpr (std::is_same_v<P, ElementPropsOp>) {
          apply_element_props(state, target, payload);
        } else if constexpr (std::is_same_v<P, ElementStyleOp>) {
          apply_element_style(state, target, payload);
        } else if constexpr (std::is_same_v<P, ChildListOp>) {
          apply_children_update(state, target, std::move(payload.children));
        } else if constexpr (std::is_same_v<P, RowPatchesOp>) {
          apply_rows_update(state, target, std::move(payload.patches));
        } else if constexpr (std::is_same_v<P, PlainValueOp>) {
          apply_plain_value(state, target, payload);
        } else if constexpr (std::is_same_v<P, HostStyleOp>) {
          apply_host_style(state, target, payload);
        } else if constexpr (std::is_same_v<P, GivenPropsOp>) {
          if (payload.props) set_given_props(state, target, std::move(*payload.props));
        } else {
          // The last branch asserts its type, so a payload type added to the variant does not
          // compile until it gets a branch of its own.
          static_assert(std::is_same_v<P, ListRowsOp>);
          apply_list_rows(state, target, payload);
        }
      },
      op.payload);
}

}  // namespace

// Any of three links is enough: the node is the host, was made by it, or is placed under it. A
// node made by one host and placed under another therefore belongs to both.
bool belongs_to(const ComponentState& state, NodeId host, NodeId node) {
  if (node == host) return true;
  if (auto made = state.owner_hosts.find(node); made != state.owner_hosts.end() && made->second == host) return true;
  auto placed = state.host_children.find(node);
  return placed != state.host_children.end() && placed->second == host;
}

r::ReactiveHandle inset_signal(ComponentState& state, NodeId node) {
  if (auto at = state.inset_signals.find(node); at != state.inset_signals.end() && r::current_runtime().alive(at->second)) {
    return at->second;
  }
  // Made in an owner scope of its own, left at once: the signal lives as
  // long as the node's entry, not as long as the caller's owner.
  r::NewOwnerGuard scope = r::enter_new_owner();
  // Compared by value, since the refresh pass writes this signal on every cycle, mostly with the
  // same insets.
  r::ReactiveHandle made =
      r::create_signal(r::make_value<Insets>(insets_for(state, node)), r::Equality::Custom, r::equal_as<Insets>);
  scope.armed = false;
  r::leave_new_owner(scope);
  state.inset_signals.insert_or_assign(node, made);
  return made;
}

bool apply_view_ops(ComponentState& state, CycleBudget& budget) {
  prune_hosts(state);
  bool work = false;
  while (budget.take()) {
    // Publishing and refreshing come before the queues are taken, so whatever they queue is still
    // handled in this cycle.
    const bool published = publish_children_snapshots(state);
    refresh_inset_signals(state);
    // Callbacks and ops are both taken before a callback runs, so what a callback queues waits for
    // the next cycle.
    std::vector<std::pair<NodeId, std::move_only_function<void()>>> callbacks =
        std::exchange(state.pending_host_callbacks, {});
    std::vector<ViewOp> ops = state.view_ops->take();
    if (callbacks.empty() && ops.empty()) return work || published;
    for (auto& [node, callback] : callbacks) {
      if (callback) callback();
    }
    for (ViewOp& op : ops) apply_op(state, op);
    // stale() reads the hosts waiting for pruning while the ops run, so they are removed only
    // after the batch.
    prune_hosts(state);
    work = true;
  }
  return work;
}

bool apply_view_ops(ComponentState& state) {
  CycleBudget budget;
  return apply_view_ops(state, budget);
}

// Deferred instances are left out on purpose: one whose element stays detached would otherwise
// keep the phase cycling until the cap.
bool cycle_work_left(const ComponentState& state) {
  return !state.children_changed.empty() || !state.view_ops->empty();
}

// Each turn takes one cycle here and the op pass takes at least one more while any are left. A
// call with nothing to do therefore reports 2 cycles.
bool run_pending_updates(ComponentState& state, uint32_t* cycles) {
  CycleBudget budget;
  bool any = false;
  while (budget.take()) {
    bool work = apply_view_ops(state, budget);
    // The call stands before the || so that it runs even when work is already true; the other
    // order would skip it.
    work = run_queued_instances(state) || work;
    work = retry_deferred_instances(state) || work;
    any = any || work;
    if (!work && !cycle_work_left(state)) {
      if (cycles) *cycles = kMaxComponentCycles - budget.left;
      return any;
    }
  }
  if (cycles) *cycles = kMaxComponentCycles;
  report_cycle_cap(state);
  return true;
}

std::vector<NodeId> hosts_still_queued(ComponentState& state) {
  // The hosts whose work waits: queued instances, pending callbacks and
  // the targets of ops left in the queue (a flow's owner for flow ops).
  std::vector<NodeId> queued = state.queued_instances;
  for (const auto& [node, callback] : state.pending_host_callbacks) queued.push_back(node);
  // Reading the ops means taking them out; each is pushed back in the order taken, so no work is
  // lost.
  std::vector<ViewOp> left = state.view_ops->take();
  for (ViewOp& op : left) {
    // These two kinds carry a flow's id, not a host's. If the flow is gone no host is named, but
    // the op still goes back.
    if (op.kind() != ChildListOp::kKind && op.kind() != RowPatchesOp::kKind) {
      queued.push_back(op.id);
    } else if (const FlowEntry* flow = state.flows.find(op.id)) {
      queued.push_back(flow->owner_host);
    }
    state.view_ops->push(std::move(op));
  }
  // unique drops only neighbouring duplicates, so the ids are sorted first: {22, 20, 22} becomes
  // {20, 22}.
  std::sort(queued.begin(), queued.end());
  queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
  return queued;
}

void report_cycle_cap(ComponentState& state) {
  const std::vector<NodeId> queued = hosts_still_queued(state);
  QEL_ERROR(reactive::kScriptLogTarget, kCycleCapFormat, kMaxComponentCycles, fmt::join(queued, ", "));
}

}  // namespace qel_core::components::instances
