#include "qel_core/components/flow/flow_callbacks.h"

#include "qel_core/components/props/prop_records.h"

namespace qel_core::core::components::inline flow {

namespace r = element::reactive;

ElementBuilder copy_builder(const ElementBuilder& source) {
  ElementBuilder copy;
  copy.payload = source.payload;
  copy.key = source.key;
  copy.element_kind = source.element_kind;
  copy.text = source.text;
  copy.text_source = source.text_source;
  copy.props = clone_props(source.props);
  copy.prop_bindings = source.prop_bindings;
  copy.style = source.style;
  copy.prop_block = source.prop_block;
  copy.value_modifiers = source.value_modifiers;
  copy.handlers = source.handlers;
  copy.children.reserve(source.children.size());
  for (const ElementBuilder& child : source.children) copy.children.push_back(copy_builder(child));
  return copy;
}

element::flow::RenderRef copy_child_builders(std::vector<ElementBuilder> builders) {
  return element::flow::make_render([builders = std::move(builders)]() -> element::flow::RenderResult {
    std::vector<ElementBuilder> out;
    out.reserve(builders.size());
    for (const ElementBuilder& b : builders) out.push_back(copy_builder(b));
    return out;
  });
}

std::expected<bool, r::Failure> read_flag(r::ReactiveHandle flag) { return r::get<bool>(flag, "a signal"); }

element::flow::ConditionRef flag_condition(r::ReactiveHandle flag) {
  return element::flow::make_condition([flag] { return read_flag(flag); });
}

element::flow::ConditionRef before_end(std::optional<r::ReactiveHandle> memo, r::ReactiveHandle first,
                                       r::ReactiveHandle second) {
  return element::flow::make_condition([memo, first, second]() -> std::expected<bool, r::Failure> {
    auto position = [&](r::ReactiveHandle h) -> std::expected<uint64_t, r::Failure> {
      if (memo) {
        if (!r::current_runtime().alive(*memo)) return std::unexpected(r::dead_handle_failure("a memo"));
        r::ObserverGuard guard = r::suspend_observer();
        (void)r::track_and_get(memo->index);
        r::restore_observer(guard);
      }
      return r::get<uint64_t>(h, kPositionLabel);
    };
    std::expected<uint64_t, r::Failure> a = position(first);
    if (!a) return std::unexpected(std::move(a.error()));
    std::expected<uint64_t, r::Failure> b = position(second);
    if (!b) return std::unexpected(std::move(b.error()));
    return *a + 1 != *b;
  });
}

}  // namespace qel_core::core::components::flow
