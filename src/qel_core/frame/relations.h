// Accessibility relations: each relation record's references turned into
// what the accessibility tree can use now (the ids of the referenced
// elements that are present, and the description text read from the
// describing element's subtree), and the readable text of a subtree.
#pragma once

#include <cstdint>
#include <string>

#include "qel_core/core/core_state.h"

namespace qel_core::frame {

// Appends the readable text of element `key` and its subtree to `out`: the
// texts of plain text nodes and pending text, a labelled element's label
// standing for everything below it, one blank between the words of separate
// text elements; overlays and overlay layers are not read, nor elements
// hidden from accessibility unless `include_hidden`. `inside_text` is set
// when an enclosing text element already started the word run.
void subtree_text(const core::CoreState& core, std::uint32_t key, bool inside_text, bool include_hidden,
                  std::string& out);

// Computes the relation state of every record and applies it to its owner.
void refresh_relations(core::CoreState& core);

// Stores the state in the owner's record; a change marks it for sending.
void apply_relations(core::CoreState& core, core::RelationRecord& record, core::RelationState state);

}  // namespace qel_core::frame
