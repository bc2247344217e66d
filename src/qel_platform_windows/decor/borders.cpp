/*
 * Strokes or fills a view's border and then its outline, choosing the cheapest form that gives the
 * right corners. draw_borders applies a driven colour, draw_borders_of drops what would not show
 * and fits the radii, and draw_border and draw_outline do the painting. Dashed and dotted lines
 * are strokes along a rounded path; solid ones are a single stroke or a filled ring of two nested
 * rounded rectangles. Sides that differ are painted one at a time through a mask. Geometry or
 * stroke styles that cannot be made leave that part undrawn.
 */
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/decor/borders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "qel_core/paint/paint.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

namespace {

namespace draw = os::draw;
using render::Radii;

constexpr float kPi = std::numbers::pi_v<float>;

// The low byte of a colour is its alpha, so a side with a width but a fully transparent colour
// does not count.
bool visible(float width, std::uint32_t colour) { return width > 0 && (colour & 0xFF) != 0; }

// The radii scaled by one factor so that each side's two fit its length.
Radii fitted_radii(const Radii& given, float w, float h) { return qel_core::paint::fit_corner_radii(w, h, given); }

// Both styles are filled in together and share one device generation; a new generation makes the
// pair stale.
struct StrokeStyles {
  std::optional<os::Ref<draw::StrokeStyle>> dashed;
  std::optional<os::Ref<draw::StrokeStyle>> dotted;
  std::uint64_t generation = 0;
};

// Kept per thread, so no lock is needed; a purge empties the pair of the thread that calls it.
StrokeStyles& stroke_styles() {
  thread_local StrokeStyles styles;
  return styles;
}

}  // namespace

void purge_stroke_styles() { stroke_styles() = {}; }

