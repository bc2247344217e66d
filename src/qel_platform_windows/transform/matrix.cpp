/*
 * Builds a node's 4x4 matrix from its transform steps, their overrides and an extra record, and
 * maps points and rectangles through it. Points are row vectors: x, y and w come from columns 0, 1
 * and 3, and translation sits in entries 12 to 14. In a product the left factor therefore acts
 * first, which fixes the order in which `to_matrix` multiplies. Mapping takes points at z = 0 and
 * gives no result where w is not clearly positive.
 */
#include "qel_platform_windows/transform/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "qel_core/style/transform_values.h"

namespace qel_platform_windows::transform {

namespace {

using qel_core::style::StepKind;

constexpr float kMax = std::numeric_limits<float>::max();

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// Clockwise on the y-down screen.
Mat4 turn_z(float angle) {
  // Here and in the other builders just the entries that differ are written, which relies on a
  // default Mat4 being the identity.
  Mat4 r;
  const float c = std::cos(angle), s = std::sin(angle);
  r.m[0] = c;
  // At 90 degrees c is 0 and s is 1, so (1, 0) maps to (0, 1), which is downwards on the screen.
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// Fractions scale with the node's size: 0.5 of a width of 200 moves by 100. Angles are in degrees,
// and a kind that matches no case gives the untouched matrix.
Mat4 step_matrix(const qel_core::records::NodeTransform::Step& step, float width, float height) {
  Mat4 r;
  const float v = step.value;
  switch (static_cast<StepKind>(step.kind)) {
    case StepKind::TranslateX: return Mat4::translation(v, 0);
    case StepKind::TranslateY: return Mat4::translation(0, v);
    case StepKind::TranslateXFraction: return Mat4::translation(v * width, 0);
    case StepKind::TranslateYFraction: return Mat4::translation(0, v * height);
    case StepKind::Scale: return Mat4::scale(v, v);
    case StepKind::ScaleX: return Mat4::scale(v, 1);
    case StepKind::ScaleY: return Mat4::scale(1, v);
    case StepKind::RotateZ: return turn_z(radians(v));
    case StepKind::RotateX: {
      const float c = std::cos(radians(v)), s = std::sin(radians(v));
      r.m[5] = c;
      r.m[6] = s;
      r.m[9] = -s;
      r.m[10] = c;
      return r;
    }
    case StepKind::RotateY: {
      const float c = std::cos(radians(v)), s = std::sin(radians(v));
      r.m[0] = c;
      r.m[2] = -s;
      r.m[8] = s;
      r.m[10] = c;
      return r;
    }
    // x grows with y: at 45 degrees the tangent is 1, so a point at y = 10 moves 10 to the right.
    case StepKind::SkewX: r.m[4] = std::tan(radians(v)); return r;
    case StepKind::SkewY: r.m[1] = std::tan(radians(v)); return r;
    // Makes w equal 1 - z / v: at distance 100 a point at z = 50 gets w = 0.5 and appears twice as
    // large. A NaN distance passes the test and reaches the matrix.
    case StepKind::Perspective:
      // A distance of 0 or less is no perspective.
      if (!(v <= 0)) r.m[11] = -1.0f / v;
      return r;
  }
  return r;
}

// The value at which a step changes nothing.
float identity_value(std::uint8_t kind) {
  switch (static_cast<StepKind>(kind)) {
    case StepKind::Scale:
    case StepKind::ScaleX:
    case StepKind::ScaleY: return 1;
    default: return 0;
  }
}

// Whether the extra record changes anything (a NaN counts as a change).
bool extra_counts(const ExtraTransform* e) {
  return e != nullptr && (!(e->scale == 1) || !(e->rotation == 0) || !(e->shift == 0));
}

// Null when the list is shorter than the steps or holds no value at `i`. The pointer refers into
// `in.overrides` and is good only as long as that storage.
const std::optional<float>* override_of(const TransformInputs& in, std::size_t i) {
  return i < in.overrides.size() && in.overrides[i] ? &in.overrides[i] : nullptr;
}

// Needs a non-null transform. An override counts as a change whatever its value, and so does a NaN
// step, which equals nothing.
bool is_identity(const TransformInputs& in) {
  if (std::ranges::any_of(in.overrides, [](const std::optional<float>& o) { return o.has_value(); })) return false;
  return std::ranges::all_of(in.transform->steps,
                             [](const auto& step) { return step.value == identity_value(step.kind); });
}

float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// A NaN coordinate leaves its own axis alone while the other one still counts.
void add_point(os::draw::RectF& b, float x, float y) {
  if (!std::isnan(x)) {
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
  }
  if (!std::isnan(y)) {
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
  }
}

}  // namespace

Mat4 Mat4::scale(float x, float y, float z) {
  Mat4 r;
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

// Row i of `a` times column j of `b`, so `a` acts first: a move by 10 times a scale of 2 takes x =
// 1 to 22, the reverse order to 12.
Mat4 mul_mat4_full(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i * 4 + k] * b.m[k * 4 + j];
      out.m[i * 4 + j] = sum;
    }
  }
  return out;
}


