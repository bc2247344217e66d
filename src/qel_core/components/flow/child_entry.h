// The child lists that element flows hand to their sinks.
//
// Each entry is either a builder made in one run of the flow, with the owner
// it was made under, or the key of a child that the previous list already
// placed and that stays as it is. A `RowPatch` replaces the children of one
// row of a keyed children flow.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::element::flow {

struct Built {
  static constexpr uint32_t kTag = 0;
  reactive::OptionalHandle owner;
  std::unique_ptr<core::components::ElementBuilder> builder;
};
struct Keep {
  static constexpr uint32_t kTag = 1;
  core::components::RowKey key;
};
using ChildEntry = std::variant<Built, Keep>;
using ChildList = std::vector<ChildEntry>;

struct RowPatch {
  // The first of the row's previous child keys (its placeholder's).
  core::components::RowKey placeholder_key;
  ChildList entries;
  uint64_t row_index = 0;
  // The owner of the new row scope.
  reactive::OptionalHandle owner;
};

}  // namespace qel_core::element::flow
