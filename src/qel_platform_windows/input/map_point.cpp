#include "qel_platform_windows/input/map_point.h"

#include <cmath>

#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::input {

std::optional<LocalPoint> map_point_inverse(const transform::Mat4& m, float x, float y) {
  // Translation only: the common case costs two subtractions.
  if (transform::is_translation(m)) {
    const float lx = x - m.m[12];
    const float ly = y - m.m[13];
    if (!std::isfinite(lx) || !std::isfinite(ly)) return std::nullopt;
    return LocalPoint{lx, ly};
  }
  const float m0 = m.m[0], m1 = m.m[1], m3 = m.m[3];
  const float m4 = m.m[4], m5 = m.m[5], m7 = m.m[7];
  const float m12 = m.m[12], m13 = m.m[13], m15 = m.m[15];
  // The 3 x 3 matrix of rows (m0, m1, m3), (m4, m5, m7), (m12, m13, m15).
  const float c0 = m5 * m15 - m7 * m13;
  const float c1 = m4 * m15 - m7 * m12;
  const float c2 = m4 * m13 - m5 * m12;
  const float d = m0 * c0 - m1 * c1 + m3 * c2;
  if (!std::isfinite(d) || std::fabs(d) < 1e-12f) return std::nullopt;
  const float k = 1.0f / d;
  // (x, y, 1) times the inverse: the homogeneous weight first.
  const float w = k * ((m1 * m7 - m3 * m5) * x + (m3 * m4 - m0 * m7) * y + (m0 * m5 - m1 * m4));
  if (!std::isfinite(w) || std::fabs(w) <= 1e-9f) return std::nullopt;
  const float lx = k * (c0 * x + (m7 * m12 - m4 * m15) * y + c2) / w;
  const float ly = k * ((m3 * m13 - m1 * m15) * x + (m0 * m15 - m3 * m12) * y + (m1 * m12 - m0 * m13)) / w;
  if (!std::isfinite(lx) || !std::isfinite(ly)) return std::nullopt;
  // The point must lie in front of the viewer when mapped forward.
  if (m3 * lx + m7 * ly + m15 <= 1e-6f) return std::nullopt;
  return LocalPoint{lx, ly};
}

LocalPoint local_point(const view::View& view, float x, float y) {
  if (const auto m = view::transform_of(view)) {
    if (const auto p = map_point_inverse(*m, x, y)) return *p;
  }
  return {x, y};
}

}  // namespace qel_platform_windows::input
