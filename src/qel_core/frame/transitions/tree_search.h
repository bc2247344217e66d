// Searches over the element tree for the batch-order steps: the element
// carrying a menu or list-box role within a few levels, the last element in
// document order, and the ordering of elements by their laid-out position.
// They read the tree only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qel_core/tree/element_tree.h"

namespace qel_core::frame::transitions {

inline constexpr std::uint8_t kMenuRole = 15;
inline constexpr std::uint8_t kListBoxRole = 35;

// The role of the first element, in document order and within `depth`
// levels below `key` (itself included), whose role is a menu or a list box.
// Overlays and elements hosted as overlay layers are not entered.
std::optional<std::uint8_t> find_popup_role(const core::ElementTree& tree, std::uint32_t key, std::uint64_t depth);

// The deepest last mounted element of the subtree in document order,
// reached through mounted elements that are no overlays; none when `key`
// itself is not such an element.
std::optional<node_id::NodeId> last_in_order(const core::ElementTree& tree, std::uint32_t key);

// Sorts the keys by laid-out position, stably: by x then y with `horizontal`,
// else by y then x, each in the total order of floats (NaN of either sign
// at its end).
void sort_by_position(std::span<std::uint32_t> keys, const core::ElementTree& tree, bool horizontal);

}  // namespace qel_core::frame::transitions
