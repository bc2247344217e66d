// Which window an element belongs to. Besides the main window (node 1), a
// modal element that the window shell shows as a window of its own is a
// window root: it is in the core's window table (`CoreState::windows`,
// whose entry for node 1 is the main window's and is never a modal's).
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state.h"

namespace qel_core::state {

// The NodeId of the nearest ancestor, starting at the parent, that is a
// modal in the window table; 1 (the main window) when there is none, when
// the walk reaches the root, or when the table holds no secondary window.
// A dead key stops with "invalid key".
//
// Class resolution owns this lookup; until it keeps its own window records
// this walk is the whole of it.
records::NodeId window_of(const CoreState& core, std::uint32_t key);

// Whether the element is a modal that the window table lists.
bool is_window_modal(const CoreState& core, const tree::ElementNode& node);

// The window that shows what is placed against `host` (an overlay's bounds
// id): the host itself when it is a modal in a window of its own, else the
// window of the host (`window_of`); the main window for the root. None
// when the id names no live element.
std::optional<records::NodeId> window_showing(const CoreState& core, records::NodeId host);

}  // namespace qel_core::state
