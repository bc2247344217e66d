/*
 * Names each child by its flow row and its place in the row, and wraps builders as child entries.
 */
#include "qel_core/components/flow/keyed_flow.h"

#include "qel_core/components/flow/element_flow_impl.h"

namespace qel_core::components::inline flow {

// Row 2's first child gets the byte 1 followed by "2.0".
RowKey row_child_key(uint64_t row_id, uint64_t i) { return StrRef::copy_of(fmt::format("\x01{}.{}", row_id, i)); }

std::vector<RowKey> build_children(components::ChildList& out, uint64_t row_id, r::OptionalHandle owner,
                                   std::vector<ElementBuilder> builders) {
  std::vector<RowKey> keys;
  keys.reserve(builders.size());
  for (size_t i = 0; i < builders.size(); ++i) {
    builders[i].key = row_child_key(row_id, i);
    // Copied before the move below empties the builder.
    keys.push_back(builders[i].key);
    out.emplace_back(components::Built{owner, std::make_unique<ElementBuilder>(std::move(builders[i]))});
  }
  return keys;
}

template class ElementFlow<ChildRefTraits>;

}  // namespace qel_core::components::flow