namespace {

void fill_ring(render::RenderPass& pass, const draw::Geometry& ring, std::uint32_t colour) {
  pass.context().fill_geometry(ring, pass.brush(colour));
}

void draw_border(render::RenderPass& pass, const view::NodePaint& p, float W, float H, const Radii& r) {
  const auto& bw = p.border_widths;
  const auto& bc = p.border_colors;
  // The caller has already found a visible side, so a uniform border that gets here is visible on
  // all four and needs no further test.
  const bool uniform = bw[0] == bw[1] && bw[1] == bw[2] && bw[2] == bw[3] && bc[0] == bc[1] && bc[1] == bc[2] &&
                       bc[2] == bc[3];
  draw::Factory& factory = pass.factory();
  // Corner pairs: the two widths meeting at each corner (left/right, top/bottom).
  std::array<PointF, 4> corners{PointF{bw[3], bw[0]}, PointF{bw[1], bw[0]}, PointF{bw[1], bw[2]},
                                PointF{bw[3], bw[2]}};
  if (p.border_style == kDashed || p.border_style == kDotted) {
    auto stroke = dash_stroke_style(factory, p.border_style);
    if (!stroke) return;
    if (uniform) {
      // A stroke lies half on each side of its path, so the path is moved in by half the width.
      // With a width of 4 on a 100 x 50 box it starts at (2, 2) and measures 96 x 46, and the
      // stroke covers 0 to 4 from each edge.
      const float w = bw[0];
      const Radii inner{std::max(r[0] - w / 2, 0.0f), std::max(r[1] - w / 2, 0.0f), std::max(r[2] - w / 2, 0.0f),
                        std::max(r[3] - w / 2, 0.0f)};
      auto geometry = pass.geometries().rounded_at(factory, w / 2, w / 2, std::max(W - w, 0.0f),
                                                   std::max(H - w, 0.0f), inner);
      if (geometry) pass.context().draw_geometry(**geometry, pass.brush(bc[0]), w, stroke->get());
      return;
    }
    // The dashed rule: a corner where one side has no width splits at 45°.
    for (PointF& c : corners) {
      // With a top of 6 and no left side, the corner pair (0, 6) becomes (6, 6). Corners with two
      // widths, or with none, stay as they are.
      if ((c.x > 0) != (c.y > 0)) c.x = c.y = std::max(c.x, c.y);
    }
    const std::array<Quad, 4> quads = border_side_quads(W, H, corners);
    for (int side = 0; side < 4; ++side) {
      // Each side strokes the whole rounded outline at its own width; the mask then keeps only the
      // part inside that side's quadrilateral.
      const float L = bw[side];
      if (!visible(L, bc[side])) continue;
      auto mask = quad_geometry(factory, quads[side]);
      const Radii inner{std::max(r[0] - L / 2, 0.0f), std::max(r[1] - L / 2, 0.0f), std::max(r[2] - L / 2, 0.0f),
                        std::max(r[3] - L / 2, 0.0f)};
      auto geometry = pass.geometries().rounded_at(factory, L / 2, L / 2, std::max(W - L, 0.0f),
                                                   std::max(H - L, 0.0f), inner);
      if (!mask || !geometry) continue;
      pass.push_layer(1, mask->get(), {0, 0, W, H}, false);
      pass.context().draw_geometry(**geometry, pass.brush(bc[side]), L, stroke->get());
      pass.pop();
    }
    return;
  }
  if (uniform && r[0] == r[1] && r[1] == r[2] && r[2] == r[3]) {
    const float w = bw[0];
    const float radius = r[0];
    // The stroke works only while the inner edge keeps a radius or has none to keep. A width of 10
    // on a radius of 4 would make the stroke's radius negative (4 - 5), so such borders fall
    // through to the ring, which squares the inner corner.
    if (radius <= 0 || w <= radius) {
      const draw::RectF rect{w / 2, w / 2, w / 2 + std::max(W - w, 0.0f), w / 2 + std::max(H - w, 0.0f)};
      if (radius <= 0) {
        pass.context().draw_rectangle(rect, pass.brush(bc[0]), w);
      } else {
        pass.context().draw_rounded_rectangle({rect, radius - w / 2, radius - w / 2}, pass.brush(bc[0]), w);
      }
      return;
    }
  }
  // The ring: the box minus the inner box, whose corners are the outer
  // radii less the widths meeting there.
  std::vector<RoundedRect> rects;
  rects.reserve(2);
  rects.push_back({0, 0, W, H, {PointF{r[0], r[0]}, PointF{r[1], r[1]}, PointF{r[2], r[2]}, PointF{r[3], r[3]}}});
  const float inner_w = W - bw[3] - bw[1];
  const float inner_h = H - bw[0] - bw[2];
  // When the sides meet or overlap there is no hole, and the ring is the whole box: left and right
  // widths of 30 on a box 50 wide leave -10.
  if (inner_w > 0 && inner_h > 0) {
    rects.push_back({bw[3], bw[0], inner_w, inner_h,
                     {PointF{std::max(r[0] - bw[3], 0.0f), std::max(r[0] - bw[0], 0.0f)},
                      PointF{std::max(r[1] - bw[1], 0.0f), std::max(r[1] - bw[0], 0.0f)},
                      PointF{std::max(r[2] - bw[1], 0.0f), std::max(r[2] - bw[2], 0.0f)},
                      PointF{std::max(r[3] - bw[3], 0.0f), std::max(r[3] - bw[2], 0.0f)}}});
  }
  auto ring = rounded_rects_path(factory, rects);
  if (!ring) return;
  // One colour when every side with a width has the first one's colour.
  int first = -1;
  bool single = true;
  for (int side = 0; side < 4; ++side) {
    if (!(bw[side] > 0)) continue;
    if (first < 0) {
      first = side;
    } else if (bc[side] != bc[first]) {
      single = false;
    }
  }
  if (first < 0) return;
  if (single) {
    fill_ring(pass, **ring, bc[first]);
    return;
  }
  const std::array<Quad, 4> quads = border_side_quads(W, H, corners);
  for (int side = 0; side < 4; ++side) {
    if (!visible(bw[side], bc[side])) continue;
    auto mask = quad_geometry(factory, quads[side]);
    if (!mask) continue;
    // The ring is the same for every side; the mask limits this fill to the side's share, so the
    // colours meet along the corner splits.
    pass.push_layer(1, mask->get(), {0, 0, W, H}, false);
    fill_ring(pass, **ring, bc[side]);
    pass.pop();
  }
}

void draw_outline(render::RenderPass& pass, const view::NodePaint& p, float W, float H, const Radii& r) {
  const float e = p.outline_width;
  const float o = p.outline_offset;
  // From the box outwards come the offset and then the line. A width of 2 and an offset of 3 give
  // 5, so the ring runs from -5 to -3, and on a box 100 wide its outer edge is 110 wide and its
  // inner edge 106.
  const float d = e + o;
  // A negative offset can pull the outer edge in until nothing is left to draw.
  if (!(W + 2 * d > 0) || !(H + 2 * d > 0)) return;
  draw::Factory& factory = pass.factory();
  // Rounded corners grow with the distance so that the outline stays parallel to the box; square
  // corners stay square however far out it lies.
  const auto grown = [&r](float by, float less) {
    Radii out;
    for (int i = 0; i < 4; ++i) out[i] = r[i] > 0 ? std::max(r[i] + by - less, 0.0f) : 0.0f;
    return out;
  };
  if (p.outline_style == kDashed || p.outline_style == kDotted) {
    // The path runs through the middle of the line: a width of 2 with d at 5 starts it at -4, and
    // the stroke covers -5 to -3.
    auto geometry = pass.geometries().rounded_at(factory, e / 2 - d, e / 2 - d, W + 2 * d - e, H + 2 * d - e,
                                                 grown(d, e / 2));
    auto stroke = dash_stroke_style(factory, p.outline_style);
    if (geometry && stroke) pass.context().draw_geometry(**geometry, pass.brush(p.outline_color), e, stroke->get());
    return;
  }
  const auto pairs = [](const Radii& radii) {
    return std::array<PointF, 4>{PointF{radii[0], radii[0]}, PointF{radii[1], radii[1]}, PointF{radii[2], radii[2]},
                                 PointF{radii[3], radii[3]}};
  };
  std::vector<RoundedRect> rects;
  rects.reserve(2);
  rects.push_back({-d, -d, W + 2 * d, H + 2 * d, pairs(grown(d, 0))});
  // Without room for the inner rectangle the outline has no hole and fills its whole outer shape.
  if (W + 2 * o > 0 && H + 2 * o > 0) rects.push_back({-o, -o, W + 2 * o, H + 2 * o, pairs(grown(o, 0))});
  if (auto ring = rounded_rects_path(factory, rects)) fill_ring(pass, **ring, p.outline_color);
}

// One figure of a rounded rectangle with elliptical corners, clockwise from
// the top edge; a corner with a zero radius is square.
draw::PathFigure figure_of(const RoundedRect& rr) {
  using Seg = draw::PathSegment;
  draw::PathFigure figure;
  std::array<PointF, 4> radii = rr.radii;
  // An ellipse needs both radii, so a corner with either at zero becomes square. This happens
  // where a border is wider than the outer radius in one direction only.
  for (PointF& c : radii) {
    if (!(c.x > 0) || !(c.y > 0)) c = {0, 0};
  }
  const float x = rr.x, y = rr.y, w = rr.width, h = rr.height;
  figure.start = {x + radii[0].x, y};
  figure.segments.reserve(8);
  // Adds the quarter turn from angle `from`, or for a square corner a line to `point`, the corner
  // itself. With y pointing down, growing angles run clockwise: -90° is the top of the ellipse,
  // where the top-right arc begins.
  const auto corner = [&figure](PointF radius, PointF centre, float from, PointF point) {
    if (radius.x > 0) {
      figure.segments.push_back({.kind = Seg::Kind::elliptic_arc, .center = centre, .radius = radius.x,
                                 .start_angle = from, .end_angle = from + kPi / 2, .radius_y = radius.y});
    } else {
      figure.segments.push_back({.kind = Seg::Kind::line, .point = point});
    }
  };
  figure.segments.push_back({.kind = Seg::Kind::line, .point = {x + w - radii[1].x, y}});
  corner(radii[1], {x + w - radii[1].x, y + radii[1].y}, -kPi / 2, {x + w, y});
  figure.segments.push_back({.kind = Seg::Kind::line, .point = {x + w, y + h - radii[2].y}});
  corner(radii[2], {x + w - radii[2].x, y + h - radii[2].y}, 0, {x + w, y + h});
  figure.segments.push_back({.kind = Seg::Kind::line, .point = {x + radii[3].x, y + h}});
  corner(radii[3], {x + radii[3].x, y + h - radii[3].y}, kPi / 2, {x, y + h});
  figure.segments.push_back({.kind = Seg::Kind::line, .point = {x, y + radii[0].y}});
  // The top-left corner comes last and ends at the figure's start, (x + radius, y), so a rounded
  // corner closes the outline; a square one ends at (x, y), which is then the start as well.
  corner(radii[0], {x + radii[0].x, y + radii[0].y}, kPi, {x, y});
  return figure;
}

}  // namespace

