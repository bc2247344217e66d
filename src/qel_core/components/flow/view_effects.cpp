/*
 * Builds one render effect per reactive input of an element and routes the values it computes. The
 * first value comes back through a shared seed straight into the builder or value record; later
 * ones are wrapped as view ops and pushed on the queue. Inputs are first moved out of the builder,
 * then handed back together with it, so the builder's own props and style entries can serve as the
 * fixed base that every run starts from. The closures hold their own copies of that base and of
 * the queue reference, never a reference to the builder or the component state.
 */
#include "qel_core/components/flow/view_effects.h"

#include <expected>
#include <iterator>
#include <utility>

#include "qel_core/components/props/prop_records.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/executor/task.h"

namespace qel_core::components::inline flow {

namespace r = reactive;
using executor::BorrowFlag;

namespace {

// The cell through which an effect's first run hands its value to the
// builder that made it.
template <class T>
struct Seed : qel_util::RcCounted {
  BorrowFlag borrow;
  // Empty until the first run succeeds, and empty again once the builder has taken the value.
  std::optional<T> value;
};

// Makes a render effect that computes a value on every run: the first value
// goes to the seed, which is answered; every later one to `later`.
template <class T, class Compute, class Later>
std::optional<T> seeded_effect(Compute compute, Later later) {
  // Counted, because the effect's closure keeps its reference after this function has returned.
  auto seed = qel_util::Rc<Seed<T>>::make();
  r::create_effect(r::NodeKind::RenderEffect,
                   r::make_compute([seed, has_run = false, compute = std::move(compute),
                                    later = std::move(later)](r::ValueRef) mutable -> r::Computed {
                     std::expected<T, r::Failure> value = compute();
                     // When the first run fails, nothing reaches the seed, so the caller gets
                     // nullopt and keeps what the builder already had.
                     if (!value) return std::unexpected(std::move(value.error()));
                     // The exchange answers the old flag while setting it: false on the first
                     // successful run, which fills the seed, and true from then on, which goes to
                     // `later`.
                     if (!std::exchange(has_run, true)) {
                       BorrowFlag::Write w(seed->borrow);
                       seed->value = std::move(*value);
                     } else {
                       later(std::move(*value));
                     }
                     return r::ValueRef();
                   }));
  BorrowFlag::Write w(seed->borrow);
  // Exchanging with nullopt disengages the seed's optional; a plain move would leave a moved-from
  // value sitting in it for as long as the effect lives.
  return std::exchange(seed->value, std::nullopt);
}

}  // namespace

std::expected<style::StyleEntries, r::Failure> with_style_base(
    const style::StyleEntries& base, std::expected<style::StyleEntries, r::Failure> computed) {
  // A failure passes through untouched, and an empty base needs no merging, so the computed
  // entries go back without a copy.
  if (!computed || base.empty()) return computed;
  style::StyleEntries entries = base;
  // Base {a} and computed {b, c} give {a, b, c}; the base is copied since later runs need it
  // again, while the computed entries are moved.
  entries.insert(entries.end(), std::make_move_iterator(computed->begin()), std::make_move_iterator(computed->end()));
  return entries;
}

std::optional<ReactivePropInputs> take_reactive_inputs(ElementBuilder& builder) {
  if (!builder.text_source && builder.prop_bindings.empty() && !builder.style.binding &&
      builder.value_modifiers.empty()) {
    return std::nullopt;
  }
  ReactivePropInputs inputs;
  inputs.text_source = std::move(builder.text_source);
  inputs.prop_bindings = std::move(builder.prop_bindings);
  // A moved-from vector has no guaranteed content, so clearing it makes sure the builder no longer
  // lists these bindings.
  builder.prop_bindings.clear();
  inputs.style_binding = std::move(builder.style.binding);
  inputs.value_modifiers = std::move(builder.value_modifiers);
  builder.value_modifiers.clear();
  return inputs;
}

void install_reactive_inputs(ComponentState& state, NodeId node, NodeId owner_host, ReactivePropInputs inputs,
                             ElementBuilder& builder, InputTarget target) {
  const ViewOpQueueRef& queue = state.view_ops;
  if (inputs.text_source) {
    std::optional<StrRef> first = seeded_effect<StrRef>(
        [source = std::move(inputs.text_source)] { return source->text(); },
        [queue, owner_host, node](StrRef text) { queue->push(ViewOp{owner_host, RowTextOp{node, std::move(text)}}); });
    if (first) builder.text = std::move(*first);
  }
  if (!inputs.prop_bindings.empty()) {
    // The base is cloned before the first result replaces `builder.props` below. Each run clones
    // it again, so a value that a binding set in an earlier run does not linger when the binding
    // stops setting it.
    std::optional<ElementProps> first = seeded_effect<ElementProps>(
        [base = std::make_shared<const ElementProps>(clone_props(builder.props)),
         bindings = std::move(inputs.prop_bindings)]() -> std::expected<ElementProps, r::Failure> {
          ElementProps props = clone_props(*base);
          for (const qel_util::Rc<PropBinding>& binding : bindings) {
            // The first failing binding ends the run, and the half-changed clone is dropped with
            // it.
            if (r::Done done = binding->apply(props); !done) return std::unexpected(std::move(done.error()));
          }
          return props;
        },
        [queue, owner_host, node](ElementProps props) {
          queue->push(ViewOp{owner_host, ElementPropsOp{node, std::make_unique<ElementProps>(std::move(props))}});
        });
    if (first) builder.props = std::move(*first);
  }
  if (inputs.style_binding) {
    // The sources' declarations come after the builder's own, which every
    // run keeps: a computed pointer mode must not drop a fixed position.
    std::optional<style::StyleEntries> first = seeded_effect<style::StyleEntries>(
        [base = builder.style.entries, binding = std::move(inputs.style_binding)] {
          return with_style_base(base, binding->entries());
        },
        [queue, owner_host, node, target](style::StyleEntries entries) {
          // For the host's own element, `node` is the op's id and `owner_host` goes unused;
          // otherwise `owner_host` is the id and `node` travels in the payload.
          if (target == InputTarget::HostElement) {
            queue->push(ViewOp{node, HostStyleOp{std::move(entries)}});
          } else {
            queue->push(ViewOp{owner_host, ElementStyleOp{node, std::move(entries)}});
          }
        });
    if (first) builder.style.entries = std::move(*first);
  }
}

void make_value_view(ComponentState& state, NodeId node, PlainValueRecord& value,
                     std::vector<qel_util::Rc<ValueModifier>> modifiers) {
  // `initial` is a copy made before `value` is overwritten below, so modifiers start from the
  // unmodified record on every run and do not pile up.
  std::optional<PlainValueRecord> first = seeded_effect<PlainValueRecord>(
      [initial = value, modifiers = std::move(modifiers)]() -> std::expected<PlainValueRecord, r::Failure> {
        PlainValueRecord record = initial;
        for (const qel_util::Rc<ValueModifier>& modifier : modifiers) {
          if (r::Done done = modifier->apply(record); !done) return std::unexpected(std::move(done.error()));
        }
        return record;
      },
      [queue = state.view_ops, node](PlainValueRecord record) {
        queue->push(ViewOp{node, PlainValueOp{reactive::current_owner_handle(), record}});
      });
  if (first) value = *first;
  // Parks a record even when the first run failed, in which case it is the unmodified one; an
  // earlier record parked for the same node is replaced.
  state.parked_values.insert_or_assign(node, value);
}

}  // namespace qel_core::components::flow
