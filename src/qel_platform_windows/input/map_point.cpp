#include "qel_platform_windows/input/map_point.h"

#include <cmath>

namespace qel_platform_windows::input {

std::optional<LocalPoint> map_point_inverse(const transform::Mat4& m, float x, float y) {
  // Translation only: the common case costs two subtractions.
  if (transform::is_translation(m)) {
    const float lx = x - m.m[12];
    const float ly = y - m.m[13];
    if (!std::isfinite(lx) || !std::isfinite(ly)) return std::nullopt;
    return LocalPoint{lx, ly};
  }
  // The homogeneous 3 x 3 part: rows 1, 2, 4 and columns 1, 2, 4.
  const double a = m.m[0], b = m.m[1], c = m.m[3];
  const double d = m.m[4], e = m.m[5], f = m.m[7];
  const double g = m.m[12], h = m.m[13], i = m.m[15];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  // (x, y, 1) times the adjugate (the transposed cofactors); the
  // determinant cancels in the divide.
  const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  const double px = x * A + y * B + C;
  const double py = x * D + y * E + F;
  const double pw = x * G + y * H + I;
  if (!std::isfinite(pw) || std::abs(pw / det) < 1e-9) return std::nullopt;
  const double lx = px / pw;
  const double ly = py / pw;
  if (!std::isfinite(lx) || !std::isfinite(ly)) return std::nullopt;
  return LocalPoint{static_cast<float>(lx), static_cast<float>(ly)};
}

}  // namespace qel_platform_windows::input
