// Selection ends as list keys: a selection change reports each end as a
// node id and an offset in that node, but the rows of a virtualised list
// are recycled, so a node inside a row says nothing lasting about the item
// selected. Before the event reaches the script each end inside a list
// row is rewritten into the key of the row's item and an offset counted
// over the row's whole text, so the script can keep or restore a selection
// across scrolling. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::core::inline events::selection_ends {

inline constexpr std::string_view kAnchorNode = "anchorNode";
inline constexpr std::string_view kAnchorNodeOffset = "anchorNodeOffset";
inline constexpr std::string_view kFocusNode = "focusNode";
inline constexpr std::string_view kFocusNodeOffset = "focusNodeOffset";
inline constexpr std::string_view kAnchorKey = "anchorKey";
inline constexpr std::string_view kAnchorOffset = "anchorOffset";
inline constexpr std::string_view kFocusKey = "focusKey";
inline constexpr std::string_view kFocusOffset = "focusOffset";

// The offset of an end in the text of a row: the UTF-16 length of the
// text before the end's node (the texts under the row in tree order, a
// text element's deferred text before its children) plus the smaller of
// the offset and the node's own text length. None when the node is no
// text, text element or deferred text under the row.
std::optional<std::uint32_t> offset_in_row(const CoreState& core, std::uint32_t row_key, node_id::NodeId node,
                                           std::uint32_t offset);

// Rewrites the ends of a selection change's field list: the four node
// fields are removed, and each end that lies in a bound list row gets its
// key and offset fields (anchor first). The key comes from the script's
// List when it knows the list (`host`), else it is the row's item index in
// decimal. Ends that cannot be resolved are left out; data of other kinds
// is left as it is.
void add_list_keys(CoreState& core, element_event::EventPayload& data, ScriptDelivery* host);

}  // namespace qel_core::core::events::selection_ends
