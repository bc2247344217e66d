/*
 * Draws effects into small bitmaps and compares pixels, evaluation counters, error codes and
 * golden images with expected values. The fixture builds one-colour bitmaps, makes an effect with
 * its first input set, and draws an output into a fresh target; tests then read single pixels
 * back. Colours are premultiplied bytes in the order blue, green, red, alpha. Properties have to
 * be set before the draw that should show them, because effects are evaluated while drawing, so
 * one effect can be changed and drawn again within a test.
 */
#include "os/draw/effect.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

class EffectTest : public DrawTest {
 protected:
  // A w x h bitmap of one premultiplied colour.
  Ref<Bitmap> solid(uint32_t w, uint32_t h, Bgra c) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(c.b);
      px[i + 1] = static_cast<uint8_t>(c.g);
      px[i + 2] = static_cast<uint8_t>(c.r);
      px[i + 3] = static_cast<uint8_t>(c.a);
    }
    return *context_->create_bitmap({w, h}, px, w * 4, {});
  }
  Ref<Effect> effect(EffectKind kind, Image* input = nullptr) {
    auto e = *context_->create_effect(kind);
    e->set_input(0, input);
    return e;
  }
  // The target is returned even if drawing failed; the failure is recorded by EXPECT_TRUE and the
  // caller's pixel checks still run.
  Ref<Bitmap> drawn(Image& image, uint32_t w, uint32_t h, PointF offset = {}) {
    auto target = bitmap(w, h);
    EXPECT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(image, &offset); }));
    return target;
  }
};

TEST_F(EffectTest, NothingIsComputedUntilDrawnAndThenOnlyWhatTheClipNeeds) {
  auto picture = solid(100, 100, kRed);
  auto matrix = effect(EffectKind::color_matrix, picture.get());
  // The temporary output may go at the end of the line: the blur's input slot keeps it, and it
  // keeps the matrix effect.
  auto blur = effect(EffectKind::gaussian_blur, matrix->output().get());
  ASSERT_TRUE(blur->set_value(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 2.0f));
  EXPECT_EQ(matrix->evaluated_pixels_for_testing(), 0u);
  EXPECT_EQ(blur->evaluated_pixels_for_testing(), 0u) << "an undrawn chain does no pixel work";
  auto target = bitmap(100, 100);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.push_axis_aligned_clip({40, 40, 50, 50}, AntialiasMode::aliased);
    c.draw_image(*blur->output());
    c.pop_axis_aligned_clip();
  }));
  EXPECT_TRUE(near(*target, 45, 45, kRed));
  EXPECT_TRUE(near(*target, 10, 10, kClearPixel));
  EXPECT_GT(blur->evaluated_pixels_for_testing(), 0u);
  // 14 is the clip's 10 pixels plus up to 2 on each side; 26 below is 14 plus 3 x 2 = 6 more on
  // each side for the sigma of 2.
  EXPECT_LE(blur->evaluated_pixels_for_testing(), 14u * 14u) << "the clip's 10 x 10 and a filter margin";
  // The blur's input reaches 3 sigma further each side.
  EXPECT_LE(matrix->evaluated_pixels_for_testing(), 26u * 26u);
}

TEST_F(EffectTest, ColourMatrixAlphaModesAndClamping) {
  // Half-transparent black; the matrix adds 0.5 to red.
  ColorMatrix add_red{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0};
  auto picture = solid(2, 2, {0, 0, 0, 128});
  auto m = effect(EffectKind::color_matrix, picture.get());
  ASSERT_TRUE(m->set_value(D2D1_COLORMATRIX_PROP_COLOR_MATRIX, add_red));
  // Red 0 plus 0.5 is scaled by the alpha again: 0.5 x 128 = 64. In straight mode below nothing is
  // scaled, and 0.5 x 255 rounds to 128.
  EXPECT_EQ(at(*drawn(*m->output(), 2, 2), 0, 0).r, 64) << "premultiplied: 0.5 of straight red at half alpha";
  ASSERT_TRUE(m->set_value(D2D1_COLORMATRIX_PROP_ALPHA_MODE, D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT));
  EXPECT_EQ(at(*drawn(*m->output(), 2, 2), 0, 0).r, 128) << "straight: added to the stored value";

  // Half red at 0.8 alpha, alpha times 1.5: clamped, the alpha is 1 before
  // premultiplying; unclamped 1.2, so the colour comes out stronger.
  ColorMatrix more_alpha{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0};
  // Stored red 102 over alpha 204 is a straight red of 0.5. Clamped, the alpha 0.8 x 1.5 stops at
  // 1 and red is 0.5 x 255, about 128; unclamped, 0.5 x 1.2 x 255 = 153, while the stored alpha
  // cannot pass 255.
  auto red = solid(2, 2, {0, 0, 102, 204});
  auto c = effect(EffectKind::color_matrix, red.get());
  ASSERT_TRUE(c->set_value(D2D1_COLORMATRIX_PROP_COLOR_MATRIX, more_alpha));
  ASSERT_TRUE(c->set_value(D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT, true));
  EXPECT_TRUE(near(*drawn(*c->output(), 2, 2), 0, 0, {0, 0, 128, 255}));
  ASSERT_TRUE(c->set_value(D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT, false));
  EXPECT_TRUE(near(*drawn(*c->output(), 2, 2), 0, 0, {0, 0, 153, 255}));
}

