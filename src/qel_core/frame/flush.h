// The dirty-node flush: every change to an element that the UI thread must
// learn of is first a bit in the element's dirty word (set through
// `ElementTree::invalidate_node`, which queues the element once); the flush
// empties the queue, rebuilds text blocks and turns the remaining bits into
// view updates or entries of later phases' queues.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::frame {


// Animated `top` and `left` only move the sticking point of a sticky view;
// on any other view they are dropped from its bindings with this warning,
// once per run, under the script's log target.
inline constexpr const char* kStickyAnimationWarning =
    "an animated `top` / `left` only moves a `position: sticky` view's sticking point; it is ignored on view {}";
inline constexpr std::uint8_t kAnimatedTop = 6;
inline constexpr std::uint8_t kAnimatedLeft = 7;

// A native component element that names no component: logged each time its
// props are flushed.
inline constexpr const char* kNativeWithoutComponent = "a <native> element without `component`";

// One pass over the queued elements.
void drain_dirty_nodes(state::CoreState& core);

// Passes until the queue stays empty: the text blocks marked for a rebuild
// join the queue, one pass runs, and text blocks whose attachments lost
// their layout are queued again.
void flush_dirty_nodes(state::CoreState& core);

}  // namespace qel_core::frame