std::array<Quad, 4> border_side_quads(float W, float H, const std::array<PointF, 4>& corners) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::array<PointF, 4> outer{PointF{0, 0}, PointF{W, 0}, PointF{W, H}, PointF{0, H}};
  // Inward directions of the four corners.
  const std::array<PointF, 4> sign{PointF{1, 1}, PointF{-1, 1}, PointF{-1, -1}, PointF{1, -1}};
  // Each split point lies on the line from the outer corner along its width pair, as far in as
  // half the box allows. On a 100 x 50 box the pair (2, 4) could go 25 times across but only 6.25
  // times down, so the top-left split is (12.5, 25).
  std::array<PointF, 4> split;
  for (int i = 0; i < 4; ++i) {
    PointF c = corners[i];
    // A pair of zeros has no direction, so the corner splits along the diagonal.
    if (c.x == 0 && c.y == 0) c = {1, 1};
    const float ax = std::abs(c.x), ay = std::abs(c.y);
    float t = inf;
    // An axis without a width sets no limit, which leaves the distance to the other one and avoids
    // a division by zero.
    const float tx = ax == 0 ? inf : (W / 2) / ax;
    const float ty = ay == 0 ? inf : (H / 2) / ay;
    if (!std::isnan(tx)) t = std::min(t, tx);
    if (!std::isnan(ty)) t = std::min(t, ty);
    split[i] = {outer[i].x + sign[i].x * t * ax, outer[i].y + sign[i].y * t * ay};
  }
  return {Quad{outer[0], outer[1], split[1], split[0]}, Quad{outer[1], outer[2], split[2], split[1]},
          Quad{outer[2], outer[3], split[3], split[2]}, Quad{outer[3], outer[0], split[0], split[3]}};
}

