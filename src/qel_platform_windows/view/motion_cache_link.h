// The view tree's link to the UI thread's motion cache.
//
// The motion cache (the render pipeline's cached pictures of moving
// subtrees) keys its entries by view. The tree tells it when a subtree
// leaves its place or a view's pictures go stale; the render pipeline
// installs its cache here for the UI thread. Without one installed nothing
// is cached and the calls do nothing.
#pragma once

#include <cstdint>

namespace qel_platform_windows::view {

class View;

class MotionCacheLink {
 public:
  virtual ~MotionCacheLink() = default;
  // Removes every entry whose view is dead or lies in `view`'s subtree.
  virtual void evict_subtree(View& view) = 0;
  // Removes the view's own entries and clears its `in_motion_cache`.
  virtual void forget_view(View& view) = 0;
  // Removes the entries of `window` (its handle) that can no longer serve
  // their views: the view is dead, has no animation, or animates in a way
  // the cache cannot draw from its picture. Every visited view's
  // `animated_mark` is cleared. Called when the window's animations are
  // idle.
  virtual void prune_window(std::uint64_t window) = 0;
};

// The calling thread's link; null removes it. The link must outlive its
// installation.
void set_thread_motion_cache(MotionCacheLink* link);
MotionCacheLink* thread_motion_cache();

}  // namespace qel_platform_windows::view
