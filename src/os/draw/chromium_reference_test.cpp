// The blend modes and gradients against what a browser draws for their CSS
// twins. testdata/chromium/record.py turned the sheet below into a page
// once (mix-blend-mode tiles, CSS linear gradients, SVG radial gradients
// with a focal point) and kept headless Chromium's screenshot as
// reference.png; here the same sheet is drawn over white and compared pixel
// by pixel. The browser dithers gradients and rounds blends in 8 bits its
// own way, so pixels may differ by a few levels; hard edges (a repeating
// gradient's seam, a radial gradient's rings) may sit a pixel apart, so an
// edge pixel matches a neighbour of the other picture.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

constexpr int kChannelTolerance = 6;
constexpr double kShareBeyond = 0.001;
// Colour burn jumps from 0 to 1 where a channel of the destination is near
// 1 and the source's near 0 (1 - (1 - b) / s), so one level of 8-bit
// rounding there moves the result by a quarter of the range: a few such
// pixels (the tile's corner) differ by more than any tolerance.
constexpr int kEdgeTolerance = 24;
constexpr uint32_t kSingularPixels = 8;

// The CSS mix-blend-mode values, in the page's order.
constexpr BlendMode kCssBlends[] = {
    BlendMode::multiply,   BlendMode::screen,     BlendMode::overlay,    BlendMode::darken,
    BlendMode::lighten,    BlendMode::color_dodge, BlendMode::color_burn, BlendMode::hard_light,
    BlendMode::soft_light, BlendMode::difference, BlendMode::exclusion,  BlendMode::hue,
    BlendMode::saturation, BlendMode::color,      BlendMode::luminosity,
};

class ChromiumReference : public DrawTest {
 protected:
  Ref<Bitmap> gradient_tile(ColorF from, ColorF to, PointF end) {
    const GradientStop stops[] = {{0, from}, {1, to}};
    auto s = *context_->create_gradient_stop_collection(stops, Gamma::gamma_2_2, ExtendMode::clamp);
    auto brush = *context_->create_linear_gradient_brush({{0, 0}, end}, *s);
    auto tile = bitmap(32, 32);
    EXPECT_TRUE(draw(*tile, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 32, 32}, *brush); }));
    return tile;
  }

  Ref<Bitmap> sheet() {
    auto dest = gradient_tile({1, 0, 0, 1}, {0, 0, 1, 1}, {32, 0});
    auto src = gradient_tile({1, 1, 0, 1}, {0, 1, 1, 1}, {0, 32});
    auto out = bitmap(480, 168);
    const auto linear = [&](std::vector<GradientStop> stops, ExtendMode extend, PointF a, PointF b) {
      auto s = *context_->create_gradient_stop_collection(stops, Gamma::gamma_2_2, extend);
      return *context_->create_linear_gradient_brush({a, b}, *s);
    };
    const ColorF orange{1, 128 / 255.0f, 0, 1}, sky{0, 128 / 255.0f, 1, 1};
    auto across = linear({{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 0, 0}}, {1, {0, 0, 1, 1}}}, ExtendMode::clamp, {0, 0},
                         {480, 0});
    auto clamped = linear({{0, orange}, {1, sky}}, ExtendMode::clamp, {40, 0}, {60, 0});
    auto repeating = linear({{0, orange}, {1, sky}}, ExtendMode::wrap, {0, 0}, {20, 0});
    const GradientStop radial_stops[] = {{0, {1, 1, 0, 1}}, {1, {1, 0, 0, 1}}};
    std::vector<Ref<RadialGradientBrush>> radials;
    float x = 0;
    for (ExtendMode extend : {ExtendMode::clamp, ExtendMode::wrap, ExtendMode::mirror}) {
      auto s = *context_->create_gradient_stop_collection(radial_stops, Gamma::gamma_2_2, extend);
      radials.push_back(*context_->create_radial_gradient_brush({{x + 75, 92 + 38}, {-15, -8}, 30, 30}, *s));
      x += 160;
    }
    EXPECT_TRUE(draw(*out, [&](DeviceContext& c) {
      c.clear(ColorF{1, 1, 1, 1});
      for (size_t i = 0; i < std::size(kCssBlends); ++i) {
        auto e = *context_->create_effect(EffectKind::blend);
        e->set_input(0, dest.get());
        e->set_input(1, src.get());
        EXPECT_TRUE(e->set_value(D2D1_BLEND_PROP_MODE, static_cast<uint32_t>(kCssBlends[i])));
        const PointF at{32.0f * static_cast<float>(i), 0};
        c.draw_image(*e->output(), &at);
      }
      c.fill_rectangle({0, 40, 480, 56}, *across);
      c.fill_rectangle({0, 60, 480, 72}, *clamped);
      c.fill_rectangle({0, 76, 480, 88}, *repeating);
      for (int i = 0; i < 3; ++i) {
        const float left = 160.0f * static_cast<float>(i);
        c.fill_rectangle({left, 92, left + 150, 168}, *radials[static_cast<size_t>(i)]);
      }
    }));
    return out;
  }
};

TEST_F(ChromiumReference, BlendsAndGradientsMatchTheBrowsersWithinATolerance) {
  const std::filesystem::path file = std::filesystem::path(QEL_SOURCE_DIR) / "src/os/draw/testdata/chromium/reference.png";
  std::ifstream in(file, std::ios::binary);
  auto reference = codec::decode_raster(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}});
  ASSERT_TRUE(reference.has_value()) << reference.error();
  auto ours = sheet();
  ASSERT_EQ(reference->width, 480u);
  ASSERT_EQ(reference->height, 168u);
  // The channel of the reference at (x, y) (RGBA) against ours (BGRA, opaque).
  const auto channel_diff = [&](uint32_t rx, uint32_t ry, uint32_t ox, uint32_t oy) {
    const uint8_t* r = reference->pixels.data() + static_cast<size_t>(ry) * reference->stride + rx * 4;
    const Bgra o = at(*ours, ox, oy);
    return std::max({std::abs(r[0] - o.r), std::abs(r[1] - o.g), std::abs(r[2] - o.b)});
  };
  uint32_t beyond = 0, total = 0, far = 0;
  std::string first_far;
  for (uint32_t y = 0; y < 168; ++y) {
    for (uint32_t x = 0; x < 480; ++x) {
      ++total;
      const int d = channel_diff(x, y, x, y);
      if (d <= kChannelTolerance) continue;
      ++beyond;
      // An edge: the nearest match among the neighbours.
      int best = d;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= 480 || ny >= 168) continue;
          best = std::min(best, channel_diff(x, y, static_cast<uint32_t>(nx), static_cast<uint32_t>(ny)));
        }
      }
      if (best > kEdgeTolerance && far++ == 0) first_far = fmt::format("({}, {}) by {}", x, y, best);
    }
  }
  EXPECT_LE(far, kSingularPixels) << "pixels far from the browser's, the first at " << first_far;
  EXPECT_LE(beyond, static_cast<uint32_t>(total * kShareBeyond))
      << beyond << " of " << total << " pixels differ by more than " << kChannelTolerance;
}

}  // namespace
}  // namespace os::draw
