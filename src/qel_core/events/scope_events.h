// The scope events of the frame update: when a node's scope changes, the
// node waiting to submit its edit hears `onSubmitEditing`, or else the
// focused node hears `onFocus` again.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "qel_core/state/core_state.h"

namespace qel_core::core::inline events {

// Whether walking from `key` through its parents reaches `top` (the key
// itself counts).
bool is_at_or_below(const ElementTree& tree, std::uint32_t key, std::uint32_t top);

// Queues at most one element event. The pending node, while the id table
// still maps its id to its key and it hangs under the root, gets
// `onSubmitEditing` unless the live second node `key` is that node or one
// of its ancestors, and nothing more is queued. Otherwise, with a focused
// node recorded and the second
// node live, the focused node gets `onFocus` when `key` is it or one of its
// ancestors.
void queue_scope_events(CoreState& core, std::optional<std::pair<std::uint32_t, node_id::NodeId>> pending,
                        bool live, std::uint32_t key);

}  // namespace qel_core::core::events