// The profile of an opaque edge blurred: 255 x 0.5 erfc(-d / (sigma sqrt 2))
// at d inside it.
double edge(double distance_inside, double sigma) {
  // erfc(0) is 1, so a point right on the edge gets 127.5; far inside the value nears 255 and far
  // outside 0.
  return 255 * 0.5 * std::erfc(-distance_inside / (sigma * std::sqrt(2.0)));
}

TEST_F(EffectTest, BlurIsGaussianWithSoftOrHardBorders) {
  // A 40 x 160 white bar drawn at (40, 20) in a 120 x 200 target; its
  // middle row is far from its ends.
  auto bar = solid(40, 160, kWhite);
  // The two sigmas fall on either side of 8, where the tolerance changes. Row 100 lies 80 pixels
  // from both ends of the bar, more than six times the larger sigma, so the profile across is
  // one-dimensional.
  for (float sigma : {4.0f, 12.0f}) {
    auto blur = effect(EffectKind::gaussian_blur, bar.get());
    ASSERT_TRUE(blur->set_value(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma));
    auto soft = drawn(*blur->output(), 120, 200, {40, 20});
    // Across the bar (x = 40 ... 80, pixel centres at x + 0.5): the exact
    // kernel to within 2, the box passes above sigma 8 to within 6.
    const int tolerance = sigma <= 8 ? 2 : 6;
    for (int x = 10; x < 70; x += 3) {
      // The bar is one edge at 40 less another at 80. For sigma 12 and x = 58 that is edge(18.5) -
      // edge(-21.5), about 239.3 - 9.3 = 230.
      const double want = edge(x + 0.5 - 40, sigma) - edge(x + 0.5 - 80, sigma);
      EXPECT_NEAR(at(*soft, static_cast<uint32_t>(x), 100).a, want, tolerance) << "sigma " << sigma << " at x " << x;
    }
    ASSERT_TRUE(blur->set_value(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_BORDER_MODE_HARD));
    auto hard = drawn(*blur->output(), 120, 200, {40, 20});
    EXPECT_EQ(at(*hard, 38, 100).a, 0) << "a hard border keeps to the input";
    EXPECT_EQ(at(*hard, 40, 100).a, 255) << "and its edge stays opaque";
    EXPECT_EQ(at(*hard, 79, 100).a, 255);
  }
  // White with a red middle, so the blur shows inside the hard border too.
  auto square = solid(40, 40, kWhite);
  auto middle = solid(20, 20, kRed);
  // Puts the red patch at 10 to 30, centred in the 40 x 40 square. The temporary array lives until
  // the statement ends, long enough for the pointer passed.
  ASSERT_TRUE(square->copy_from_bitmap(std::array<PointU, 1>{PointU{10, 10}}.data(), *middle, nullptr));
  auto sheet = bitmap(120, 60);
  auto soft = effect(EffectKind::gaussian_blur, square.get());
  auto hard = effect(EffectKind::gaussian_blur, square.get());
  ASSERT_TRUE(hard->set_value(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_BORDER_MODE_HARD));
  ASSERT_TRUE(draw(*sheet, [&](DeviceContext& c) {
    // The default sigma of 3 grows the soft picture by 11, to x = 61, so it stays clear of the
    // hard one starting at 70.
    const PointF left{10, 10}, right{70, 10};
    c.draw_image(*soft->output(), &left);
    c.draw_image(*hard->output(), &right);
  }));
  EXPECT_TRUE(matches_golden(*sheet, "blur-borders"));
}

