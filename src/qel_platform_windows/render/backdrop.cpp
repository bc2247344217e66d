/*
 * Finds the one opaque colour a view is drawn over, or gives up. backdrop_of looks at the view
 * itself first, then climbs from parent to parent, carrying the view's rectangle along in each
 * ancestor's coordinates. At each level it checks what was painted under that rectangle and then
 * the ancestor's own background. Whatever it cannot prove gives no answer, so a caller gets a
 * colour or node only when the checks on the way passed.
 */
#include "qel_platform_windows/render/backdrop.h"

#include <algorithm>

#include "qel_platform_windows/decor/backdrop_filter.h"
#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::render {
namespace {

using Kind = CaptureBackdrop::Kind;

// Alpha is the low byte: 0x336699FF is opaque, 0x33669980 is not.
bool opaque(std::uint32_t rgba) { return (rgba & 0xFF) == 0xFF; }

// The background colour as drawn: the animated one when the graph drives it.
std::uint32_t background_of(const view::View& v) {
  return view::animated_background(v).value_or(v.paint_props->background_color);
}

// An image counts even over an opaque colour, because the pixels are then no longer that one
// colour.
bool has_background_image(const view::View& v) {
  return v.paint_props->decorations && !v.paint_props->decorations->background_images.empty();
}

bool visible(const view::View& v) {
  return !v.paint_props->hidden && !v.suppressed && effective_opacity(v) > 0;
}

// Tests the radii after scaling to the view's size, with no tolerance: one rounded corner lets
// what lies behind show through.
bool square_corners(const view::View& v) {
  const Radii r = scale_radii(v.paint_props->radii, v.frame.width, v.frame.height);
  return std::ranges::all_of(r, [](float x) { return x == 0; });
}

// An opaque background colour of the view's own, drawn over its whole box.
std::optional<std::uint32_t> solid_background(const view::View& v) {
  const std::uint32_t c = background_of(v);
  if (!opaque(c) || has_background_image(v)) return std::nullopt;
  return c;
}

// The first child that hides the whole of `v` under an opaque colour.
const view::View* covering_child(const view::View& v) {
  // Under a zoom the child's size could not be compared with the view's box directly.
  if (v.scroll && v.scroll->zoom_scale != 1) return nullptr;
  for (const view::ViewRef& child : v.children()) {
    const view::View& c = *child;
    if (!visible(c) || effective_opacity(c) < 1 || c.side->transform || c.side->translate[0] != 0 || c.side->translate[1] != 0 ||
        !square_corners(c) || !solid_background(c)) {
      continue;
    }
    // The child's place in `v`, scrolled content included.
    const transform::Mat4 at = view::local_transform(v, c.frame, 0, 0);
    if (!transform::is_translation(at)) continue;
    const float x = at.m[12], y = at.m[13];
    // The child may reach past the view but must not leave a gap: at x = -5 a child 110 wide
    // covers a view 100 wide, since -5 + 110 = 105, while one 104 wide ends at 99 and does not.
    if (x <= 0 && y <= 0 && x + c.frame.width >= v.frame.width && y + c.frame.height >= v.frame.height) return &c;
  }
  return nullptr;
}

// Whether an ancestor paints only its background colour: no content, no
// background image, no inset shadow and no filter that changes pixels.
bool paints_only_colour(const view::View& a) {
  if (a.text || a.image || a.canvas || a.side->shader_state || !a.side->hosted.empty() || has_background_image(a)) return false;
  const auto& d = a.paint_props->decorations;
  if (!d) return true;
  if (std::ranges::any_of(d->box_shadows, [](const auto& s) { return s.inset != 0; })) return false;
  return !decor::filters_change_pixels(d->filters);
}

RectF moved(const RectF& r, float dx, float dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

std::optional<CaptureBackdrop> backdrop_of(const RenderPass& pass, const view::View& view, bool skip_own) {
  // With a layer open or an opacity below 1 the pixels are blended again later, so no single
  // colour can be named.
  if (!pass.track_backdrop || pass.layer_depth() != 0 || pass.group_opacity < 1 || pass.primitive_opacity < 1) {
    return std::nullopt;
  }
  if (!skip_own) {
    if (const auto own = solid_background(view)) return CaptureBackdrop{Kind::OwnColor, *own, 0};
    // The child is named by its node and the colour stays 0, so two results are equal when the
    // same child covers the view.
    if (const view::View* child = covering_child(view)) return CaptureBackdrop{Kind::CoveringChild, 0, child->node_id};
  }
  RectF carried{0, 0, view.frame.width, view.frame.height};
  // One budget for the whole climb, shared by the siblings at each level, which bounds the cost in
  // large trees.
  int budget = kBackdropSiblingBudget;
  const view::View* below = &view;
  while (const view::View* ancestor = below->parent()) {
    const transform::Mat4 m = view::placement_in_parent(*ancestor, *below);
    if (!transform::is_translation(m)) return std::nullopt;
    // For example, a 100 by 50 view at (20, 10) becomes (20, 10, 120, 60), and a parent at (5, 5)
    // turns that into (25, 15, 125, 65) one level up.
    carried = moved(carried, m.m[12], m.m[13]);
    // Whatever is painted before `below` lies under it: it must stay clear.
    for (const view::ViewRef& sibling : ancestor->children()) {
      // Siblings from here on are painted later, so they cannot lie under the view.
      if (sibling.get() == below) break;
      if (!visible(*sibling) || draws_nothing(*sibling)) continue;
      const transform::Mat4 at = view::placement_in_parent(*ancestor, *sibling);
      if (!transform::is_translation(at)) return std::nullopt;
      const std::optional<RectF> bounds = subtree_bounds(*sibling, &budget);
      // Missing bounds count as an overlap, since the sibling might reach under the view.
      if (!bounds || overlaps(moved(*bounds, at.m[12], at.m[13]), carried)) return std::nullopt;
    }
    // Comes before the colour test: content or an image would lie over the ancestor's colour and
    // hide it.
    if (!paints_only_colour(*ancestor)) return std::nullopt;
    const std::uint32_t colour = background_of(*ancestor);
    // A fully clear background shows what is behind it, so the climb goes on. A partly clear one
    // ends it without an answer.
    if ((colour & 0xFF) != 0) {
      // A view reaching past the ancestor's box would lie partly over something else.
      const bool inside = carried.left >= 0 && carried.top >= 0 && carried.right <= ancestor->frame.width &&
                          carried.bottom <= ancestor->frame.height;
      if (!opaque(colour) || !inside || !square_corners(*ancestor)) return std::nullopt;
      return CaptureBackdrop{Kind::AncestorColor, colour, ancestor->node_id};
    }
    below = ancestor;
  }
  // The climb passed the root without meeting a colour, which leaves the window's own background,
  // if the pass knows it.
  if (!pass.window_background) return std::nullopt;
  return CaptureBackdrop{Kind::WindowColor, *pass.window_background, 0};
}

}  // namespace qel_platform_windows::render
