/*
 * Turns a gradient into something that can be painted: a brush for linear and radial ones, a
 * bitmap filled pixel by pixel for conic ones, or std::monostate when there is nothing to paint or
 * a resource cannot be made. paint_gradient resolves the stop positions into per-thread scratch
 * vectors and passes them to the function for the kind, which uses clip_stops and, where needed,
 * repeat_stops to fit them into 0 to 1. Brushes share stop collections through a per-thread table
 * that is emptied when the device generation changes. Conic bitmaps go through cache_lookup and
 * cache_insert instead.
 */
#include "qel_platform_windows/decor/gradient.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "qel_platform_windows/gfx/device.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

namespace {

namespace draw = os::draw;
using qel_core::css::Gradient;
using qel_core::css::GradientKind;
using qel_core::css::RadialExtent;

// The smallest range clip_stops divides by, so that equal ends do not divide by zero.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// Keyed by a hash of the stops and the extend mode. The entries belong to the one device
// generation recorded here.
struct StopTable {
  std::unordered_map<std::uint64_t, std::pair<std::vector<ResolvedStop>, os::Ref<draw::GradientStopCollection>>>
      entries;
  std::uint64_t generation = 0;
};

StopTable& stop_table() {
  thread_local StopTable t;
  return t;
}

// The reused vectors of one gradient; borrowed for one call.
struct Scratch {
  // Separate vectors because the steps read one while filling another; clip_stops and repeat_stops
  // clear their output first, so input and output must not be the same vector.
  std::vector<ResolvedStop> resolved, work, tiled, clipped;
  std::vector<draw::GradientStop> d2d;
  bool borrowed = false;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Clears the flag on every way out of paint_gradient, early returns included.
struct Borrow {
  explicit Borrow(Scratch& s) : s(s) { s.borrowed = true; }
  ~Borrow() { s.borrowed = false; }
  Scratch& s;
};

std::uint8_t byte_of(float v) {
  const float r = std::round(v * 255.0f);
  // NaN is replaced before the clamp, which would let it through to an undefined conversion.
  return static_cast<std::uint8_t>(std::clamp(std::isnan(r) ? 0.0f : r, 0.0f, 255.0f));
}

float channel(std::uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

draw::ColorF straight(std::uint32_t c) { return {channel(c, 24), channel(c, 16), channel(c, 8), channel(c, 0)}; }


// `make` runs only once there is a stop collection; a failure of either gives an empty paint.
GradientPaint brush_paint(draw::DeviceContext& context, const std::vector<ResolvedStop>& stops,
                          draw::ExtendMode extend, auto make) {
  auto collection = gradient_stop_collection(context, stops, extend);
  if (!collection) return std::monostate{};
  auto brush = make(**collection);
  if (!brush) return std::monostate{};
  return os::Ref<draw::Brush>(*brush);
}

GradientPaint linear(draw::DeviceContext& context, const Gradient& g, Scratch& s, float w, float h, float first,
                     float last, bool repeat) {
  const float theta = g.kind == GradientKind::Linear
                          ? g.geometry[0]
                          : qel_core::paint::corner_angle(g.extent != 0, g.circle != 0, w, h);
  const float sn = std::sin(theta), cs = std::cos(theta);
  // The length at which the line's ends line up with the box's corners. For 200 x 100 at a quarter
  // turn it is 200, and the line runs from (0, 50) to (200, 50).
  const float length = std::fabs(w * sn) + std::fabs(h * cs);
  const draw::PointF dir{sn, -cs};
  const draw::PointF p0{w / 2 - dir.x * length / 2, h / 2 - dir.y * length / 2};
  const draw::PointF p1{w / 2 + dir.x * length / 2, h / 2 + dir.y * length / 2};
  // When repeating, the brush line covers exactly one period and wrapping does the rest: stops
  // from 0.25 to 0.5 on that 200 wide box give a line from x = 50 to x = 100. Otherwise the range
  // is widened to take in stops outside 0 to 1, so none is cut off.
  const float a = repeat ? first : std::min(first, 0.0f);
  const float b = repeat ? last : std::max(last, 1.0f);
  clip_stops(s.resolved, a, b, s.clipped);
  const draw::LinearGradientBrushProperties props{
      {p0.x + (p1.x - p0.x) * a, p0.y + (p1.y - p0.y) * a},
      {p0.x + (p1.x - p0.x) * b, p0.y + (p1.y - p0.y) * b},
  };
  return brush_paint(context, s.clipped, repeat ? draw::ExtendMode::wrap : draw::ExtendMode::clamp,
                     [&](draw::GradientStopCollection& c) { return context.create_linear_gradient_brush(props, c); });
}

GradientPaint radial(draw::DeviceContext& context, const Gradient& g, Scratch& s, float w, float h, float last,
                     float span, bool repeat) {
  const float cx = g.geometry[0] * w, cy = g.geometry[1] * h;
  // Distances to the nearer and farther side. The absolute value keeps them usable when the centre
  // lies outside the box.
  const float close_x = std::fabs(std::min(cx, w - cx)), far_x = std::fabs(std::max(cx, w - cx));
  const float close_y = std::fabs(std::min(cy, h - cy)), far_y = std::fabs(std::max(cy, h - cy));
  float rx = 0, ry = 0;
  const auto extent = static_cast<RadialExtent>(g.extent);
  if (g.circle != 0) {
    switch (extent) {
      case RadialExtent::ClosestSide: rx = std::min(close_x, close_y); break;
      case RadialExtent::ClosestCorner: rx = std::hypot(close_x, close_y); break;
      case RadialExtent::FarthestSide: rx = std::max(far_x, far_y); break;
      case RadialExtent::FarthestCorner: rx = std::hypot(far_x, far_y); break;
    }
    ry = rx;
  } else {
    // An ellipse through the corner with the proportions of the matching side ellipse has both
    // radii larger by the square root of 2, since each axis then contributes one half to the
    // ellipse equation.
    constexpr float kSqrt2 = 1.4142135f;
    switch (extent) {
      case RadialExtent::ClosestSide: rx = close_x, ry = close_y; break;
      case RadialExtent::ClosestCorner: rx = kSqrt2 * close_x, ry = kSqrt2 * close_y; break;
      case RadialExtent::FarthestSide: rx = far_x, ry = far_y; break;
      case RadialExtent::FarthestCorner: rx = kSqrt2 * far_x, ry = kSqrt2 * far_y; break;
    }
  }
  float k = 1;
  // The brush starts at the centre, so a repeating pattern has its radius shrunk to one period and
  // its stops tiled to keep their phase. Stops at 0.2 and 0.7 have a span of 0.5 and become 0.4
  // and 1.4; the tile from 0 to 1 then holds the end of one copy and the start of the next.
  if (repeat) {
    k = span;
    s.work = s.resolved;
    for (ResolvedStop& stop : s.work) stop.position /= span;
    repeat_stops(s.work, s.tiled);
    clip_stops(s.tiled, 0, 1, s.clipped);
  } else {
    // The radius grows to reach a last stop beyond 1. Stops before 0 have no place on the radius
    // and are cut at the centre.
    k = std::max(last, 1.0f);
    clip_stops(s.resolved, 0, k, s.clipped);
  }
  // The floor keeps the radii above zero, for instance when the centre lies on a side and the
  // extent is the closest side.
  const draw::RadialGradientBrushProperties props{{cx, cy}, {0, 0}, std::max(rx * k, 0.01f), std::max(ry * k, 0.01f)};
  return brush_paint(context, s.clipped, repeat ? draw::ExtendMode::wrap : draw::ExtendMode::clamp,
                     [&](draw::GradientStopCollection& c) { return context.create_radial_gradient_brush(props, c); });
}

GradientPaint conic(draw::DeviceContext& context, float scale, const Gradient& g, Scratch& s, float w, float h,
                    bool repeat) {
  const float k = conic_scale(scale, w, h);
  // At least one pixel, also for NaN, and never more than the integer can hold.
  const auto pixels = [](float v) {
    const double c = std::ceil(static_cast<double>(v));
    return !(c > 1) ? 1u : c >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(c);
  };
  const std::uint32_t pw = pixels(w * k), ph = pixels(h * k);
  CacheKey key;
  key.add(g.geometry[0]).add(g.geometry[1]).add(g.geometry[2]).add(std::uint32_t{g.repeating});
  for (const auto& stop : g.stops) {
    // Adding 0.0f turns -0.0 into 0.0, so the two equal values enter the key alike.
    key.add(stop.color).add(static_cast<std::uint32_t>(stop.kind)).add(stop.position + 0.0f);
  }
  // The scale counts only through the pixel size, so scales that round to the same size share a
  // bitmap. Whatever else affects the pixels has to be part of the key.
  key.add(pw).add(ph).add(w).add(h);
  if (auto hit = cache_lookup(key)) return *hit;
  if (repeat) {
    repeat_stops(s.resolved, s.tiled);
    clip_stops(s.tiled, 0, 1, s.clipped);
  } else {
    clip_stops(s.resolved, 0, 1, s.clipped);
  }
  // Premultiplied stop colours.
  struct Premul {
    float r, g, b, a, p;
  };
  // Blending premultiplied values keeps the hidden colour of a transparent stop from tinting its
  // neighbours.
  std::vector<Premul> stops;
  stops.reserve(s.clipped.size());
  for (const ResolvedStop& stop : s.clipped) {
    const float a = channel(stop.color, 0);
    stops.push_back({channel(stop.color, 24) * a, channel(stop.color, 16) * a, channel(stop.color, 8) * a, a,
                     stop.position});
  }
  std::vector<std::uint8_t> buffer(std::size_t{pw} * ph * 4, 0);
  const float cx = g.geometry[1] * w * k, cy = g.geometry[2] * h * k;
  const float start = g.geometry[0] * kRadToDeg;
  for (std::uint32_t y = 0; y < ph && !stops.empty(); ++y) {
    std::uint8_t* row = buffer.data() + std::size_t{y} * pw * 4;
    for (std::uint32_t x = 0; x < pw; ++x) {
      // Samples the pixel's centre. The vertical axis is flipped so that atan2(dx, dy) is 0
      // straight up and grows clockwise: a pixel directly to the right is at 90 degrees, or t =
      // 0.25 with no start angle.
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = cy - (static_cast<float>(y) + 0.5f);
      float t = std::fmod((std::atan2(dx, dy) * kRadToDeg - start) / 360.0f, 1.0f);
      // fmod keeps the sign, so a pixel directly to the left gives -0.25 and has to become 0.75.
      if (t < 0) t += 1;
      // Stands for angles past the last stop, where the search below finds nothing.
      Premul c = stops.back();
      if (t <= stops.front().p) {
        c = stops.front();
      } else {
        for (std::size_t i = 1; i < stops.size(); ++i) {
          if (stops[i].p >= t) {
            const Premul& a = stops[i - 1];
            const Premul& b = stops[i];
            const float d = b.p - a.p;
            // Stops that practically coincide make a hard edge: the later colour is taken instead
            // of dividing by almost zero.
            const float f = d > 1e-6f ? (t - a.p) / d : 1.0f;
            c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f, t};
            break;
          }
        }
      }
      // The bytes are in blue, green, red, alpha order and already premultiplied, as the bitmap's
      // alpha mode states.
      row[x * 4 + 0] = byte_of(c.b);
      row[x * 4 + 1] = byte_of(c.g);
      row[x * 4 + 2] = byte_of(c.r);
      row[x * 4 + 3] = byte_of(c.a);
    }
  }
  // The resolution makes up for rounding to whole pixels: 100.5 units on 101 pixels get about
  // 96.48 dpi, so the bitmap still measures w by h.
  auto bitmap = context.create_bitmap(
      {pw, ph}, buffer, pw * 4,
      {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96.0f * static_cast<float>(pw) / w,
       .dpi_y = 96.0f * static_cast<float>(ph) / h, .options = 0});
  if (!bitmap) {
    QEL_DEBUG(kGradientLogTarget, kConicNotMade, os::system_message(bitmap.error().hr));
    return std::monostate{};
  }
  CachedBitmap entry{*bitmap, {0, 0}, {w, h}};
  cache_insert(key, entry);
  return entry;
}

}  // namespace

float conic_scale(float scale, float w, float h) {
  // kMaxConicPixels / w is the scale at which the width alone reaches that many pixels; the next
  // line does the same for the height. One scale serves both axes.
  float s = min_known(scale, kMaxConicPixels / w);
  s = min_known(s, kMaxConicPixels / h);
  return std::max(s, 0.01f);
}

GradientPaint paint_gradient(draw::DeviceContext& context, float scale, const Gradient& g, float w, float h) {
  if (g.stops.size() < 2 || !(w > 0) || !(h > 0)) return std::monostate{};
  Scratch& s = scratch();
  // A nested call on the same thread would overwrite the vectors in use, so it paints nothing.
  if (s.borrowed) return std::monostate{};
  Borrow borrow(s);
  qel_core::paint::resolve_stop_positions(g, w, h, s.resolved);
  if (s.resolved.size() < 2) return std::monostate{};
  const float first = s.resolved.front().position, last = s.resolved.back().position;
  const float span = last - first;
  // A period this short is painted as if not repeating, which also keeps radial from dividing by
  // almost zero.
  const bool repeat = g.repeating != 0 && span > 0.0001f;
  switch (g.kind) {
    case GradientKind::Linear:
    case GradientKind::LinearCorner: return linear(context, g, s, w, h, first, last, repeat);
    case GradientKind::Radial: return radial(context, g, s, w, h, last, span, repeat);
    case GradientKind::Conic: return conic(context, scale, g, s, w, h, repeat);
  }
  return std::monostate{};
}

// Maps the range a to b onto 0 to 1 and drops what lies outside, adding a mixed stop where a
// segment crosses an end. Stops at -0.5 and 0.5 cut to 0 to 1 give their even mix at 0 and the
// second colour at 0.5. Positions must ascend, since the loop ends at the first stop beyond 1. The
// result has at least two stops.
void clip_stops(const std::vector<ResolvedStop>& stops, float a, float b, std::vector<ResolvedStop>& out) {
  out.clear();
  const float span = std::max(b - a, kEpsilon);
  const auto e = [&](const ResolvedStop& s) { return (s.position - a) / span; };
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const float ei = e(stops[i]);
    if (i == 0) {
      if (ei > 1) break;
      if (ei >= 0) out.push_back({stops[i].color, ei});
      continue;
    }
    const float ep = e(stops[i - 1]);
    if (ei > 1) {
      if (ep < 1) {
        if (ep < 0) out.push_back({mix_colours(stops[i - 1].color, stops[i].color, -ep / (ei - ep)), 0});
        out.push_back({mix_colours(stops[i - 1].color, stops[i].color, (1 - ep) / (ei - ep)), 1});
      }
      break;
    }
    if (ei < 0) continue;
    // A stop exactly at 0 needs no mixed one in front of it, hence the strict test.
    if (ep < 0 && ei > 0) out.push_back({mix_colours(stops[i - 1].color, stops[i].color, -ep / (ei - ep)), 0});
    out.push_back({stops[i].color, ei});
  }
  if (out.empty()) {
    std::uint32_t c = 0;
    // No stop or crossing fell within the range, so it has one flat colour: the first stop's if
    // all lie after it, otherwise the last one's. An empty list gives transparent.
    if (!stops.empty()) c = stops.front().position > b ? stops.front().color : stops.back().color;
    out.push_back({c, 0});
    out.push_back({c, 1});
  } else if (out.size() == 1) {
    out = {{out[0].color, 0}, {out[0].color, 1}};
  }
  // Rounding in the division can leave a position slightly outside the range.
  for (ResolvedStop& s : out) s.position = std::clamp(s.position, 0.0f, 1.0f);
}

