// The cull pass: a scroll view registered for culling keeps views only for
// the content near its visible area. The pass walks the scroll view's
// subtree (entering plain containers, not nested scroll views, lists or
// elements that draw their content themselves) and tests each element's
// box, widened by how far its translation can move it, against three bands
// around the visible area, each stretched in the direction of motion by the
// view's velocity:
// - a displayed element wholly outside the far band (three viewports beyond
//   each edge; touching its edge is outside) has its views released, unless
//   it holds a watched element, has more than kCullSubtreeLimit elements, or
//   is pinned (held by the UI thread, focused, waiting for a reveal) or an
//   ancestor of a pinned one. Such a subtree with nothing visible or
//   transformed inside is remembered as skipped and not entered again
//   until the tree changes or it comes back;
// - a culled element that meets the near band (one viewport beyond each
//   edge) is mounted again with its frames: at once when it meets the
//   visible band, else within the frame's mount budget, past which the
//   re-mounts are paced (kMountBudget, then the paced-work budget of count
//   and time; the rest wait for the next frame);
// - between the bands an element keeps what it has.
// Children of an element with kIndexedChildren or more children whose boxes
// follow each other along an axis are found through a child range index
// kept across frames while the tree and its geometry stay: two binary
// searches give the children that can meet the far band, and the children
// the last visit walked are walked once more so that those which left are
// still seen. An estimated child that comes near stops its estimate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::lists {

// How far the bands reach beyond the visible area, in viewport lengths.
inline constexpr float kNearBand = 1.0f;
inline constexpr float kFarBand = 3.0f;
// A velocity beyond this many viewports a frame stretches nothing.
inline constexpr float kMaxLead = 8.0f;
// The lead is this many frames of motion.
inline constexpr float kLeadFrames = 3.0f;
// The velocity tracker measures points a second; the bands take points a
// frame at this rate.
inline constexpr float kFramesPerSecond = 60.0f;
// Subtrees larger than this keep their views outside the far band (they
// are skipped instead): releasing them costs more than it saves.
inline constexpr std::size_t kCullSubtreeLimit = 200;
// Elements with fewer children are walked child by child.
inline constexpr std::size_t kIndexedChildren = 64;

// A band [left, right) x [top, bottom) in the scroll view's content.
struct CullRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const CullRect&, const CullRect&) = default;
};
struct CullBands {
  CullRect visible, near, far;
};

// The bands of a scroll view at offset (sx, sy) of size (w, h), moving by
// (vx, vy) points a frame.
CullBands cull_bands(float sx, float sy, float w, float h, float vx, float vy);

// Lists a scroll view for the cull pass (once); other elements are left.
void register_cull_container(state::CoreState& core, std::uint32_t key);

// Registers the scroll views made since the last pass, then culls and
// mounts the children of every registered one. Raises `cull_changed` when a
// view was taken out or put back.
void cull_pass(state::CoreState& core);

// Attaches the element and its detached ancestors to the window's view
// tree, outermost first: from the element up, the elements that wait to be
// mounted (culled by their scroll view, or held back for paced attaching)
// are mounted with their subtrees and their frames sent. Answers the
// element's mounted flag: false when the walk meets an element without a
// parent (a subtree off the tree), or an element that its text block
// attaches or that is a span of its text; false for the key of no node.
bool mount_chain(state::CoreState& core, std::uint32_t key);

// Phase 17's end: the cull pass when no estimate changed and either a frame
// was asked for or scroll views are registered.
void run_first_cull(state::CoreState& core, bool estimate_changed);

// After sticky positioning: takes `cull_again` and culls once more when it
// was set, no estimate changed and scroll views are registered.
void run_second_cull(state::CoreState& core, bool estimate_changed);

}  // namespace qel_core::frame::lists
