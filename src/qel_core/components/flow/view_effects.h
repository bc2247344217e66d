// View effects: the parts of an element that follow reactive state.
//
// Each bound part of a builder (its text, its prop part, its style entries,
// a plain value record) gets one render effect. The effect's first run
// happens while the element is built and seeds the builder with the current
// value, so the element is made with it and nothing is queued; every later
// run, when something it read changed, appends one `ViewOp` with the new
// value to the view op queue for the component update passes. Nothing here
// touches the node tree. The effects live as long as the owner current when
// they were made.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/flow/element_builder.h"

namespace qel_core::components::inline flow {

// What a builder's parts read from reactive state.
struct ReactivePropInputs {
  qel_util::Rc<TextSource> text_source;
  std::vector<qel_util::Rc<PropBinding>> prop_bindings;
  qel_util::Rc<StyleBinding> style_binding;
  std::vector<qel_util::Rc<ValueModifier>> value_modifiers;
};

// Takes the reactive inputs out of the builder, or none when it has none
// (no text source, no prop bindings, no style binding, no value
// modifiers). The style entries stay in the builder.
std::optional<ReactivePropInputs> take_reactive_inputs(ElementBuilder& builder);

// A style binding's declarations after the builder's own fixed ones, or
// the binding's failure.
std::expected<style::StyleEntries, reactive::Failure> with_style_base(
    const style::StyleEntries& base, std::expected<style::StyleEntries, reactive::Failure> computed);

// Appends a {kind, list} record.
template <class Record, class List>
void push_kind_list(std::vector<Record>& records, uint8_t kind, List list) {
  records.push_back(Record{kind, std::move(list)});
}

// Whose element the effects follow: an element of the host's view (ops of
// kinds 0, 1 and 2, under the host's id) or the host's own element (style
// as kind 6).
enum class InputTarget : uint8_t { ViewElement, HostElement };

// Makes one effect per input present, each run once now: the text, the
// prop part (each binding in order on a copy of the builder's props) and
// the style (the builder's own entries, then the bound ones) replace the
// builder's with their first values.
void install_reactive_inputs(ComponentState& state, NodeId node, NodeId owner_host, ReactivePropInputs inputs,
                             ElementBuilder& builder, InputTarget target = InputTarget::ViewElement);

// Makes a value view for the node: an effect that applies the modifiers in
// order to a copy of `value` on every run. Its first result is written to
// `value` and parked for the node in `parked_values`; later results queue
// kind 5 ops with the owner current at the run.
void make_value_view(ComponentState& state, NodeId node, PlainValueRecord& value,
                     std::vector<qel_util::Rc<ValueModifier>> modifiers);

}  // namespace qel_core::components::flow
