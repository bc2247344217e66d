// NodeId: the script's u32 id of an element node.
//
// Every record that crosses between the script, the core and the UI thread
// names elements by this id. The root node of the main window is 1; the
// script hands out even ids from 2 upward. A window is named by the NodeId of
// its root element, so window id 1 is the main window.
#pragma once

#include <cstdint>

namespace qel_core::node_id {

using NodeId = std::uint32_t;

inline constexpr NodeId kRootNode = 1;

// The "no node" value where a record keeps an optional id in 32 bits (for
// example the anchor of an insertion without an anchor).
inline constexpr NodeId kNoNode = 0xFFFF'FFFF;

}  // namespace qel_core::node_id
