#include "os/draw/perspective.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace os::draw {

namespace {

constexpr double kMinW = 1e-6;

// The four premultiplied channels of a texel of [x0, x1) x [y0, y1):
// outside it zeros, or with `clamp` the nearest texel inside.
struct Texels {
  const PixelView& v;
  int x0, y0, x1, y1;
  bool clamp = false;
  void fetch(int x, int y, float out[4]) const {
    if (clamp) {
      x = std::clamp(x, x0, x1 - 1);
      y = std::clamp(y, y0, y1 - 1);
    }
    if (x < x0 || y < y0 || x >= x1 || y >= y1) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    const uint8_t* p = v.row(static_cast<uint32_t>(y)) + static_cast<size_t>(x) * 4;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = p[3];
  }
};

// The four edges of a projected rectangle as lines a x + b y + c, scaled so
// that the value is the signed distance in pixels, positive inside.
struct Edges {
  double line[4][3] = {};
  int count = 0;

  // Of the corners in order around the rectangle; false when the quad is
  // degenerate.
  bool set(const std::array<std::array<double, 2>, 4>& p) {
    double area = 0;
    for (int i = 0; i < 4; ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % 4];
      area += a[0] * b[1] - b[0] * a[1];
    }
    if (!(std::abs(area) > 1e-9)) return false;
    const double side = area > 0 ? 1 : -1;
    count = 0;
    for (int i = 0; i < 4; ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % 4];
      const double dx = b[0] - a[0], dy = b[1] - a[1];
      const double len = std::hypot(dx, dy);
      if (!(len > 0)) continue;
      // Inside lies to the left of a -> b for a positive (y-down) area.
      double* l = line[count++];
      l[0] = -dy / len * side;
      l[1] = dx / len * side;
      l[2] = -(l[0] * a[0] + l[1] * a[1]);
    }
    return true;
  }
  // The columns [first, end) of a row of `width` pixels from `origin_x` at
  // centre height y that may be covered, and those [full_first, full_end)
  // that are covered wholly (none when full_first >= full_end).
  void row_span(double y, int origin_x, int width, int& first, int& end, int& full_first, int& full_end) const {
    double lo = 0, hi = width, full_lo = 0, full_hi = width;
    for (int i = 0; i < count; ++i) {
      const double a = line[i][0];
      const double k = a * (origin_x + 0.5) + line[i][1] * y + line[i][2];
      if (a == 0) {
        if (!(k > -0.5)) lo = hi;
        if (!(k >= 0.5)) full_lo = full_hi;
        continue;
      }
      const double some = (-0.5 - k) / a, whole = (0.5 - k) / a;
      if (a > 0) {
        lo = std::max(lo, std::floor(some));
        full_lo = std::max(full_lo, std::ceil(whole));
      } else {
        hi = std::min(hi, std::ceil(some) + 1);
        full_hi = std::min(full_hi, std::floor(whole) + 1);
      }
    }
    const auto column = [width](double v) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(width))); };
    first = column(lo);
    end = std::max(first, column(hi));
    full_first = std::max(first, column(full_lo));
    full_end = std::min(end, column(full_hi));
  }

  // The part of the pixel centred on (x, y) inside every edge, by its
  // distance to each.
  float coverage(double x, double y) const {
    double c = 1;
    for (int i = 0; i < count && c > 0; ++i) {
      c *= std::clamp(line[i][0] * x + line[i][1] * y + line[i][2] + 0.5, 0.0, 1.0);
    }
    return static_cast<float>(c);
  }
};

