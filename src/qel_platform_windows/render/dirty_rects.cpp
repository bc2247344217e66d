/*
 * Turns damage into a short list of pixel rectangles by repeatedly growing and merging them. The
 * sweep in merge_pass is the core: merge_touching_rects repeats it until nothing joins,
 * simplify_dirty_rects calls that after each step that enlarges rectangles, and
 * expand_by_shader_rects simplifies again after each round of additions. Rectangles are only ever
 * replaced by larger ones that contain them, so the input stays covered throughout. No state is
 * kept between calls.
 */
#include "qel_platform_windows/render/dirty_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel_platform_windows::render {
namespace {

constexpr std::size_t kInsertionSortLimit = 20;

// Converting an out-of-range double to an integer is undefined, so the limits are tested before
// the cast; NaN fails both comparisons and needs its own test first.
std::int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (v >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (v <= -kMax) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

PixelRect bounding_box(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

std::int64_t area(const PixelRect& r) {
  // Widened before subtracting, since a product such as 100000 x 100000 does not fit 32 bits.
  return (static_cast<std::int64_t>(r.right) - r.left) * (static_cast<std::int64_t>(r.bottom) - r.top);
}

// Floor and ceiling of integer division by a positive cell, for negative
// values too.
std::int64_t floor_to(std::int64_t v, std::int64_t cell) {
  std::int64_t q = v / cell;
  // Division truncates towards zero: with cell 16, -5 gives quotient 0 and must step down to reach
  // -16, while 5 already floors to 0.
  if (v % cell != 0 && v < 0) --q;
  return q * cell;
}
std::int64_t ceil_to(std::int64_t v, std::int64_t cell) {
  std::int64_t q = v / cell;
  if (v % cell != 0 && v > 0) ++q;
  return q * cell;
}

void sort_by_left(std::vector<PixelRect>& rects) {
  auto by_left = [](const PixelRect& a, const PixelRect& b) { return a.left < b.left; };
  if (rects.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < rects.size(); ++i) {
      PixelRect p = rects[i];
      std::size_t j = i;
      for (; j > 0 && by_left(p, rects[j - 1]); --j) rects[j] = rects[j - 1];
      rects[j] = p;
    }
  } else {
    std::sort(rects.begin(), rects.end(), by_left);
  }
}

// One sweep: rectangles in left order; the active list holds, ordered by top,
// those whose right edge a later rectangle may still reach.
std::vector<PixelRect> merge_pass(std::vector<PixelRect>& rects) {
  sort_by_left(rects);
  std::vector<PixelRect> active;
  std::vector<PixelRect> output;
  active.reserve(rects.size());
  output.reserve(rects.size());
  for (PixelRect p : rects) {
    std::erase_if(active, [&](const PixelRect& a) {
      // Strict, so a rectangle ending exactly at p's left edge stays active and can still merge.
      // The predicate also moves retired rectangles to the output, which works because it runs
      // once per element.
      if (a.right < p.left) {
        output.push_back(a);
        return true;
      }
      return false;
    });
    // Every active rectangle starts left of p and reaches p's left edge, so
    // it touches p exactly when their rows meet. Active rectangles may share
    // rows without touching each other, so this is a scan, not a bisection.
    std::size_t at = 0;
    bool removed = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < active.size(); ++i) {
      const PixelRect& a = active[i];
      if (a.bottom >= p.top && a.top <= p.bottom) {
        if (!removed) at = kept;
        removed = true;
        // The scan goes on with the grown p, so rectangles further down the list are tested
        // against the larger box.
        p = bounding_box(p, a);
      } else {
        // Compacts in place: kept never exceeds i, so no unread entry is overwritten.
        active[kept++] = a;
      }
    }
    active.resize(kept);
    if (!removed) {
      // Nothing was removed: p goes where it belongs by top.
      at = static_cast<std::size_t>(
          std::partition_point(active.begin(), active.end(), [&](const PixelRect& a) { return a.top < p.top; }) -
          active.begin());
    }
    active.insert(active.begin() + static_cast<std::ptrdiff_t>(at), p);
  }
  output.insert(output.end(), active.begin(), active.end());
  return output;
}

}  // namespace

bool intersects(const PixelRect& a, const PixelRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool touches(const PixelRect& a, const PixelRect& b) {
  return a.right >= b.left && b.right >= a.left && a.bottom >= b.top && b.bottom >= a.top;
}

std::vector<PixelRect> pixel_rects(std::span<const DipRect> rects, float scale, std::uint32_t width,
                                   std::uint32_t height) {
  std::vector<PixelRect> out;
  out.reserve(rects.size());
  // Capped before the cast, as a larger width would turn negative and give clamp an upper bound
  // below 0.
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, std::numeric_limits<std::int32_t>::max()));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, std::numeric_limits<std::int32_t>::max()));
  const double s = scale;
  for (const DipRect& r : rects) {
    PixelRect p{to_pixel(std::floor(r.left * s)), to_pixel(std::floor(r.top * s)), to_pixel(std::ceil(r.right * s)),
                to_pixel(std::ceil(r.bottom * s))};
    p.left = std::clamp(p.left, 0, w);
    p.right = std::clamp(p.right, 0, w);
    p.top = std::clamp(p.top, 0, h);
    p.bottom = std::clamp(p.bottom, 0, h);
    // A rectangle from 200 to 300 in a window 100 wide has been clamped to 100..100, so it is
    // dropped here.
    if (p.left < p.right && p.top < p.bottom) out.push_back(p);
  }
  return out;
}

