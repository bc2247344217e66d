/*
 * Blends two gradients for a transition and resolves one gradient's stops for a box. interpolate
 * starts from a copy of `from`, so whatever it does not blend keeps that side's value, and it
 * returns nullopt at the first part that cannot be paired. resolved_stops leaves the work to the
 * shared geometry code.
 */
#include "qel_core/paint/gradient_interpolation.h"

namespace qel_core::gradient {

namespace {

using css::GradientKind;
using css::StopPosition;

constexpr float kRemPixels = 16.0f;

float blend(float x, float y, float t) { return x + (y - x) * t; }

bool is_length(StopPosition k) { return k == StopPosition::Pixels || k == StopPosition::Rem; }
float pixels(const css::GradientStop& s) { return s.kind == StopPosition::Rem ? s.position * kRemPixels : s.position; }

}  // namespace

std::optional<css::Gradient> interpolate(const css::Gradient& from, const css::Gradient& to, float t) {
  // Equal stop counts let the loop below index both lists, and the copy, with one i.
  if (from.repeating != to.repeating || from.stops.size() != to.stops.size() || from.kind != to.kind) {
    return std::nullopt;
  }
  css::Gradient out = from;
  switch (from.kind) {
    case GradientKind::Linear:
      out.geometry[0] = blend(from.geometry[0], to.geometry[0], t);
      break;
    case GradientKind::LinearCorner:
      // Here `extent` and `circle` name the corner, which has no halfway value, so they must match
      // and no geometry is blended.
      if (from.extent != to.extent || from.circle != to.circle) return std::nullopt;
      break;
    case GradientKind::Radial:
      if (from.extent != to.extent || from.circle != to.circle) return std::nullopt;
      out.geometry[0] = blend(from.geometry[0], to.geometry[0], t);
      out.geometry[1] = blend(from.geometry[1], to.geometry[1], t);
      break;
    case GradientKind::Conic:
      for (int i = 0; i < 3; ++i) out.geometry[i] = blend(from.geometry[i], to.geometry[i], t);
      break;
  }
  for (size_t i = 0; i < from.stops.size(); ++i) {
    const css::GradientStop& a = from.stops[i];
    const css::GradientStop& b = to.stops[i];
    css::GradientStop& s = out.stops[i];
    if (a.kind == StopPosition::None || b.kind == StopPosition::None) {
      // Two missing positions stay missing, to be spread when the stops are resolved.
      if (a.kind != b.kind) return std::nullopt;
    } else if (a.kind == StopPosition::Fraction || b.kind == StopPosition::Fraction) {
      if (a.kind != b.kind) return std::nullopt;
      s.position = blend(a.position, b.position, t);
    } else if (is_length(a.kind) && is_length(b.kind)) {
      // Pixels and rem meet in pixels: 1 rem and 20 px at t = 0.5 give 16 + 4 * 0.5 = 18 px, even
      // when both sides were in rem.
      s.kind = StopPosition::Pixels;
      s.position = blend(pixels(a), pixels(b), t);
    } else {
      return std::nullopt;
    }
    s.color = css::mix_packed_rgba(a.color, b.color, t);
  }
  return out;
}

std::vector<effects::ResolvedStop> resolved_stops(const css::Gradient& g, float width, float height) {
  std::vector<effects::ResolvedStop> out;
  out.reserve(g.stops.size());
  effects::resolve_stop_positions(g, width, height, out);
  return out;
}

}  // namespace qel_core::gradient
