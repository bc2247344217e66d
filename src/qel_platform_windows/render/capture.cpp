/*
 * Places a cached bitmap on whole device pixels and paints it where the view's subtree would have
 * painted. Drawing first fixes the landing rectangle and widens the caller's damage by it, then
 * paints only if the dirty rectangles touch it, then places the native children and last records
 * on the view what shows. The damage and the native placements are updated even when nothing is
 * painted.
 */
#include "qel_platform_windows/render/capture.h"

#include <algorithm>
#include <cmath>

#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/shadows.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::render {
namespace {

inline constexpr float kAlignTolerance = 1e-4f;
inline constexpr float kNoClip = 10'000'000;

bool whole(float v) { return std::fabs(v - std::round(v)) <= kAlignTolerance; }

bool rounded(const Radii& r) { return std::ranges::any_of(r, [](float x) { return x > 0; }); }

// What shows of `drawn` under the clips in effect on the pass.
std::optional<RectF> shown_area(const RenderPass& pass, const RectF& drawn) {
  const RectF clip = pass.current_clip().value_or(RectF{-kNoClip, -kNoClip, kNoClip, kNoClip});
  const RectF area = intersect(drawn, clip);
  // Strict comparisons make a rectangle that only touches the clip count as nothing shown.
  if (area.right > area.left && area.bottom > area.top) return area;
  return std::nullopt;
}

}  // namespace

CapturePlacement place_capture(float scale, const transform::Mat4& window_matrix, const Capture& capture) {
  const float s = scale;
  // Only the matrix's translation is read, so a scale or rotation in it would be ignored. The
  // offset is added after rounding, being in device pixels already.
  const float x = std::round((window_matrix.m[12] - capture.origin_x) * s) + static_cast<float>(capture.offset_x);
  const float y = std::round((window_matrix.m[13] - capture.origin_y) * s) + static_cast<float>(capture.offset_y);
  return {x, y,
          RectF{x / s, y / s, (x + static_cast<float>(capture.width)) / s, (y + static_cast<float>(capture.height)) / s}};
}

bool pixel_aligned(const transform::Mat4& window_matrix, float width, float height, float scale) {
  const float x = window_matrix.m[12], y = window_matrix.m[13];
  return whole(x * scale) && whole(y * scale) && whole((x + width) * scale) && whole((y + height) * scale);
}

void draw_capture(RenderPass& pass, view::View& view, const Capture& capture, const transform::Mat4& window_matrix,
                  std::optional<RectF>& damage, bool decorations) {
  const CapturePlacement at = place_capture(pass.scale(), window_matrix, capture);
  damage = damage ? RectF{std::min(damage->left, at.drawn.left), std::min(damage->top, at.drawn.top),
                          std::max(damage->right, at.drawn.right), std::max(damage->bottom, at.drawn.bottom)}
                  : at.drawn;
  // Without a list of dirty rectangles the picture is wanted anywhere, whereas an empty list
  // matches nothing and skips the drawing.
  const bool wanted = !pass.dirty_rects || std::ranges::any_of(*pass.dirty_rects, [&](const RectF& r) {
                        return overlaps(r, at.drawn);
                      });
  std::optional<RectF> painted;
  // A skipped picture is still recorded with the area it has under the current clips.
  if (!wanted) painted = shown_area(pass, at.drawn);
  if (wanted && capture.bitmap) {
    const float w = view.frame.width, h = view.frame.height;
    const Radii radii = scale_radii(view.paint_props->radii, w, h);
    pass.set_matrix(window_matrix);
    if (decorations) decor::draw_outer_shadows(pass, view);
    std::size_t pushed = 0;
    // A picture made without the outer decorations is square: the corners
    // are cut to the view's shape here.
    if ((view::clips(view) || decorations) && rounded(radii)) {
      // Inside the border, the corners shrunk by the same widths.
      const auto& b = view.paint_props->border_widths;  // top, right, bottom, left
      // Each corner loses the wider of its two adjoining borders: radius 8 with left 3 and top 1
      // leaves 5, and a border wider than the radius leaves a square corner.
      const Radii inner{std::max(radii[0] - std::max(b[3], b[0]), 0.0f), std::max(radii[1] - std::max(b[1], b[0]), 0.0f),
                        std::max(radii[2] - std::max(b[1], b[2]), 0.0f),
                        std::max(radii[3] - std::max(b[3], b[2]), 0.0f)};
      pass.push_rounded_clip(b[3], b[0], std::max(w - b[1] - b[3], 0.0f), std::max(h - b[0] - b[2], 0.0f), inner);
      ++pushed;
    } else if (!pixel_aligned(window_matrix, w, h, pass.scale())) {
      pass.push_clip_rect(0, 0, w, h);
      ++pushed;
    }
    painted = shown_area(pass, at.drawn);
    // The rectangle is already in window coordinates, so the view's translation must not be
    // applied a second time.
    pass.set_matrix(transform::Mat4{});
    pass.context().draw_bitmap(*capture.bitmap, &at.drawn, 1, os::draw::InterpolationMode::nearest_neighbor, nullptr);
    pass.set_matrix(window_matrix);
    for (; pushed > 0; --pushed) pass.pop();
    // Borders come after the pops because the rounded clip ends at their inner edge and would cut
    // them away.
    if (decorations) decor::draw_borders(pass, view);
  }
  const std::int32_t dx = pixel_edge(at.device_x), dy = pixel_edge(at.device_y);
  for (const Capture::NativeChild& n : capture.natives) {
    pass.native_placements.push_back({n.host, n.left + dx, n.top + dy, n.right + dx, n.bottom + dy});
  }
  if (!pass.record_visible) return;
  if (painted) {
    const view::PixelRect r{painted->left, painted->top, painted->right, painted->bottom};
    view.damage = r;
    view.painted = r;
    view::mark_drawn_path(view);
  } else {
    // Reached when the clips hide the whole picture, or when it was wanted but has no bitmap.
    view.damage.reset();
    view.painted.reset();
  }
}

}  // namespace qel_platform_windows::render