TEST_F(EffectTest, BadStandardDeviationsDrawNothing) {
  auto square = solid(8, 8, kWhite);
  // 0 blurs nothing: the blur is the square, the shadow a crisp square.
  for (EffectKind kind : {EffectKind::gaussian_blur, EffectKind::shadow}) {
    auto e = effect(kind, square.get());
    ASSERT_TRUE(e->set_value(0, 0.0f));
    auto target = bitmap(16, 16);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(*e->output()); }));
    EXPECT_FALSE(near(*target, 4, 4, kClearPixel));
    EXPECT_TRUE(near(*target, 12, 12, kClearPixel));
  }
  for (float sigma : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    for (EffectKind kind : {EffectKind::gaussian_blur, EffectKind::shadow}) {
      auto e = effect(kind, square.get());
      ASSERT_TRUE(e->set_value(0, sigma));
      auto target = bitmap(16, 16);
      ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(*e->output()); }));
      EXPECT_TRUE(near(*target, 4, 4, kClearPixel)) << sigma;
    }
  }
  // A huge one is taken as the largest and still draws.
  auto e = effect(EffectKind::gaussian_blur, square.get());
  // At 250 an 8 x 8 square spreads to far less than one alpha step, so the draw's success is
  // checked but no pixel.
  ASSERT_TRUE(e->set_value(0, 1e30f));
  auto target = bitmap(16, 16);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(*e->output()); }));
}

TEST_F(EffectTest, AShadowMovedByAnAffineEffectUnderItsPicture) {
  auto square = solid(20, 20, kRed);
  auto shadow = effect(EffectKind::shadow, square.get());
  ASSERT_TRUE(shadow->set_value(D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, 2.0f));
  ASSERT_TRUE(shadow->set_value(D2D1_SHADOW_PROP_COLOR, std::array<float, 4>{0, 0, 1, 0.5f}));
  auto moved = effect(EffectKind::affine_transform_2d, shadow->output().get());
  ASSERT_TRUE(moved->set_value(D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, Matrix3x2::translation(8, 8)));
  // Input 0 is the bottom, so the shadow goes in first and the picture is composited over it.
  auto both = *context_->create_effect(EffectKind::composite);
  both->set_input(0, moved->output().get());
  both->set_input(1, square.get());
  // Drawn at (8, 8), the square covers 8 to 28 and the shadow, moved by 8 more, 16 to 36 before
  // blurring.
  auto target = drawn(*both->output(), 48, 48, {8, 8});
  EXPECT_TRUE(near(*target, 16, 16, kRed)) << "the picture over its shadow";
  EXPECT_TRUE(near(*target, 30, 30, {128, 0, 0, 128}, 3)) << "the shadow alone: its colour at its alpha";
  EXPECT_TRUE(near(*target, 9, 40, kClearPixel));
  // Column 37 is 1.5 pixels past the edge at 36, where a sigma of 2 still leaves about 29 of
  // alpha.
  EXPECT_GT(at(*target, 37, 24).a, 0) << "the blur reaches past the moved square";
  EXPECT_TRUE(matches_golden(*target, "shadow-affine"));
}

TEST_F(EffectTest, CompositeEffectsComposeTheirInputsInOrder) {
  auto wide = solid(8, 4, kBlue);
  auto narrow = solid(4, 4, kRed);
  auto e = *context_->create_effect(EffectKind::composite);
  // Comes before the inputs, because set_input ignores an index beyond the count. Slot 2 is then
  // left empty and has to be skipped.
  ASSERT_TRUE(e->set_input_count(3));
  e->set_input(0, wide.get());
  e->set_input(1, narrow.get());
  e->set_input(2, nullptr);
  ASSERT_TRUE(e->set_value(D2D1_COMPOSITE_PROP_MODE, static_cast<uint32_t>(CompositeMode::destination_out)));
  auto target = drawn(*e->output(), 8, 4);
  EXPECT_TRUE(near(*target, 1, 1, kClearPixel)) << "the second input cut out of the first";
  EXPECT_TRUE(near(*target, 6, 1, kBlue));
  EXPECT_FALSE(context_->create_effect(EffectKind::blend).value()->set_input_count(3).has_value());
}