std::vector<PixelRect> merge_touching_rects(std::vector<PixelRect> rects) {
  while (true) {
    const std::size_t before = rects.size();
    std::vector<PixelRect> merged = merge_pass(rects);
    // A pass can miss contacts, because a merge extends p to the left, over rectangles already
    // retired. With {0,0,10,2}, {2,5,4,6} and {8,2,12,8}, the second retires before the first and
    // third join into {0,0,12,8}, which contains it; the next pass merges them. An unchanged count
    // means that nothing grew, so the sweep missed nothing.
    if (merged.size() == before) return merged;
    rects = std::move(merged);
  }
}

std::vector<PixelRect> simplify_dirty_rects(std::vector<PixelRect> rects) {
  rects = merge_touching_rects(std::move(rects));
  for (std::int64_t cell = 16; rects.size() > kGridThreshold; cell *= 2) {
    PixelRect b = rects.front();
    for (const PixelRect& r : rects) b = bounding_box(b, r);
    for (PixelRect& r : rects) {
      // Edges snap outwards but stop at the common bounding box: with cell 16 and b.left 3, a left
      // of 20 becomes 16, while a left of 5 stops at 3 instead of 0.
      r.left = static_cast<std::int32_t>(std::max<std::int64_t>(b.left, floor_to(r.left, cell)));
      r.top = static_cast<std::int32_t>(std::max<std::int64_t>(b.top, floor_to(r.top, cell)));
      r.right = static_cast<std::int32_t>(std::min<std::int64_t>(b.right, ceil_to(r.right, cell)));
      r.bottom = static_cast<std::int32_t>(std::min<std::int64_t>(b.bottom, ceil_to(r.bottom, cell)));
    }
    rects = merge_touching_rects(std::move(rects));
  }
  if (rects.size() > kMaxDirtyRects) {
    while (rects.size() > kMaxDirtyRects) {
      std::size_t best_i = 0, best_j = 1;
      std::int64_t best = std::numeric_limits<std::int64_t>::max();
      for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
          // Two 10 x 10 squares 3 px apart cost 23 * 10 - 100 - 100 = 30. The cost can be negative
          // once an earlier join overlaps another rectangle, and such a pair is then preferred.
          const std::int64_t cost = area(bounding_box(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
          if (cost < best) {
            best = cost;
            best_i = i;
            best_j = j;
          }
        }
      }
      rects[best_i] = bounding_box(rects[best_i], rects[best_j]);
      // best_j is greater than best_i, so filling its slot from the back cannot disturb the join
      // just stored.
      rects[best_j] = rects.back();
      rects.pop_back();
    }
    // A joined box may now touch others; merging only lowers the count, so the limit still holds.
    rects = merge_touching_rects(std::move(rects));
  }
  return rects;
}

std::vector<PixelRect> expand_by_shader_rects(std::vector<PixelRect> dirty, std::span<const PixelRect> shader_rects) {
  // An added rectangle still intersects the list that now covers it, so without these marks the
  // rounds would never end.
  std::vector<bool> used(shader_rects.size(), false);
  while (true) {
    bool appended = false;
    for (std::size_t q = 0; q < shader_rects.size(); ++q) {
      if (used[q]) continue;
      // The dirty list grows inside this loop, so later shader rectangles see
      // the ones appended before them.
      const bool hit = std::any_of(dirty.begin(), dirty.end(),
                                   [&](const PixelRect& a) { return intersects(a, shader_rects[q]); });
      if (hit) {
        dirty.push_back(shader_rects[q]);
        used[q] = true;
        appended = true;
      }
    }
    // If the first round hits nothing, the input comes back as given, not simplified. Otherwise
    // another round is needed, since simplifying may have grown the damage into further shader
    // rectangles.
    if (!appended) return dirty;
    dirty = simplify_dirty_rects(std::move(dirty));
  }
}

std::optional<std::vector<PixelRect>> union_with_last_dirty(const std::optional<std::vector<PixelRect>>& frame,
                                                            const std::optional<std::vector<PixelRect>>& last_dirty) {
  // None stands for the whole frame, so it absorbs any list; an empty list adds nothing.
  if (!frame || !last_dirty) return std::nullopt;
  std::vector<PixelRect> out;
  out.reserve(frame->size() + last_dirty->size());
  out.insert(out.end(), frame->begin(), frame->end());
  out.insert(out.end(), last_dirty->begin(), last_dirty->end());
  return out;
}

float frame_coverage(const std::optional<std::vector<PixelRect>>& drawn, std::int64_t width, std::int64_t height) {
  // Tested before the window size, so a whole frame counts as 1 even when the window is empty.
  if (!drawn) return 1.0f;
  const double window = static_cast<double>(width) * static_cast<double>(height);
  if (width <= 0 || height <= 0 || window <= 0) return 0.0f;
  double sum = 0;
  for (const PixelRect& r : *drawn) sum += static_cast<double>(area(r));
  return static_cast<float>(std::min(1.0, sum / window));
}

}  // namespace qel_platform_windows::render