std::optional<os::Ref<draw::Geometry>> quad_geometry(draw::Factory& factory, const Quad& quad) {
  draw::PathFigure figure;
  figure.start = quad[0];
  for (int i = 1; i < 4; ++i) figure.segments.push_back({.kind = draw::PathSegment::Kind::line, .point = quad[i]});
  auto made = factory.create_path_geometry(std::move(figure));
  if (!made) return std::nullopt;
  return *made;
}

std::optional<os::Ref<draw::Geometry>> rounded_rects_path(draw::Factory& factory, std::span<const RoundedRect> rects) {
  // Holds a reference to each geometry while `parts` passes plain pointers to the group call;
  // without it they could dangle.
  std::vector<os::Ref<draw::Geometry>> held;
  std::vector<draw::Geometry*> parts;
  held.reserve(rects.size());
  parts.reserve(rects.size());
  for (const RoundedRect& rect : rects) {
    auto made = factory.create_path_geometry(figure_of(rect));
    if (!made) return std::nullopt;
    held.push_back(*made);
    parts.push_back(held.back().get());
  }
  auto group = factory.create_geometry_group(draw::FillMode::alternate, parts);
  if (!group) return std::nullopt;
  return *group;
}

std::optional<os::Ref<draw::StrokeStyle>> dash_stroke_style(draw::Factory& factory, std::uint8_t style) {
  StrokeStyles& cache = stroke_styles();
  const std::uint64_t generation = gfx::device_generation();
  // Testing the dashed style covers both, as the cache is written only after both were made. A
  // failure on the way leaves it unchanged, and the next call tries again.
  if (!cache.dashed || cache.generation != generation) {
    static constexpr float kDashes[] = {3, 3};
    // Dashes of zero length show nothing but their round caps, which is what makes them dots.
    static constexpr float kDots[] = {0, 2};
    auto dashed = factory.create_stroke_style({.start_cap = draw::CapStyle::flat,
                                               .end_cap = draw::CapStyle::flat,
                                               .dash_cap = draw::CapStyle::flat,
                                               .line_join = draw::LineJoin::miter,
                                               .miter_limit = 10,
                                               .dash_style = draw::DashStyle::custom,
                                               .dash_offset = 0},
                                              kDashes);
    if (!dashed) {
      QEL_DEBUG(kLogTarget, kNoStrokeStyle, os::system_message(dashed.error().hr));
      return std::nullopt;
    }
    auto dotted = factory.create_stroke_style({.start_cap = draw::CapStyle::round,
                                               .end_cap = draw::CapStyle::round,
                                               .dash_cap = draw::CapStyle::round,
                                               .line_join = draw::LineJoin::round,
                                               .miter_limit = 10,
                                               .dash_style = draw::DashStyle::custom,
                                               .dash_offset = 0},
                                              kDots);
    if (!dotted) {
      QEL_DEBUG(kLogTarget, kNoStrokeStyle, os::system_message(dotted.error().hr));
      return std::nullopt;
    }
    cache = {*dashed, *dotted, generation};
  }
  return style == kDotted ? cache.dotted : cache.dashed;
}

