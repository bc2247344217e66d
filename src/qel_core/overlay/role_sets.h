// The overlay role byte of elements mirrors the dismissal lists: moving from
// the list of the last rebuild to a new one touches only the elements whose
// membership changed, and queues them (and the text elements that draw
// them, for inline pieces) for a sync.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/tree/element_tree_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

// The stop message of a key that names no live element.
inline constexpr std::string_view kInvalidKey = "invalid key";

// Sorts a list by (key, id) and drops repeats.
void normalize(tree::RoleList& list);

// Sets `bit` on the elements that are in `next` only and clears it on those
// in `previous` only (skipping pairs whose slot now holds another element).
// Both lists are normalized. An element of `next` that is not live stops
// the thread with "invalid key".
void apply_state_set(tree::ElementTree& tree, const tree::RoleList& previous, const tree::RoleList& next,
                     std::uint8_t bit);

}  // namespace qel_core::overlay
