// Whether a text element continues the paragraph of the text before it.
//
// Two text elements side by side in a row read as one sentence in two
// styles ("Total: " then a bold amount): selecting across them and copying
// joins their texts with no separator, where texts on separate lines or in
// separate cells would be split by a line break or a tab. The view of such
// a text is sent `continues` with its semantics.
#pragma once

#include <cstdint>

#include "qel_core/tree/element_tree_fwd.h"

namespace qel_core::tree {

// True for a text element (not a span nested in one) whose previous
// sibling is a text element too, in a parent that lays its children out in
// a row (flex direction row or row-reverse).
bool continues_paragraph(const ElementTree& tree, std::uint32_t key);

}  // namespace qel_core::tree
