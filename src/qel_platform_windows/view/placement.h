// Where views are: each view's matrix in its parent (its frame and extra
// offset, moved by a scroll parent's offset and zoom) and the composition
// of those matrices up to the window.
#pragma once

#include <optional>

#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// Maps the child's local space into the parent's, not counting the child's
// own node transform.
transform::Mat4 local_transform(const View& parent, const RectF& child_frame, float dx, float dy);
// The view's node transform with its animated step values, or none.
std::optional<transform::Mat4> node_matrix(const View& view);
// The view's own matrix as it is drawn: its node transform over the scale,
// turn and lift of its running animations (about its transform origin, the
// centre without a transform); none when neither applies.
std::optional<transform::Mat4> drawn_matrix(const View& view);
// Whether the view may have a drawn matrix at all: a transform step or an
// animator. Without either, drawn_matrix answers none and the view's
// placement in a parent that does not scroll is a translation.
inline bool may_have_drawn_matrix(const View& view) {
  return view.side->animator || (view.side->transform && !view.side->transform->steps.empty());
}
// The view's own transform, then its placement in its parent.
transform::Mat4 placement_in_parent(const View& parent, const View& child);
// View to window; none when the view's tree has no window.
std::optional<transform::Mat4> transform_of(const View& view);

// Whether the view clips its descendants: its clip flag, or its kind
// (image, scroll, text input, navigator).
[[gnu::always_inline]] inline bool clips(const View& view) {
  return view.paint_props->clip || view.kind == ViewKind::Image || view.kind == ViewKind::Scroll ||
         view.kind == ViewKind::Input || view.kind == ViewKind::Navigator;
}

// The part of the view's own rectangle (0, 0, width, height) that the
// clipping ancestors leave visible, in its local coordinates. When a
// clipping ancestor's corners have no pre-image in the view (a transform on
// the way that cannot be inverted) the whole rectangle is answered.
RectF visible_rect(const View& view);

}  // namespace qel_platform_windows::view