// want is in pixel order, blue first, while the values in its comment are red first.
struct BlendCase {
  BlendMode mode;
  Bgra want;  // blend of (0.8, 0.4, 0.2) under (0.5, 0.25, 0.75), both opaque
};

TEST_F(EffectTest, BlendModesFollowTheirFormulas) {
  // Destination (r, g, b) = (0.8, 0.4, 0.2), source (0.5, 0.25, 0.75).
  auto dest = solid(2, 2, {51, 102, 204, 255});
  auto src = solid(2, 2, {191, 64, 128, 255});
  // Worked for multiply: red 0.8 x 0.5 = 0.4 is 102, green 0.4 x 0.25 = 0.1 is 26 and blue 0.2 x
  // 0.75 = 0.15 is 38. Subtract takes the source from the destination, so blue 0.2 - 0.75 stops at
  // 0.
  const BlendCase cases[] = {
      {BlendMode::multiply, {38, 26, 102, 255}},
      {BlendMode::screen, {204, 140, 230, 255}},
      {BlendMode::darken, {51, 64, 128, 255}},
      {BlendMode::lighten, {191, 102, 204, 255}},
      {BlendMode::color_burn, {0, 0, 153, 255}},
      {BlendMode::linear_burn, {0, 0, 77, 255}},
      {BlendMode::color_dodge, {204, 136, 255, 255}},
      {BlendMode::linear_dodge, {242, 166, 255, 255}},
      {BlendMode::pin_light, {128, 102, 204, 255}},
      {BlendMode::hard_mix, {0, 0, 255, 255}},
      {BlendMode::difference, {140, 38, 77, 255}},
      {BlendMode::exclusion, {166, 115, 128, 255}},
      {BlendMode::subtract, {0, 38, 77, 255}},
      {BlendMode::division, {68, 255, 255, 255}},
      {BlendMode::luminosity, {21, 72, 174, 255}},
  };
  for (const BlendCase& c : cases) {
    auto e = *context_->create_effect(EffectKind::blend);
    e->set_input(0, dest.get());
    e->set_input(1, src.get());
    ASSERT_TRUE(e->set_value(D2D1_BLEND_PROP_MODE, static_cast<uint32_t>(c.mode)));
    EXPECT_TRUE(near(*drawn(*e->output(), 2, 2), 0, 0, c.want, 3)) << static_cast<int>(c.mode);
  }
  // A half-transparent source: multiply over an opaque destination is
  // half the destination plus half the product.
  auto faint = solid(2, 2, {96, 32, 64, 128});
  auto e = *context_->create_effect(EffectKind::blend);
  e->set_input(0, dest.get());
  e->set_input(1, faint.get());
  // 0.5 x 0.8 + 0.5 x (0.8 x 0.5) = 0.6, which is 153. The default mode is multiply, so none is
  // set.
  EXPECT_EQ(at(*drawn(*e->output(), 2, 2), 0, 0).r, 153);
  // Dissolve shows about as many opaque source pixels as its alpha says.
  auto big_dest = solid(64, 64, kWhite);
  auto big_src = solid(64, 64, {0, 0, 128, 128});
  auto d = *context_->create_effect(EffectKind::blend);
  d->set_input(0, big_dest.get());
  d->set_input(1, big_src.get());
  ASSERT_TRUE(d->set_value(D2D1_BLEND_PROP_MODE, static_cast<uint32_t>(BlendMode::dissolve)));
  auto dissolved = drawn(*d->output(), 64, 64);
  int shown = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const Bgra p = at(*dissolved, x, y);
      // Dissolve picks one pixel or the other; a pink one would mean that the colours were mixed.
      ASSERT_TRUE(p == kRed || p == kWhite) << x << "," << y;
      shown += p == kRed ? 1 : 0;
    }
  }
  EXPECT_NEAR(shown, 64 * 64 / 2, 64 * 64 / 10);
}

