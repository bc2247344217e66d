// Accessibility relations: each element's references (the node relations
// table) turned into
// what the accessibility tree can use now (the ids of the referenced
// elements that are present, and the description text read from the
// describing element's subtree), and the readable text of a subtree.
#pragma once

#include <cstdint>
#include <string>

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

// Appends the readable text of element `key` and its subtree to `out`: the
// texts of plain text nodes and pending text, a labelled element's label
// standing for everything below it, one blank between the words of separate
// text elements; overlays and overlay layers are not read, nor elements
// hidden from accessibility unless `include_hidden`. `inside_text` is set
// when an enclosing text element already started the word run.
void subtree_text(const core::CoreState& core, std::uint32_t key, bool inside_text, bool include_hidden,
                  std::string& out);

// Resolves the references of every entry of the node relations table and
// writes the result into its element's accessibility record
// (`relations::write_resolved`, which marks the element when anything
// changed): the controlled elements that are mounted and shown (once
// each), the active descendant, the describing element while its parent
// chain reaches the root with the text of its subtree (trailing White_Space
// cut; the element's own description when nothing is left, or while the
// describing element is not present), and the scroll edge element with its
// edge while it is a mounted scroll view or list on the tree.
void refresh_relations(core::CoreState& core);

// The node a reference names now: its id, or the id its shared cell holds
// (0 while the cell names no element).
node_id::NodeId reference_id(const core::relations::ViewRef& ref);

}  // namespace qel_core::frame
