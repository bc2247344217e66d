// Hit testing: the view under a point of a view subtree.
//
// The walk goes from the top of the paint order down, mapping the point
// into each view's local space (`placement.h`) and honouring hiding,
// pointer-events, hit slop, clipping, rounded corners and hosted contents:
// contents shadow children, children shadow their parent, later children
// shadow earlier ones, and the slop widens only the view's own hit. Runs on
// every pointer message, so it allocates nothing: untransformed children
// under a parent that does not zoom take their point by subtraction.
#pragma once

#include <optional>
#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// The pointer-events byte of `paint_props`.
inline constexpr std::uint8_t kPointerAuto = 0;
inline constexpr std::uint8_t kPointerNone = 1;
inline constexpr std::uint8_t kPointerBoxNone = 2;
inline constexpr std::uint8_t kPointerBoxOnly = 3;

struct HitContent {
  qel_util::Rc<Host> content;
  RectF rect;  // view-local
};

// The view that was hit (none for a miss) and the hosted content that
// claimed the point, when one did.
struct HitResult {
  ViewRef view;
  std::optional<HitContent> content;
  explicit operator bool() const { return static_cast<bool>(view); }
};

// (x, y) in `view`'s local coordinates; `with_content` asks hosted
// contents too.
HitResult hit_test(View& view, float x, float y, bool with_content);

// The deepest view under (x, y) in `view`'s local coordinates, as the
// keyboard sees the tree: only hiding, clipping and clip shapes count
// (pointer-events, slop and hosted contents do not). A point outside a
// view reaches its children only when the view neither clips nor lacks a
// hit rectangle (children that reach outside it). A view without a parent
// (a window's root) covers every point. None for a miss.
ViewRef hit_test_point(View& view, float x, float y);

// The view followed by each ancestor up to the root, nearest first.
std::vector<ViewRef> ancestor_chain(View& view);

}  // namespace qel_platform_windows::view