namespace {

void draw_borders_of(render::RenderPass& pass, const view::View& view, const view::NodePaint& p) {
  const float W = view.frame.width;
  const float H = view.frame.height;
  if (!(W > 0) || !(H > 0)) return;
  // Plain edges (most views') have no side to look at.
  bool any_side = false;
  if (!qel_core::paint::edges_are_plain(border_sides(p))) {
    for (int side = 0; side < 4; ++side) any_side = any_side || visible(p.border_widths[side], p.border_colors[side]);
  }
  const bool outline = visible(p.outline_width, p.outline_color);
  if (!any_side && !outline) return;
  // Fitted once here, so that the border and the outline follow the same corners.
  const Radii r = fitted_radii(p.radii, W, H);
  if (any_side) draw_border(pass, p, W, H, r);
  if (outline) draw_outline(pass, p, W, H, r);
}

}  // namespace

qel_core::paint::BorderSides border_sides(const view::NodePaint& paint) {
  return {.widths = paint.border_widths, .colours = paint.border_colors, .style = paint.border_style};
}

void draw_borders(render::RenderPass& pass, const view::View& view) {
  // A border colour the animation graph drives paints every side (on a
  // copy of the record: a view without one copies nothing).
  // Through the record's pointer, as draw_background reads its colour.
  if (view.side->animated && view.side->animated->border) {
    const std::uint32_t colour = *view.side->animated->border;
    view::NodePaint driven = *view.paint_props;
    // The widths and the line style stay those of the record, so a driven colour shows nothing on
    // a side without a width.
    driven.border_colors = {colour, colour, colour, colour};
    draw_borders_of(pass, view, driven);
    return;
  }
  draw_borders_of(pass, view, *view.paint_props);
}

}  // namespace qel_platform_windows::decor