// Expands along the first row, with alternating signs.
float determinant(const Mat4& m) {
  const auto& a = m.m;
  const float c0 = det3(a[5], a[6], a[7], a[9], a[10], a[11], a[13], a[14], a[15]);
  const float c1 = det3(a[4], a[6], a[7], a[8], a[10], a[11], a[12], a[14], a[15]);
  const float c2 = det3(a[4], a[5], a[7], a[8], a[9], a[11], a[12], a[13], a[15]);
  const float c3 = det3(a[4], a[5], a[6], a[8], a[9], a[10], a[12], a[13], a[14]);
  return a[0] * c0 - a[1] * c1 + a[2] * c2 - a[3] * c3;
}

// Leaves out the row and column of entry 10, whose sign is positive. Divided by the determinant,
// this is entry 10 of the inverse.
float cofactor_33(const Mat4& m) {
  const auto& a = m.m;
  return det3(a[0], a[1], a[3], a[4], a[5], a[7], a[12], a[13], a[15]);
}

std::optional<Mat4> to_matrix(const TransformInputs& in) {
  const bool extra = extra_counts(in.extra);
  // The order of these tests matters: null is ruled out before the steps are read.
  if (!extra && (in.transform == nullptr || in.transform->steps.empty() || is_identity(in))) return std::nullopt;
  const qel_core::records::OriginAxis centre;
  const auto& origin_x = in.transform ? in.transform->origin_x : centre;
  const auto& origin_y = in.transform ? in.transform->origin_y : centre;
  const float ox = qel_core::records::unit_length(origin_x.unit, origin_x.value, in.width);
  const float oy = qel_core::records::unit_length(origin_y.unit, origin_y.value, in.height);
  const float oz = in.transform ? in.transform->origin_z : 0.0f;
  // The move back from the origin is laid down first and thus acts last, while the opposite move
  // goes in front at the end. With the origin at 50 and a scale of 2, x = 60 becomes 10, then 20,
  // then 70.
  Mat4 acc = Mat4::translation(ox, oy, oz);
  if (in.transform) {
    // Each step goes in front of the ones before it: the last acts first.
    for (std::size_t i = 0; i < in.transform->steps.size(); ++i) {
      qel_core::records::NodeTransform::Step step = in.transform->steps[i];
      if (const std::optional<float>* o = override_of(in, i)) step.value = **o;
      acc = mul_mat4(step_matrix(step, in.width, in.height), acc);
    }
  }
  // The extra record goes in front of the steps and so acts before them: scale, then rotation,
  // then shift. Its rotation is passed on as radians, unlike the steps' degrees, and its shift is
  // a fraction of the height.
  if (extra) {
    const ExtraTransform& e = *in.extra;
    if (!(e.shift == 0)) acc = mul_mat4(Mat4::translation(0, e.shift * in.height), acc);
    if (!(e.rotation == 0)) acc = mul_mat4(turn_z(e.rotation), acc);
    if (!(e.scale == 1)) acc = mul_mat4(Mat4::scale(e.scale, e.scale), acc);
  }
  return mul_mat4(Mat4::translation(-ox, -oy, -oz), acc);
}

std::optional<Mat4> to_matrix(const qel_core::records::NodeTransform& t) {
  return to_matrix(TransformInputs{.transform = &t, .width = t.width, .height = t.height});
}

std::optional<std::array<float, 2>> map_point(const Mat4& m, float x, float y) {
  const float w = x * m.m[3] + y * m.m[7] + m.m[15];
  // Written as a negated test so that a NaN w is refused too, before the division.
  if (!(w > 0.000001f)) return std::nullopt;
  return std::array<float, 2>{(x * m.m[0] + y * m.m[4] + m.m[12]) / w, (x * m.m[1] + y * m.m[5] + m.m[13]) / w};
}

std::optional<os::draw::RectF> map_rect_bounds(const Mat4& m, const os::draw::RectF& r) {
  // Starts inside out, so the first mapped corner replaces all four edges. An axis whose
  // coordinates are all NaN stays inside out.
  os::draw::RectF b{kMax, kMax, -kMax, -kMax};
  for (const auto& [x, y] : {std::pair{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}}) {
    const std::optional<std::array<float, 2>> p = map_point(m, x, y);
    // One corner without an image leaves the whole rectangle without bounds.
    if (!p) return std::nullopt;
    add_point(b, (*p)[0], (*p)[1]);
  }
  return b;
}

}  // namespace qel_platform_windows::transform