void repeat_stops(const std::vector<ResolvedStop>& stops, std::vector<ResolvedStop>& out) {
  out.clear();
  if (stops.empty()) return;
  const float first = stops.front().position;
  const float span = stops.back().position - first;
  if (!(span > 1e-6f)) {
    out = stops;
    return;
  }
  // Leaves the output empty, which clip_stops turns into a transparent pair.
  if (stops.size() > kMaxTiledStops) return;
  // Starts one period early so that 0 is covered whatever the rounding, and stops once a copy
  // would begin after 1. Stops from 0.25 to 0.5 start at k = -2, at position -0.25, and the last
  // copy, k = 3, begins at 1.
  for (double k = std::floor(-first / span) - 1;; ++k) {
    if (first + span * k > 1) break;
    for (const ResolvedStop& s : stops) out.push_back({s.color, static_cast<float>(s.position + span * k)});
    // Ends the tiling before another whole copy would pass the limit, so copies are never cut in
    // the middle.
    if (out.size() + stops.size() > kMaxTiledStops) break;
  }
}

std::uint32_t mix_colours(std::uint32_t c0, std::uint32_t c1, float t) {
  const float a0 = channel(c0, 0), a1 = channel(c1, 0);
  const float a = a0 + (a1 - a0) * t;
  // Nothing visible is left, and the division by alpha below needs it above zero.
  if (!(a > 0)) return 0;
  std::uint32_t out = 0;
  for (const int shift : {24, 16, 8}) {
    const float x0 = channel(c0, shift), x1 = channel(c1, shift);
    // Mixes the premultiplied values, then divides by the mixed alpha: halfway from 0xFF0000FF to
    // 0 the red stays full and only alpha falls, giving 0xFF000080.
    out |= std::uint32_t{byte_of((x0 * a0 + (x1 * a1 - x0 * a0) * t) / a)} << shift;
  }
  return out | byte_of(a);
}

