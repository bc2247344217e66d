// View subtree rendering: the recursive walk that draws a view and its
// children into a render pass.
//
// For each view the walk decides whether anything is drawn (hidden, fully
// transparent, suppressed and empty subtrees are skipped), computes its
// world matrix (its own transform, its placement in its parent, the
// parent's world matrix), skips a view turned away from the viewer when its
// backface is hidden, culls it by its world bounds against the pass's clip
// and dirty rectangles, opens one group layer only where opacity cannot go
// into the primitives, and draws its content: background, text, children
// (inside its clip), then its border and outline. It allocates nothing per
// view.
//
// In a pass that records visibility each drawn view keeps the window area
// it was drawn in (`visible_rect`, `drawn`) and loses its damage; a skipped
// subtree loses both. A view under a perspective matrix is drawn into an
// offscreen layer and warped into place (`draw_projected`).
#pragma once

#include <optional>
#include <string_view>

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {
struct ChildCullEntry;  // child_cull.h
}  // namespace qel_platform_windows::view

namespace qel_platform_windows::render {

using transform::Mat4;

// A device-pixel edge as a whole i32: rounded, saturated, NaN as 0.
std::int32_t pixel_edge(float v);

// Opacity times the view's transition factor and its exit fade.
float effective_opacity(const view::View& view);
// How far (DIPs, rounded up) the view may paint outside its box: its
// outline and rings.
float paint_outset(const view::NodePaint& paint);
bool draws_nothing(const view::View& view);
// A mix-blend mode other than normal, or a filter that changes pixels (a
// blur above 0, a visible drop shadow, a colour filter other than the
// identity), needs the filter layer.
bool has_visible_filter(const view::NodePaint& paint);
// The view's inset clip shape: its rectangle in the view's space and its
// radii (scaled to fit); none without one.
struct ClipRect {
  float x = 0, y = 0, width = 0, height = 0;
  Radii radii{};
};
std::optional<ClipRect> inset_clip(const view::View& view);
// A plain leaf without transform, hosts, content, border or outline takes
// its opacity in its colours instead of a group layer.
bool opacity_per_primitive(const view::View& view);

// The subtree's bounds in the view's own space: its box grown by its paint
// outset plus one, with the children's bounds unless it clips them; none
// when a child's matrix is not 2D affine. With a budget, each view visited
// takes one from it, and an exhausted budget answers none (a caller that
// must stay cheap bounds its walk that way).
std::optional<RectF> subtree_bounds(const view::View& view, int* budget = nullptr);
// The same without a budget, ending its walk as soon as the bounds hold
// `enough` (in the view's space): the answer then holds `enough` but may
// fall short of the whole subtree's bounds. A caller that needs only to
// know whether they cover an area (a window's damage) walks no further.
std::optional<RectF> subtree_bounds_until(const view::View& view, const RectF& enough);

// Draws `view` and its subtree. `parent` is the parent's world matrix,
// `local` the view's placement in it; with `as_root` the view's own
// transform, opacity and backface are left out. With `entry`, what a
// later frame needs to pass over the view is written there (the rectangle
// its drawing is tested against, whether it may be passed over:
// view/child_cull.h).
void draw_view(RenderPass& pass, view::View& view, const Mat4& parent, const Mat4& local, bool as_root,
               view::ChildCullEntry* entry = nullptr);
void draw_child_views(RenderPass& pass, view::View& parent, const Mat4& parent_world);
// The serial of a new window pass on this thread (from 1): a window frame
// sets it as its pass's `cull_pass`, with its window's previous one as
// `cull_previous`.
std::uint64_t next_window_pass();
// The view's content at its world matrix (already set on the pass); with
// `draw_own` false only the children (inside the view's clip); with
// `no_outer_decor` without its outer shadows, border and outline.
void draw_view_content(RenderPass& pass, view::View& view, const Mat4& world, bool draw_own,
                       bool no_outer_decor = false);

inline constexpr std::string_view kProjectedNotDrawn = "render: projected view not drawn: {}";
// The widest or highest a projected view is rasterised, in pixels.
inline constexpr float kMaxLayerPixels = 8192;

// Pixels per DIP of a projected view's layer of width x height DIPs: the
// pass's scale, lowered to keep both sides within kMaxLayerPixels.
float projected_layer_scale(float scale, float width, float height);
// A view whose world matrix is not 2D affine: its subtree is drawn flat
// into a bitmap (with its paint outset) and the bitmap warped into the
// window through the matrix, with the view's opacity. It records the clip
// it is drawn under as its visible area; nothing of it is culled.
void draw_projected(RenderPass& pass, view::View& view, const Mat4& world, float opacity);

// Whether drawing `root` at `scale` paints every pixel of `area` (device
// pixels) with an opaque colour before anything of the drawing can show or
// read what the target held: the root, or a chain of first children from it
// each painting nothing of its own before its children, reaches a view with
// an opaque solid background, square corners, no decoration, shader, blend
// mode, transform, animated value, motion capture or opacity below 1 (nor
// any on the chain), whose box (placed by
// offsets alone, no scroll view above it) covers the area at its device
// edges. A clear of the area under such a view is painted over whole, so
// the pixels come out the same without it. Conservative: false whenever a
// rule of the walk might let the target show.
// The background colour (0xRRGGBBAA) of the view that does so, when one
// does.
std::optional<std::uint32_t> opaque_cover_colour(const view::View& root, const RectF& area, float scale);
inline bool paints_area_opaquely(const view::View& root, const RectF& area, float scale) {
  return opaque_cover_colour(root, area, scale).has_value();
}
// An opaque colour (0xRRGGBBAA) as a target's pixel stores it (B, G, R, A
// bytes read as one little-endian 0xAARRGGBB).
inline std::uint32_t opaque_pixel_of(std::uint32_t rgba) { return 0xFF00'0000u | rgba >> 8; }

// Clears the drawn marks (visible area, drawn flag, damage) over the subtree.
void clear_drawn_marks(view::View& view);

}  // namespace qel_platform_windows::render
