// The small callbacks the component runtime hands to element flows when it
// places a view: a render function giving a fresh copy of a child list, a
// condition reading a flag signal, a per-item render making a one-builder
// list, and the condition "the first position is not just before the
// second". They are plain functions of what they captured and never touch
// the node tree.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::components::inline flow {

inline constexpr std::string_view kPositionLabel = "a position";

// A render function that answers a new copy of `builders` on every call
// (`copy_element_builder`); the captured list never changes.
components::RenderRef copy_child_builders(std::vector<ElementBuilder> builders);

// A tracked read of a flag signal, so that a flow calling it runs again when
// the flag changes. A stale handle is the reactive runtime's failure.
std::expected<bool, reactive::Failure> read_flag(reactive::ReactiveHandle flag);
components::ConditionRef flag_condition(reactive::ReactiveHandle flag);

// Whether `first` + 1 differs from `second`, both u64 position signals read
// tracked; with a memo, the memo that drives the positions is brought up
// to date first.
components::ConditionRef before_end(std::optional<reactive::ReactiveHandle> memo, reactive::ReactiveHandle first,
                                    reactive::ReactiveHandle second);

// A render of one item through a view function that makes one builder (or
// one builder or the failure that stopped it, which is handed on).
template <class ViewFn, class Item>
components::RenderResult single_child(const ViewFn& view, Item&& item) {
  auto built = view(std::forward<Item>(item));
  std::vector<ElementBuilder> out;
  if constexpr (std::is_same_v<decltype(built), ElementBuilder>) {
    out.push_back(std::move(built));
  } else {
    if (!built) return std::unexpected(std::move(built.error()));
    out.push_back(std::move(*built));
  }
  return out;
}

}  // namespace qel_core::components::flow