// The fixed pair of the blend sheet: a red-to-blue gradient left to right
// under a yellow-to-cyan one top to bottom, 32 x 32 each.
std::pair<Ref<Bitmap>, Ref<Bitmap>> blend_pair(DeviceContext& context) {
  // Each call makes its bitmap the context's target and leaves it there, so a later drawing has to
  // set its own target.
  const auto gradient = [&](ColorF from, ColorF to, PointF end) {
    const GradientStop stops[] = {{0, from}, {1, to}};
    auto s = *context.create_gradient_stop_collection(stops, Gamma::gamma_2_2, ExtendMode::clamp);
    auto brush = *context.create_linear_gradient_brush({{0, 0}, end}, *s);
    auto b = *context.create_bitmap({32, 32}, {}, 0, {});
    context.set_target(b.get());
    context.begin_draw();
    context.fill_rectangle({0, 0, 32, 32}, *brush);
    EXPECT_TRUE(context.end_draw());
    return b;
  };
  // The end points make one gradient run across and the other down, so the 32 x 32 pixels pair
  // different mixtures of both.
  return {gradient({1, 0, 0, 1}, {0, 0, 1, 1}, {32, 0}), gradient({1, 1, 0, 1}, {0, 1, 1, 1}, {0, 32})};
}

TEST_F(EffectTest, EachBlendModeOnOneImagePair) {
  auto [dest, src] = blend_pair(*context_);
  // Room for two rows of 13 cells. Mode 14, for example, goes to column 1 of row 1, at (32, 32).
  auto sheet = bitmap(32 * 13, 64);
  for (uint32_t mode = 0; mode < kBlendModeCount; ++mode) {
    auto e = *context_->create_effect(EffectKind::blend);
    e->set_input(0, dest.get());
    e->set_input(1, src.get());
    ASSERT_TRUE(e->set_value(D2D1_BLEND_PROP_MODE, mode));
    ASSERT_TRUE(draw(*sheet, [&](DeviceContext& c) {
      const PointF at{32.0f * static_cast<float>(mode % 13), 32.0f * static_cast<float>(mode / 13)};
      c.draw_image(*e->output(), &at);
    }));
  }
  EXPECT_TRUE(matches_golden(*sheet, "blend-modes"));
}

TEST_F(EffectTest, PropertiesAreCheckedByIndexAndType) {
  auto blur = *context_->create_effect(EffectKind::gaussian_blur);
  EXPECT_EQ(std::get<float>(*blur->get_value(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION)), 3.0f);
  // The index is judged before the value, so a well-typed float at an unknown index still gives
  // the property error.
  EXPECT_EQ(blur->set_value(7, 1.0f).error().hr, D2DERR_INVALID_PROPERTY);
  EXPECT_EQ(blur->set_value(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, true).error().hr, E_INVALIDARG);
  EXPECT_EQ(blur->set_value(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, 2u).error().hr, E_INVALIDARG);
  auto blend = *context_->create_effect(EffectKind::blend);
  EXPECT_EQ(blend->set_value(D2D1_BLEND_PROP_MODE, kBlendModeCount).error().hr, E_INVALIDARG);
  auto composite = *context_->create_effect(EffectKind::composite);
  EXPECT_EQ(composite->set_value(D2D1_COMPOSITE_PROP_MODE, kCompositeModeCount).error().hr, E_INVALIDARG);
  auto affine = *context_->create_effect(EffectKind::affine_transform_2d);
  EXPECT_EQ(affine->set_value(D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, 1.0f).error().hr, E_INVALIDARG);
  EXPECT_TRUE(affine->set_value(D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, Matrix3x2::scale(2, 2)));
  EXPECT_EQ(std::get<Matrix3x2>(*affine->get_value(D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX)),
            Matrix3x2::scale(2, 2));
}

TEST_F(EffectTest, AGraphThatReachesItselfFailsEndDraw) {
  auto a = *context_->create_effect(EffectKind::color_matrix);
  auto b = *context_->create_effect(EffectKind::color_matrix);
  // Linking a ring is allowed; the error appears when a's evaluation reaches a again through b.
  a->set_input(0, b->output().get());
  b->set_input(0, a->output().get());
  auto target = bitmap(8, 8);
  auto result = draw(*target, [&](DeviceContext& c) { c.draw_image(*a->output()); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().hr, D2DERR_CYCLIC_GRAPH);
  // Break the cycle so the effects can go.
  a->set_input(0, nullptr);
}

}  // namespace
}  // namespace os::draw