// Premultiplied BGRA pixels as one 32-bit value each: p and q mixed by t
// of 256, and p scaled by a of 256, two channels per multiplication.
inline uint32_t mix_pixel(uint32_t p, uint32_t q, uint32_t t) {
  const uint32_t rb = (((p & 0xFF00FFu) * (256 - t) + (q & 0xFF00FFu) * t) >> 8) & 0xFF00FFu;
  const uint32_t ag = (((p >> 8) & 0xFF00FFu) * (256 - t) + ((q >> 8) & 0xFF00FFu) * t) & 0xFF00FF00u;
  return rb | ag;
}
inline uint32_t scale_pixel(uint32_t p, uint32_t a) {
  return ((((p & 0xFF00FFu) * a) >> 8) & 0xFF00FFu) | ((((p >> 8) & 0xFF00FFu) * a) & 0xFF00FF00u);
}
inline uint32_t load_pixel(const PixelView& v, int x, int y) {
  uint32_t p;
  std::memcpy(&p, v.row(static_cast<uint32_t>(y)) + static_cast<size_t>(x) * 4, 4);
  return p;
}

}  // namespace

Homography plane_homography(const Matrix4x4& m4, const Matrix3x2& a) {
  const auto& m = m4.m;
  // Rows 1, 2 and 4, columns 1, 2 and 4.
  const double p[9] = {m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]};
  // The affine part as a 3 x 3 matrix for row vectors.
  const double q[9] = {a.m11, a.m12, 0, a.m21, a.m22, 0, a.dx, a.dy, 1};
  Homography h{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      h[r * 3 + c] = p[r * 3] * q[c] + p[r * 3 + 1] * q[3 + c] + p[r * 3 + 2] * q[6 + c];
    }
  }
  return h;
}

std::optional<Homography> invert(const Homography& h) {
  const double a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], i = h[7], k = h[8];
  const double c0 = e * k - f * i, c1 = -(d * k - f * g), c2 = d * i - e * g;
  const double det = a * c0 + b * c1 + c * c2;
  if (!std::isfinite(det) || std::abs(det) < 1e-300) return std::nullopt;
  const double s = 1.0 / det;
  return Homography{c0 * s, -(b * k - c * i) * s, (b * f - c * e) * s,
                    c1 * s, (a * k - c * g) * s,  -(a * f - c * d) * s,
                    c2 * s, -(a * i - b * g) * s, (a * e - b * d) * s};
}

std::optional<std::array<std::array<double, 2>, 4>> projected_corners(const Homography& h, const RectF& r) {
  std::array<std::array<double, 2>, 4> out;
  const PointF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  for (int i = 0; i < 4; ++i) {
    const PointF p = corners[i];
    const double w = p.x * h[2] + p.y * h[5] + h[8];
    if (!(w > kMinW)) return std::nullopt;
    out[i] = {(p.x * h[0] + p.y * h[3] + h[6]) / w, (p.x * h[1] + p.y * h[4] + h[7]) / w};
  }
  return out;
}

std::optional<RectF> projected_bounds(const Homography& h, const RectF& r) {
  const auto corners = projected_corners(h, r);
  if (!corners) return std::nullopt;
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto& [x, y] : *corners) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  return RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
               static_cast<float>(bottom)};
}

