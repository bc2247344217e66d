// Dirty marking: how a change of a view reaches its window.
//
// `mark_dirty` stamps the view and each ancestor with a fresh value of the
// UI thread's change counter (so the renderer and the motion cache know
// which pictures are stale), widens the view's `damage` by the `painted`
// rectangle of every view on the way that was drawn from a cached picture,
// and tells the root's repaint hook, once per view until the window takes
// its queue (the window sets `pending_in` when it queues the view).
// `mark_moved` is the placement-only form: the moved view keeps its own
// `content_epoch` and its own `painted` rectangle is not added.
//
// A mark costs one upward walk and at most one hook call; it allocates
// nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// The UI thread's change counter: each stamp takes the next value, the
// thread's first stamp being 1. Overflow is a broken invariant.
std::uint64_t next_change_stamp();
// The last value handed out on this thread (0 before the first).
std::uint64_t current_change_stamp();

// Stamps both epochs of `view` and of each ancestor with `stamp`.
void stamp_with_ancestors(View& view, std::uint64_t stamp);

// The view changed as a whole (no area) or in a view-local rectangle.
// Sends RepaintRequest View or ViewArea to the root's hook unless the view
// is already queued in that root's window; a view in no window is only
// stamped.
void mark_dirty(View& view, std::optional<RectF> area = std::nullopt);

// The view moved (or only its composition changed) without changing its
// picture: stamps its `change_epoch` and both epochs of its ancestors,
// widens its damage by its ancestors' painted rectangles, and sends
// RepaintRequest View unless the view is queued there already.
void mark_moved(View& view);

// Sets `subtree_damaged` on the view and its ancestors, stopping at the
// first that already has it.
void mark_drawn_path(View& view);

}  // namespace qel_platform_windows::view
