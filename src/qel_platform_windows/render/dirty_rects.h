// Dirty rectangles: the damage a window frame draws and presents.
//
// The surface accumulates damage as rectangles in window DIPs. A frame turns
// them into a short list of device-pixel rectangles: converted and clamped to
// the window, merged where they touch or overlap, reduced to at most 24 (a
// coarser grid first, then the pair whose bounding box adds the least area),
// grown by the whole area of every shader view they touch, and joined with
// what the previous present left stale in the other buffer. Pure functions
// on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qel_platform_windows::render {

// Device pixels of the window; non-empty when left < right and top < bottom.
struct PixelRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

// Window DIPs.
struct DipRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// At most this many rectangles reach a present.
inline constexpr std::size_t kMaxDirtyRects = 24;
// Above this many, rectangles are snapped to a grid before pairs are merged.
inline constexpr std::size_t kGridThreshold = 64;

// Strict intersection: rectangles that only share an edge do not intersect.
bool intersects(const PixelRect& a, const PixelRect& b);
// Closed ranges meet on both axes: a shared edge or corner counts.
bool touches(const PixelRect& a, const PixelRect& b);

// Each DIP rectangle scaled by `scale` outwards to whole pixels, NaN read as
// 0 and large values saturated, clamped to the window; empty ones dropped.
std::vector<PixelRect> pixel_rects(std::span<const DipRect> rects, float scale, std::uint32_t width,
                                   std::uint32_t height);

// Merges until no two rectangles touch or overlap (a sweep by left edge).
std::vector<PixelRect> merge_touching_rects(std::vector<PixelRect> rects);

// At most kMaxDirtyRects rectangles, none touching another, covering the
// input.
std::vector<PixelRect> simplify_dirty_rects(std::vector<PixelRect> rects);

// Adds every shader rectangle that intersects the dirty list (transitively,
// each at most once), simplifying after each round that added one.
std::vector<PixelRect> expand_by_shader_rects(std::vector<PixelRect> dirty, std::span<const PixelRect> shader_rects);

// This frame's rectangles followed by the previous present's; none (the whole
// frame) when either is none.
std::optional<std::vector<PixelRect>> union_with_last_dirty(const std::optional<std::vector<PixelRect>>& frame,
                                                            const std::optional<std::vector<PixelRect>>& last_dirty);

// How much of a W x H window the drawn rectangles cover, 0 to 1; none (a whole
// frame) is 1. Overlaps count twice before the cap.
float frame_coverage(const std::optional<std::vector<PixelRect>>& drawn, std::int64_t width, std::int64_t height);

}  // namespace qel_platform_windows::render
