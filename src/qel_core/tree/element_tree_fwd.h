// The declaration of ElementTree alone, for headers that take the tree by
// reference and read its records in their .cpp files. The definition
// (tree/element_tree.h) brings in the element records with their styles,
// layout nodes, overlays and transitions.
#pragma once

namespace qel_core::tree {
class ElementTree;
}  // namespace qel_core::tree
