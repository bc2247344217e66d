/*
 * Turns gradient stops into a list a plain straight-colour interpolation can follow closely, and
 * makes copies of the brushes. The constructor clamps and sorts `stops_` first, since `color_at`
 * searches them in order, then cuts them to [0, 1] and splits each segment into `raster_` with
 * `mix`. Each `snapshot` builds a new brush from its own members, then passes itself to
 * `copy_common`.
 */
#include "os/draw/brush.h"

#include <algorithm>
#include <cmath>

namespace os::draw {
namespace {

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float from_linear(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

ColorF clamped(ColorF c) {
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
          std::clamp(c.a, 0.0f, 1.0f)};
}

// The straight colour a fraction t from a to b, interpolating premultiplied
// colours (in linear light for gamma 1.0).
ColorF mix(ColorF a, ColorF b, float t, Gamma gamma) {
  // Alpha is interpolated as it is for either gamma. Opaque red to blue at alpha 0.5, halfway with
  // no gamma conversion: alpha 0.75, red 0.5 / 0.75 = 0.67, blue 0.25 / 0.75 = 0.33.
  const float alpha = a.a + (b.a - a.a) * t;
  // Nothing can be divided by a zero alpha, so the straight channels are interpolated instead.
  if (!(alpha > 0)) return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 0};
  const auto channel = [&](float x, float y) {
    if (gamma == Gamma::gamma_1_0) {
      x = to_linear(x);
      y = to_linear(y);
    }
    const float v = (x * a.a + (y * b.a - x * a.a) * t) / alpha;
    return std::clamp(gamma == Gamma::gamma_1_0 ? from_linear(v) : v, 0.0f, 1.0f);
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha};
}

float largest_channel_change(ColorF a, ColorF b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

}  // namespace

GradientStopCollection::GradientStopCollection(std::span<const GradientStop> stops, Gamma gamma, ExtendMode extend)
    : stops_(stops.begin(), stops.end()), gamma_(gamma), extend_(extend) {
  for (GradientStop& s : stops_) s.color = clamped(s.color);
  // Stable, so stops at one position keep the caller's order and a hard edge keeps its direction.
  std::ranges::stable_sort(stops_, {}, &GradientStop::position);
  if (stops_.empty()) return;

  // Stops beyond [0, 1] are cut there, at the colour they give there.
  std::vector<GradientStop> work;
  if (stops_.front().position < 0) work.push_back({0, color_at(0)});
  for (const GradientStop& s : stops_) {
    if (s.position >= 0 && s.position <= 1) work.push_back(s);
  }
  if (stops_.back().position > 1) work.push_back({1, color_at(1)});
  if (work.empty()) work.push_back({0, color_at(0)});
  if (work.size() == 1) {
    raster_ = work;
    return;
  }

  // Neighbouring segments both emit the stop they share; the repeat is dropped here. A transparent
  // stop between red and blue stays twice, once in each colour.
  const auto emit = [&](const GradientStop& s) {
    if (!raster_.empty() && raster_.back() == s) return;
    raster_.push_back(s);
  };
  for (size_t i = 0; i + 1 < work.size(); ++i) {
    GradientStop s0 = work[i], s1 = work[i + 1];
    // A transparent end takes the colour of the other end: exactly the
    // premultiplied interpolation.
    if (s0.color.a == 0 && s1.color.a > 0) s0.color = {s1.color.r, s1.color.g, s1.color.b, 0};
    if (s1.color.a == 0 && s0.color.a > 0) s1.color = {s0.color.r, s0.color.g, s0.color.b, 0};
    int pieces = 1;
    if (gamma_ == Gamma::gamma_1_0 && s0.color != s1.color) {
      pieces = 16;
    } else if (s0.color.a != s1.color.a && s0.color.a > 0 && s1.color.a > 0) {
      // Straight interpolation is off by dc * da * t (1 - t), split n ways
      // by about that over n squared.
      const float error = largest_channel_change(s0.color, s1.color) * std::abs(s1.color.a - s0.color.a) / 4;
      // The 4 above is the peak of t (1 - t), 1/4; n pieces bring the error to about half of one
      // 8-bit level. A channel change of 1 with alpha 1 to 0.5 gives 0.125, the root of 63.75, so
      // 8 pieces. Equal colours give 0, raised to 1.
      pieces = std::clamp(static_cast<int>(std::ceil(std::sqrt(error * 255 * 2))), 1, 16);
    }
    emit(s0);
    for (int k = 1; k < pieces; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(pieces);
      emit({s0.position + (s1.position - s0.position) * t, mix(s0.color, s1.color, t, gamma_)});
    }
    emit(s1);
  }
}

ColorF GradientStopCollection::color_at(float position) const {
  if (stops_.empty()) return {0, 0, 0, 0};
  // Negated so that a NaN position also ends here, with the first colour.
  if (!(position > stops_.front().position)) return stops_.front().color;
  if (!(position < stops_.back().position)) return stops_.back().color;
  for (size_t i = 0; i + 1 < stops_.size(); ++i) {
    const GradientStop& a = stops_[i];
    const GradientStop& b = stops_[i + 1];
    // The first segment that reaches the position wins: exactly on a hard edge, the earlier stop's
    // colour is the answer.
    if (position > b.position) continue;
    const float span = b.position - a.position;
    const float t = span > 0 ? (position - a.position) / span : 1;
    return mix(a.color, b.color, t, gamma_);
  }
  return stops_.back().color;
}

// A member that neither the constructor arguments nor `copy_common` carries would be missing from
// the copy; this holds for every snapshot below.
Ref<Brush> SolidColorBrush::snapshot() const {
  auto copy = make_ref<SolidColorBrush>(color_);
  copy->copy_common(*this);
  return copy;
}

Ref<Brush> LinearGradientBrush::snapshot() const {
  auto copy = make_ref<LinearGradientBrush>(properties_, stops_);
  copy->copy_common(*this);
  return copy;
}

Ref<Brush> RadialGradientBrush::snapshot() const {
  auto copy = make_ref<RadialGradientBrush>(properties_, stops_);
  copy->copy_common(*this);
  return copy;
}

Ref<Brush> BitmapBrush::snapshot() const {
  auto copy = make_ref<BitmapBrush>(bitmap_, properties_);
  copy->copy_common(*this);
  return copy;
}

Ref<Brush> ImageBrush::snapshot() const {
  auto copy = make_ref<ImageBrush>(image_, properties_);
  copy->copy_common(*this);
  return copy;
}

}  // namespace os::draw
