// Child-order helpers of a view's batched reorder: finding a child near
// its expected place, the layout keys of the children that take part in
// layout, and comparisons of child
// lists with node id lists.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/tree/element_tree.h"

namespace qel_core::core {

inline constexpr std::string_view kIndexOutOfRange = "index out of bounds";

// (found, index): the key's index, searched at growing distance from the
// hint (clamped to the last index), the left candidate first.
std::pair<bool, std::size_t> find_key_near(std::span<const NodeKey> keys, NodeKey key, std::size_t hint);

// Whether a child has a layout node under its parent's: laid out, not a
// screen, modal, header item, input accessory or overlay, not placed as an
// overlay, not in the top layer.
bool takes_part_in_layout(const ElementTree& tree, std::uint32_t key, const ElementNode& child);

}  // namespace qel_core::core

namespace qel_core::core::components {

// The layout keys of the children that take part in layout, in order.
std::vector<NodeKey> laid_out_child_keys(const ElementTree& tree, std::span<const std::uint32_t> children);


}  // namespace qel_core::core::components

namespace qel_core::core::views {

// Whether the children from `start` to `end` carry the ids, position by
// position, for as many positions as both have.
bool children_match_ids(const ElementTree& tree, std::span<const std::uint32_t> children, std::size_t start,
                        std::size_t end, std::span<const node_id::NodeId> ids);

// Moves through `a` from `*cursor` to the next id with a partner in `b` at
// or after position `*i` + 1: an id naming the same element, or for an id
// not in use any id not in use. True with the cursor after it and `*i` at
// the partner; false with the cursor at the end.
bool next_shared_child(const ElementTree& tree, std::span<const node_id::NodeId> a, std::size_t* cursor,
                       std::span<const node_id::NodeId> b, std::size_t* i);

}  // namespace qel_core::core::views