std::optional<os::Ref<draw::GradientStopCollection>> gradient_stop_collection(draw::DeviceContext& context,
                                                                               const std::vector<ResolvedStop>& stops,
                                                                               draw::ExtendMode extend) {
  StopTable& table = stop_table();
  const std::uint64_t generation = gfx::device_generation();
  // Collections made for an earlier device must not reach a brush of the current one.
  if (table.generation != generation) {
    table.entries.clear();
    table.generation = generation;
  }
  // With the extend mode in the seed, the same stops get different keys for clamp and wrap.
  std::uint64_t key = 0xCBF29CE484222325ull ^ static_cast<std::uint64_t>(extend);
  const auto mix = [&key](std::uint32_t v) { key = (key ^ v) * 0x100000001B3ull; };
  for (const ResolvedStop& s : stops) {
    mix(s.color);
    mix(std::bit_cast<std::uint32_t>(s.position));
  }
  // The stops are kept beside the collection: a colliding hash never
  // hands out another list's colours.
  if (auto it = table.entries.find(key); it != table.entries.end() && it->second.first == stops) {
    return it->second.second;
  }
  std::vector<draw::GradientStop>& d2d = scratch().d2d;
  d2d.clear();
  for (const ResolvedStop& s : stops) d2d.push_back({s.position, straight(s.color)});
  auto made = context.create_gradient_stop_collection(d2d, draw::Gamma::gamma_2_2, extend);
  if (!made) {
    QEL_DEBUG(kGradientLogTarget, kStopsNotMade, os::system_message(made.error().hr));
    return std::nullopt;
  }
  // A full table is emptied as a whole. Replacing an entry under an existing key does not make it
  // grow, so that case is let through.
  if (table.entries.size() >= kMaxStopCollections && !table.entries.contains(key)) table.entries.clear();
  table.entries[key] = {stops, *made};
  return *made;
}

// Counts the calling thread's table only; entries of an earlier device generation are included
// until the next request for a collection.
std::size_t stop_collections() { return stop_table().entries.size(); }

void purge_gradients() {
  StopTable& table = stop_table();
  // Swapping with an empty map also gives back the bucket memory, which clear() may keep. Other
  // threads' tables are untouched.
  decltype(table.entries)().swap(table.entries);
  table.generation = 0;
}

}  // namespace qel_platform_windows::decor