void warp_bitmap(const WarpSource& s, const Homography& to_target, float opacity, int origin_x, int origin_y,
                 const PixelView& out) {
  for (uint32_t y = 0; y < out.height; ++y) std::memset(out.row(y), 0, static_cast<size_t>(out.width) * 4);
  const std::optional<Homography> inverse = invert(to_target);
  if (!inverse || s.dest.width() == 0 || s.dest.height() == 0) return;
  const Homography& n = *inverse;
  const float alpha = std::clamp(opacity, 0.0f, 1.0f);
  // Destination units to source pixels.
  const double kx = s.source.width() / s.dest.width(), ky = s.source.height() / s.dest.height();
  const double bx = s.source.left - s.dest.left * kx, by = s.source.top - s.dest.top * ky;
  Texels texels{s.pixels,
                std::max(0, static_cast<int>(std::floor(s.source.left))),
                std::max(0, static_cast<int>(std::floor(s.source.top))),
                std::min(static_cast<int>(s.pixels.width), static_cast<int>(std::ceil(s.source.right))),
                std::min(static_cast<int>(s.pixels.height), static_cast<int>(std::ceil(s.source.bottom)))};
  if (texels.x0 >= texels.x1 || texels.y0 >= texels.y1) return;
  // Wholly in front of the eye, the rectangle's edges are straight lines
  // in the target: each pixel is covered by its distance to them, as a
  // filled shape's edge is, and the source is sampled clamped inside. A
  // rectangle partly behind the eye instead fades out over one source
  // texel around the source.
  Edges edges;
  bool by_edges = false;
  if (const auto corners = projected_corners(to_target, s.dest)) {
    by_edges = edges.set(*corners);
    if (!by_edges) return;
  }
  texels.clamp = by_edges;
  const double lo_x = texels.x0 - 1.0, hi_x = texels.x1 + 1.0, lo_y = texels.y0 - 1.0, hi_y = texels.y1 + 1.0;
  const int width = static_cast<int>(out.width);
  const uint32_t whole = static_cast<uint32_t>(alpha * 256 + 0.5f);
  for (uint32_t row = 0; row < out.height; ++row) {
    const double py = origin_y + row + 0.5;
    int first = 0, end = width, full_first = 0, full_end = 0;
    if (by_edges) edges.row_span(py, origin_x, width, first, end, full_first, full_end);
    // The inverse mapping is linear along a row before the division.
    const double px = origin_x + first + 0.5;
    double u = px * n[0] + py * n[3] + n[6];
    double v = px * n[1] + py * n[4] + n[7];
    double w = px * n[2] + py * n[5] + n[8];
    uint8_t* o = out.row(row) + static_cast<size_t>(first) * 4;
    for (int col = first; col < end; ++col, u += n[0], v += n[1], w += n[2], o += 4) {
      // w here is 1 / the forward w: the pixel comes from behind the eye
      // when it is not positive.
      if (!(w > 0)) continue;
      float cover = 1;
      if (by_edges && (col < full_first || col >= full_end)) {
        cover = edges.coverage(origin_x + col + 0.5, py);
        if (!(cover > 0)) continue;
      }
      const double r = 1.0 / w;
      const double sx = u * r * kx + bx, sy = v * r * ky + by;
      if (by_edges && s.linear) {
        // Clamped inside the source: every texel read is there.
        const double fx = std::clamp(sx - 0.5, static_cast<double>(texels.x0), texels.x1 - 1.0);
        const double fy = std::clamp(sy - 0.5, static_cast<double>(texels.y0), texels.y1 - 1.0);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const uint32_t tx = static_cast<uint32_t>((fx - ix) * 256), ty = static_cast<uint32_t>((fy - iy) * 256);
        const int jx = std::min(ix + 1, texels.x1 - 1), jy = std::min(iy + 1, texels.y1 - 1);
        const uint32_t top = mix_pixel(load_pixel(s.pixels, ix, iy), load_pixel(s.pixels, jx, iy), tx);
        const uint32_t bottom = mix_pixel(load_pixel(s.pixels, ix, jy), load_pixel(s.pixels, jx, jy), tx);
        const uint32_t a = cover >= 1 ? whole : static_cast<uint32_t>(alpha * cover * 256 + 0.5f);
        const uint32_t p = scale_pixel(mix_pixel(top, bottom, ty), a);
        std::memcpy(o, &p, 4);
        continue;
      }
      if (!by_edges && !(sx > lo_x && sx < hi_x && sy > lo_y && sy < hi_y)) continue;
      float c[4];
      if (s.linear) {
        const double fx = sx - 0.5, fy = sy - 0.5;
        const double x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        float a[4], b[4], d[4], e[4];
        texels.fetch(ix, iy, a);
        texels.fetch(ix + 1, iy, b);
        texels.fetch(ix, iy + 1, d);
        texels.fetch(ix + 1, iy + 1, e);
        for (int k = 0; k < 4; ++k) {
          const float top = a[k] + (b[k] - a[k]) * tx;
          const float bottom = d[k] + (e[k] - d[k]) * tx;
          c[k] = top + (bottom - top) * ty;
        }
      } else {
        texels.fetch(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)), c);
      }
      const float a = alpha * cover;
      for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>(std::clamp(c[k] * a + 0.5f, 0.0f, 255.0f));
    }
  }
}

}  // namespace os::draw
