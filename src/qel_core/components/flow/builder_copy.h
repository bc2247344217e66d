// Copying an element builder, for a render result that is placed again and
// again from one cached builder: the copy can be changed, placed or dropped
// without touching the source.
//
// What the source owns is duplicated (its lists, texts it owns, the extras
// record, a component element's props record through that record's own
// copy), what it holds counted is shared: shared texts, callbacks,
// bindings, shared records and the prop block, which stays shared until
// either builder writes to it (`props_make_mut`). Children are copied
// whole, in order; the recursion is as deep as the builder tree.
#pragma once

#include <optional>
#include <vector>

#include "qel_core/components/flow/element_builder.h"

namespace qel_core::components::inline flow {

ElementBuilder copy_element_builder(const ElementBuilder& source);

// The builder as a child list: one entry, or none for no builder.
std::vector<ElementBuilder> optional_child_list(std::optional<ElementBuilder> builder);

}  // namespace qel_core::components::flow
