// Borders and outlines: a view's four border sides (each with its width and
// colour; solid, dashed or dotted; following the corner radii), then its
// outline around the box.
//
// Everything is drawn in the view's own space (the pass's matrix is the
// view's world matrix), with the box (0, 0, width, height). A uniform solid
// border with equal corners is one rectangle stroke; other solid borders are
// one ring (the box minus the inner box) filled once when the visible sides
// share a colour, else once per side through that side's quadrilateral as a
// mask. Dashed and dotted lines use two stroke styles made once per device
// generation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/draw/geometry.h"
#include "qel_core/paint/paint.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::decor";
inline constexpr std::string_view kNoStrokeStyle = "decor: no stroke style: {}";

inline constexpr std::uint8_t kSolid = 0;
inline constexpr std::uint8_t kDashed = 1;
inline constexpr std::uint8_t kDotted = 2;

// The edges of a view's paint record: its border's widths, colours and
// line style.
qel_core::paint::BorderSides border_sides(const view::NodePaint& paint);

using os::draw::PointF;
using Quad = std::array<PointF, 4>;

// A rectangle with one (x, y) radius pair per corner: top-left, top-right,
// bottom-right, bottom-left.
struct RoundedRect {
  float x = 0, y = 0, width = 0, height = 0;
  std::array<PointF, 4> radii{};
};

// The four sides' quadrilaterals (top, right, bottom, left) of a W x H box
// whose corners split along the (dx, dy) pairs (top-left, top-right,
// bottom-right, bottom-left): each side's two outer corners, then the two
// split points in reverse order.
std::array<Quad, 4> border_side_quads(float width, float height, const std::array<PointF, 4>& corners);
std::optional<os::Ref<os::draw::Geometry>> quad_geometry(os::draw::Factory& factory, const Quad& quad);
// One geometry of the rounded rectangles under the alternate rule, so that
// a second rectangle inside the first cuts a hole.
std::optional<os::Ref<os::draw::Geometry>> rounded_rects_path(os::draw::Factory& factory,
                                                              std::span<const RoundedRect> rects);
// The dotted style for 2, the dashed style otherwise (made once per device
// generation); none when they cannot be made.
std::optional<os::Ref<os::draw::StrokeStyle>> dash_stroke_style(os::draw::Factory& factory, std::uint8_t style);

// The border, then the outline.
void draw_borders(render::RenderPass& pass, const view::View& view);

// Releases the dashed and dotted stroke styles (the render-cache purge).
void purge_stroke_styles();

}  // namespace qel_platform_windows::decor
