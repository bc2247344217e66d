// The gradient reader against what a browser computes for the same
// background-image declarations (getComputedStyle): kind, angle, corner,
// centre, shape, extent and the stops with their positions and colours;
// testdata/record_chromium_expectations.py records them once.
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/css/gradient.h"

namespace qel_core::css {
namespace {

struct BrowserStop {
  int kind;  // a StopPosition
  float position;
  PackedColor color;
};

struct BrowserGradient {
  std::string_view text;
  std::string_view computed;
  GradientKind kind;
  float angle_degrees;  // Linear: direction, 0 up; Conic: start
  int corner_x, corner_y;  // LinearCorner: -1 or 1
  float centre_x, centre_y;
  int circle;
  RadialExtent extent;
  int repeating;
  std::string_view interpolation;  // "" for the default
  std::vector<BrowserStop> stops;
  bool refused;
};

const BrowserGradient kBrowserGradients[] = {
#include "qel_core/css/testdata/chromium_gradients.inc"
};

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

bool gradient_within_one_step(PackedColor a, PackedColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

// A position in comparable form: lengths in pixels, a rem as 16 pixels. Zero
// is zero whatever its unit (the reader keeps a zero length as fraction 0,
// the browser writes 0px).
bool same_position(const GradientStop& got, const BrowserStop& want) {
  if (int(got.kind) == -1 || want.kind == -1) return int(got.kind) == want.kind;
  const float got_value = got.kind == StopPosition::Rem ? got.position * 16.0f : got.position;
  const bool got_length = got.kind != StopPosition::Fraction;
  const bool want_length = want.kind != int(StopPosition::Fraction);
  if (got_value == 0.0f && want.position == 0.0f) return true;
  return got_length == want_length && std::fabs(got_value - want.position) < 1e-4f;
}

void expect_geometry(const Gradient& g, const BrowserGradient& e) {
  EXPECT_EQ(g.kind, e.kind);
  EXPECT_EQ(g.repeating, e.repeating);
  switch (e.kind) {
    case GradientKind::Linear:
      EXPECT_NEAR(g.geometry[0], e.angle_degrees * kDegreesToRadians, 1e-4f);
      break;
    case GradientKind::LinearCorner:
      EXPECT_EQ(g.extent, e.corner_x > 0 ? 1 : 0);
      EXPECT_EQ(g.circle, e.corner_y > 0 ? 1 : 0);
      EXPECT_FLOAT_EQ(g.geometry[0], float(e.corner_y));
      break;
    case GradientKind::Radial:
      EXPECT_EQ(g.circle, e.circle);
      EXPECT_EQ(g.extent, uint8_t(e.extent));
      EXPECT_NEAR(g.geometry[0], e.centre_x, 1e-5f);
      EXPECT_NEAR(g.geometry[1], e.centre_y, 1e-5f);
      break;
    case GradientKind::Conic:
      EXPECT_NEAR(g.geometry[0], e.angle_degrees * kDegreesToRadians, 1e-4f);
      EXPECT_NEAR(g.geometry[1], e.centre_x, 1e-5f);
      EXPECT_NEAR(g.geometry[2], e.centre_y, 1e-5f);
      break;
  }
}

// A gradient that interpolates in another space than sRGB has its stops
// resolved into a denser sRGB list, where the browser keeps the declared
// stops with the clause. The ends must be the declared colours and the
// middle the colour that color-mix gives in that space (recorded from the
// browser among the colour samples).
struct Interpolated {
  std::string_view text;
  PackedColor middle;  // browser: color-mix(in <method>, <first>, <last>)
};
constexpr Interpolated kInterpolated[] = {
    {"linear-gradient(in oklab, red, blue)", 0x8C53A2FFu},             // color-mix(in oklab, red, blue)
    {"linear-gradient(90deg in hsl longer hue, red, blue)", 0x00FF00FFu},  // (in hsl longer hue, ...)
};

// Where the reader deliberately differs from CSS: numbers after "at" always
// fill x first, whatever keyword stands beside them, so "left 20%" is x 20%
// (the keyword's x = 0 overridden), y 50%, where CSS reads x 0%, y 20%; and
// "top 20%", which CSS refuses (a vertical keyword before a lone
// percentage), is x 20%, y 0.
struct CentreDifference {
  std::string_view text;
  float x, y;  // the reader's centre
};
constexpr CentreDifference kCentreDifferences[] = {
    {"radial-gradient(farthest-side at left 20%, red 20%, blue)", 0.2f, 0.5f},
    {"radial-gradient(farthest-side at top 20%, red 20%, blue)", 0.2f, 0.0f},
};

const CentreDifference* centre_difference_for(std::string_view text) {
  for (const CentreDifference& d : kCentreDifferences)
    if (d.text == text) return &d;
  return nullptr;
}

TEST(GradientAgainstBrowser, GeometryAndStops) {
  ASSERT_GE(std::size(kBrowserGradients), 20u);
  for (const BrowserGradient& e : kBrowserGradients) {
    if (e.refused || centre_difference_for(e.text)) continue;
    SCOPED_TRACE(e.text);
    SCOPED_TRACE(e.computed);
    const std::optional<Gradient> g = parse_gradient(e.text);
    ASSERT_TRUE(g);
    expect_geometry(*g, e);
    if (!e.interpolation.empty()) {
      const Interpolated* in = nullptr;
      for (const Interpolated& i : kInterpolated)
        if (i.text == e.text) in = &i;
      ASSERT_TRUE(in) << "no middle colour recorded for this interpolation";
      ASSERT_GT(g->stops.size(), e.stops.size());
      EXPECT_TRUE(gradient_within_one_step(g->stops.front().color, e.stops.front().color));
      EXPECT_TRUE(gradient_within_one_step(g->stops.back().color, e.stops.back().color));
      bool saw_middle = false;
      for (const GradientStop& s : g->stops) {
        if (s.kind != StopPosition::Fraction || std::fabs(s.position - 0.5f) > 1e-6f) continue;
        saw_middle = true;
        EXPECT_TRUE(gradient_within_one_step(s.color, in->middle)) << std::hex << s.color;
      }
      EXPECT_TRUE(saw_middle);
      continue;
    }
    ASSERT_EQ(g->stops.size(), e.stops.size());
    for (size_t i = 0; i < e.stops.size(); ++i) {
      EXPECT_TRUE(same_position(g->stops[i], e.stops[i]))
          << "stop " << i << ": " << g->stops[i].position << " kind " << int(g->stops[i].kind);
      EXPECT_TRUE(gradient_within_one_step(g->stops[i].color, e.stops[i].color))
          << "stop " << i << ": " << std::hex << g->stops[i].color << " vs " << e.stops[i].color;
    }
  }
}

TEST(GradientAgainstBrowser, DeliberateDifferences) {
  size_t browser_refused = 0;
  for (const CentreDifference& d : kCentreDifferences) {
    SCOPED_TRACE(d.text);
    const BrowserGradient* recorded = nullptr;
    for (const BrowserGradient& e : kBrowserGradients)
      if (e.text == d.text) recorded = &e;
    ASSERT_TRUE(recorded) << "not among the recorded samples";
    const std::optional<Gradient> g = parse_gradient(d.text);
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->geometry[0], d.x);
    EXPECT_FLOAT_EQ(g->geometry[1], d.y);
    if (recorded->refused) {
      ++browser_refused;
    } else {
      EXPECT_TRUE(recorded->centre_x != d.x || recorded->centre_y != d.y);
      // The rest of the gradient still agrees.
      ASSERT_EQ(g->stops.size(), recorded->stops.size());
      for (size_t i = 0; i < g->stops.size(); ++i)
        EXPECT_TRUE(same_position(g->stops[i], recorded->stops[i])) << "stop " << i;
    }
  }
  EXPECT_GE(browser_refused, 1u);
  // The browser refuses no sample other than those named above.
  for (const BrowserGradient& e : kBrowserGradients) {
    if (e.refused) {
      EXPECT_TRUE(centre_difference_for(e.text)) << e.text;
    }
  }
}

}  // namespace
}  // namespace qel_core::css
