// Backgrounds, box shadows, the decoration cache, gradients, filters and
// blend modes, read through the context's operation recorder and the
// target's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

#include "os/draw/draw_values.h"
#include "os/testing/fault.h"
#include "qel_core/paint/filter_matrix.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/decor/background.h"
#include "qel_platform_windows/render/frame_counters.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/decor/gradient.h"
#include "qel_platform_windows/decor/shadows.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::decor {
namespace {

namespace draw = os::draw;
namespace css = qel_core::css;
using qel_core::style::SharedStyle;
using qel_core::style::StoredFilter;
using qel_core::style::StoredShadow;

constexpr std::uint32_t kShadowRed = 0xFF0000FFu;
constexpr std::uint32_t kShadowBlue = 0x0000FFFFu;

template <class Op>
std::vector<Op> only(const std::vector<draw::DrawOp>& ops) {
  std::vector<Op> out;
  for (const auto& op : ops) {
    if (const auto* o = std::get_if<Op>(&op)) out.push_back(*o);
  }
  return out;
}

css::Gradient two_stops(css::GradientKind kind, std::uint32_t from, std::uint32_t to) {
  css::Gradient g;
  g.kind = kind;
  g.stops = {{css::StopPosition::Fraction, 0, from}, {css::StopPosition::Fraction, 1, to}};
  return g;
}

class Decorations : public testing::ViewDrawTest {
 protected:
  void SetUp() override {
    ViewDrawTest::SetUp();
    purge_cache();
  }
  void TearDown() override {
    purge_cache();
    os::testing::clear_faults();
  }
  std::uint32_t pixel(int x, int y) const { return target.pixel(x, y); }
  static SharedStyle& decor_of(view::View& v) {
    auto s = std::make_shared<SharedStyle>(v.paint_props->decorations ? *v.paint_props->decorations : SharedStyle{});
    v.paint_props.edit().decorations = s;
    return const_cast<SharedStyle&>(*s);
  }
  // Draws only the view's background stage.
  std::vector<draw::DrawOp> background(const view::View& v) {
    return target.record([&](render::RenderPass& pass) { draw_background(pass, v); });
  }
};

TEST_F(Decorations, TheBackgroundPullsInUnderAnOpaqueSolidRoundedBorder) {
  struct Case {
    const char* name;
    std::uint8_t style;
    std::uint32_t right_colour;
    draw::RectF rect;
    float radius;
  };
  const Case cases[] = {
      {"opaque solid border: half its width in", 0, 0x000000FFu, {1, 1, 59, 39}, 7},
      {"dashed border: the whole box", 1, 0x000000FFu, {0, 0, 60, 40}, 8},
      {"one side at alpha 254: the whole box", 0, 0x000000FEu, {0, 0, 60, 40}, 8},
  };
  view::ViewRef box = add(*root, {10, 10, 60, 40}, kShadowRed);
  box->paint_props.edit().radii = {8, 8, 8, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->paint_props.edit().border_widths = {2, 2, 2, 2};
    box->paint_props.edit().border_colors = {0x000000FFu, c.right_colour, 0x000000FFu, 0x000000FFu};
    box->paint_props.edit().border_style = c.style;
    const auto fills = only<draw::op::FillRoundedRectangle>(background(*box));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect.rect, c.rect);
    EXPECT_FLOAT_EQ(fills[0].rect.radius_x, c.radius);
  }
}

TEST_F(Decorations, SeveralPaintsOnARoundedBoxShareOneMaskingLayer) {
  view::ViewRef box = add(*root, {10, 10, 60, 40}, kShadowRed);
  box->paint_props.edit().radii = {4, 4, 4, 0};
  decor_of(*box).background_images = {two_stops(css::GradientKind::Linear, kShadowBlue, 0x00FF00FFu)};
  const auto ops = background(*box);
  EXPECT_EQ(only<draw::op::PushLayer>(ops).size(), 1u);
  const auto fills = only<draw::op::FillRectangle>(ops);
  ASSERT_EQ(fills.size(), 2u);  // the colour, then the gradient, as rectangles inside the layer
  EXPECT_EQ(fills[1].brush->kind(), draw::BrushKind::linear_gradient);
  // Transparent colour and no layers: nothing, not even a geometry.
  box->paint_props.edit().decorations.reset();
  box->paint_props.edit().background_color = 0xFF000000u;
  EXPECT_TRUE(background(*box).empty());
}

TEST_F(Decorations, AShadowIsBlurredOnceAndThenDrawnFromTheCache) {
  view::ViewRef box = add(*root, {30, 30, 40, 40}, kShadowRed);
  decor_of(*box).box_shadows = {StoredShadow{4, 4, 6, 0, 0x000000FFu, 0}};
  draw_views();
  ASSERT_EQ(cache_entries(), 1u);
  const std::uint64_t bytes = cache_bytes();
  const auto again = only<draw::op::DrawBitmap>(draw_views());
  EXPECT_EQ(cache_entries(), 1u);
  EXPECT_EQ(cache_bytes(), bytes);
  ASSERT_EQ(again.size(), 1u);
  // The bitmap covers the shadow grown by 3 sigma (9) and snapped: from
  // 4 - 9 = -5 to 44 + 9 = 53 on each axis.
  EXPECT_EQ(again[0].dest, (draw::RectF{-5, -5, 53, 53}));
  // The shadow shows beside the box, the box's own pixels cover it.
  EXPECT_EQ(pixel(50, 50), 0xFFFF0000u);
  EXPECT_NE(pixel(72, 72), 0u);
  // Moving the view keeps the key.
  box->frame = {20, 20, 40, 40};
  draw_views();
  EXPECT_EQ(cache_entries(), 1u);
}

TEST_F(Decorations, ShadowsThatCannotShowMakeNoEntry) {
  struct Case {
    const char* name;
    StoredShadow shadow;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"alpha 0", {2, 2, 4, 0, 0x00000000u, 0}},
      {"a spread that empties it", {0, 0, 4, -25, 0x000000FFu, 0}},
      {"an inset shadow is not an outer one", {2, 2, 4, 0, 0x000000FFu, 1}},
      {"a NaN spread", {0, 0, 4, nan, 0x000000FFu, 0}},
  };
  view::ViewRef box = add(*root, {30, 30, 40, 40}, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decor_of(*box).box_shadows = {c.shadow};
    (void)target.record([&](render::RenderPass& pass) { draw_outer_shadows(pass, *box); });
    EXPECT_EQ(cache_entries(), 0u);
  }
  // A NaN blur draws as no blur, and nothing breaks.
  decor_of(*box).box_shadows = {StoredShadow{2, 2, nan, 0, 0x000000FFu, 0}};
  (void)target.record([&](render::RenderPass& pass) { draw_outer_shadows(pass, *box); });
  EXPECT_EQ(cache_entries(), 1u);
}

TEST_F(Decorations, CollidingKeysNeverDrawAnotherViewsShadow) {
  // Two shadows of other colours under one forced hash: each finds its own
  // bitmap, the second replacing the first.
  force_hash_for_testing(42);
  view::ViewRef a = add(*root, {10, 10, 20, 20}, 0);
  view::ViewRef b = add(*root, {60, 60, 20, 20}, 0);
  decor_of(*a).box_shadows = {StoredShadow{0, 0, 0, 2, kShadowRed, 0}};
  decor_of(*b).box_shadows = {StoredShadow{0, 0, 0, 2, kShadowBlue, 0}};
  draw_views();
  force_hash_for_testing(std::nullopt);
  EXPECT_EQ(cache_entries(), 1u);
  // The red view's ring is red, the blue one's blue.
  EXPECT_EQ(pixel(9, 15), 0xFFFF0000u);
  EXPECT_EQ(pixel(59, 65), 0xFF0000FFu);
}

TEST_F(Decorations, LongKeysAreComparedWhole) {
  // A conic gradient with many stops makes a key past its inline part.
  const auto key = [](std::uint32_t last) {
    CacheKey k;
    for (std::uint32_t i = 0; i < 40; ++i) k.add(i);
    return k.add(last);
  };
  force_hash_for_testing(7);
  auto bitmap = *target.context->create_bitmap({2, 2}, {}, 0, {.options = draw::D2D1_BITMAP_OPTIONS_TARGET});
  cache_insert(key(1), {bitmap, {}, {}});
  EXPECT_TRUE(cache_lookup(key(1)).has_value());
  EXPECT_FALSE(cache_lookup(key(2)).has_value());
  force_hash_for_testing(std::nullopt);
  EXPECT_EQ(key(1).inputs().size(), 41u);
}

TEST_F(Decorations, PassingTheHighMarkEvictsUndrawnEntriesFirst) {
  // 16 MiB bitmaps: the seventh takes the total to 112 MiB, above 96 MiB;
  // eviction frees down to 64 MiB, the entries not drawn in this frame
  // first (oldest first), then the ones drawn in it.
  const auto bitmap = [this] {
    return *target.context->create_bitmap({2048, 2048}, {}, 0, {.options = draw::D2D1_BITMAP_OPTIONS_TARGET});
  };
  const auto key = [](std::uint32_t n) { return CacheKey().add(n); };
  render::enter_frame();
  render::leave_frame();
  for (std::uint32_t n = 0; n < 4; ++n) cache_insert(key(n), {bitmap(), {}, {}});
  render::enter_frame();
  render::leave_frame();
  cache_insert(key(10), {bitmap(), {}, {}});
  cache_insert(key(11), {bitmap(), {}, {}});
  ASSERT_TRUE(cache_lookup(key(0)).has_value());  // drawn in this frame now
  EXPECT_EQ(cache_bytes(), 6u * 16 * 1024 * 1024);
  cache_insert(key(12), {bitmap(), {}, {}});
  EXPECT_LE(cache_bytes(), kCacheLowMark);
  EXPECT_EQ(cache_entries(), 4u);
  EXPECT_TRUE(cache_lookup(key(0)).has_value());
  EXPECT_TRUE(cache_lookup(key(12)).has_value());
  EXPECT_FALSE(cache_lookup(key(1)).has_value());
  EXPECT_FALSE(cache_lookup(key(3)).has_value());
}

TEST_F(Decorations, AnInsetShadowOnAWideBoxIsMadeAtALowerScale) {
  EXPECT_FLOAT_EQ(inset_shadow_scale(2, 10000, 100), 0.4096f);
  view::ViewRef box = view::new_view(50, view::ViewKind::Plain);
  box->frame = {0, 0, 10000, 100};
  decor_of(*box).box_shadows = {StoredShadow{0, 0, 4, 0, 0x000000FFu, 1}};
  std::vector<draw::DrawOp> ops;
  target.context->set_recording_for_testing(true);
  target.context->begin_draw();
  {
    render::RenderPass pass(*target.context, *target.factory, target.cache, 2);
    draw_inset_shadows(pass, *box);
  }
  ASSERT_TRUE(target.context->end_draw().has_value());
  const auto bitmaps = only<draw::op::DrawBitmap>(target.context->recorded_for_testing());
  target.context->set_recording_for_testing(false);
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_FLOAT_EQ(bitmaps[0].bitmap->dpi_x(), 96 * 0.4096f);
  EXPECT_EQ(bitmaps[0].bitmap->pixel_size().width, 4096u);
}

TEST_F(Decorations, AnInsetShadowDarkensOnlyInsideThePaddingBox) {
  view::ViewRef box = add(*root, {20, 20, 60, 60}, 0xFFFFFFFFu);
  box->paint_props.edit().border_widths = {4, 4, 4, 4};
  box->paint_props.edit().border_colors = {kShadowBlue, kShadowBlue, kShadowBlue, kShadowBlue};
  decor_of(*box).box_shadows = {StoredShadow{0, 0, 0, 6, kShadowRed, 1}};
  draw_views();
  EXPECT_EQ(pixel(26, 50), 0xFFFF0000u);  // inside the padding box, within the spread
  EXPECT_EQ(pixel(50, 50), 0xFFFFFFFFu);  // the middle keeps the background
  EXPECT_EQ(pixel(21, 50), 0xFF0000FFu);  // the border is drawn over it
  EXPECT_EQ(pixel(10, 50), 0u);           // nothing outside
}

TEST_F(Decorations, ConicGradientsStartAtTheirAngleAndShareTheirBitmap) {
  css::Gradient g = two_stops(css::GradientKind::Conic, kShadowRed, kShadowBlue);
  g.geometry[0] = std::numbers::pi_v<float> / 2;  // 90 degrees
  g.geometry[1] = g.geometry[2] = 0.5f;
  GradientPaint first = paint_gradient(*target.context, 1, g, 40, 40);
  const auto* bitmap = std::get_if<CachedBitmap>(&first);
  ASSERT_NE(bitmap, nullptr);
  const draw::PixelView px = bitmap->bitmap->pixels();
  const auto at = [&px](int x, int y) {
    const std::uint8_t* p = px.data + y * px.stride + x * 4;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  // Just clockwise of right: the first stop; just counter-clockwise: the
  // last; straight up: three quarters of the way.
  EXPECT_GT(at(38, 21)[0], 240);
  EXPECT_GT(at(38, 18)[2], 240);
  EXPECT_NEAR(at(20, 1)[0], 64, 4);
  GradientPaint second = paint_gradient(*target.context, 1, g, 40, 40);
  EXPECT_EQ(std::get<CachedBitmap>(second).bitmap.get(), bitmap->bitmap.get());
  // Larger than 768 DIPs at scale 1: rasterised under a pixel a DIP.
  EXPECT_FLOAT_EQ(conic_scale(1, 1536, 100), 0.5f);
  GradientPaint big = paint_gradient(*target.context, 1, g, 1536, 100);
  EXPECT_EQ(std::get<CachedBitmap>(big).bitmap->pixel_size().width, 768u);
}

TEST_F(Decorations, StopsAreClippedRepeatedAndMixedPremultiplied) {
  std::vector<ResolvedStop> out;
  // A window no stop falls in: one colour, the first stop's when they lie
  // beyond it, else the last's.
  clip_stops({{kShadowRed, 2}, {kShadowBlue, 3}}, 0, 1, out);
  EXPECT_EQ(out, (std::vector<ResolvedStop>{{kShadowRed, 0}, {kShadowRed, 1}}));
  clip_stops({{kShadowRed, -3}, {kShadowBlue, -2}}, 0, 1, out);
  EXPECT_EQ(out, (std::vector<ResolvedStop>{{kShadowBlue, 0}, {kShadowBlue, 1}}));
  // Crossing both ends: mixed stops exactly at 0 and 1; a transparent end
  // does not darken the ramp.
  clip_stops({{0xFFFFFF00u, -1}, {kShadowRed, 1}, {kShadowBlue, 2}}, 0, 1, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].position, 0);
  EXPECT_EQ(out[0].color, 0xFF000080u);
  EXPECT_EQ(out[1], (ResolvedStop{kShadowRed, 1}));
  EXPECT_EQ(mix_colours(0xFFFFFF00u, kShadowRed, 0.5f), 0xFF000080u);
  // A period of 0.3 repeats; more than 512 stops give none.
  repeat_stops({{kShadowRed, 0.2f}, {kShadowBlue, 0.5f}}, out);
  ASSERT_GE(out.size(), 8u);
  EXPECT_NEAR(out[1].position - out[0].position, 0.3f, 1e-6);
  EXPECT_LE(out.front().position, 0);
  std::vector<ResolvedStop> many(513, {kShadowRed, 0});
  many.back().position = 1;
  repeat_stops(many, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(Decorations, StopCollectionsAreSharedAndBounded) {
  purge_gradients();
  const std::vector<ResolvedStop> a{{kShadowRed, 0}, {kShadowBlue, 1}};
  auto first = gradient_stop_collection(*target.context, a, draw::ExtendMode::clamp);
  auto second = gradient_stop_collection(*target.context, a, draw::ExtendMode::clamp);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  for (std::uint32_t i = 0; i < 300; ++i) {
    (void)gradient_stop_collection(*target.context, {{i, 0}, {kShadowBlue, 1}}, draw::ExtendMode::clamp);
    EXPECT_LE(stop_collections(), kMaxStopCollections);
  }
}

TEST_F(Decorations, ConsecutiveColourFiltersComposeIntoOneMatrix) {
  const auto matrix_of = [](std::vector<StoredFilter> filters) {
    Matrix4x5 m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (const StoredFilter& f : filters) {
      const auto fm = qel_core::paint::filter_color_matrix(static_cast<std::uint32_t>(f.kind), f.amount);
      m = compose(m, fm.m);
    }
    return m;
  };
  const Matrix4x5 a = matrix_of({{css::FilterKind::Contrast, 0.5f}, {css::FilterKind::Brightness, 2}});
  EXPECT_NEAR(a[0], 1, 1e-6);
  EXPECT_NEAR(a[4], 0.5f, 1e-6);
  const Matrix4x5 b = matrix_of({{css::FilterKind::Brightness, 2}, {css::FilterKind::Contrast, 0.5f}});
  EXPECT_NEAR(b[0], 1, 1e-6);
  EXPECT_NEAR(b[4], 0.25f, 1e-6);
  // Through the chain: one colour matrix for the run, none for identities.
  auto input = *target.context->create_command_list();
  ASSERT_TRUE(input->close());
  const StoredFilter run[] = {{css::FilterKind::Contrast, 0.5f}, {css::FilterKind::Brightness, 2}};
  auto out = apply_filters(*target.context, input, run, {1, 0, 0, 1}, false);
  ASSERT_TRUE(out);
  ASSERT_EQ((*out)->kind(), draw::Image::Kind::effect);
  const draw::Effect& e = static_cast<const draw::EffectImage&>(**out).effect();
  EXPECT_EQ(e.kind(), draw::EffectKind::color_matrix);
  EXPECT_EQ(e.input(0), input.get());
  EXPECT_NEAR(e.properties().matrix[16], 0.5f, 1e-6);  // the red offset
  const StoredFilter identities[] = {{css::FilterKind::Brightness, 1}, {css::FilterKind::Opacity, 1}};
  auto same = apply_filters(*target.context, input, identities, {1, 0, 0, 1}, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), input.get());
}

TEST_F(Decorations, BlurAndShadowFollowTheViewsTransform) {
  auto input = *target.context->create_command_list();
  ASSERT_TRUE(input->close());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Blur 4 under a scale of 2: standard deviation 8; 0, negative and NaN
  // add nothing.
  const StoredFilter blurs[] = {{css::FilterKind::Blur, 0}, {css::FilterKind::Blur, -1}, {css::FilterKind::Blur, nan},
                                {css::FilterKind::Blur, 4}};
  auto blurred = apply_filters(*target.context, input, blurs, {2, 0, 0, 2}, false);
  ASSERT_TRUE(blurred);
  const draw::Effect& blur = static_cast<const draw::EffectImage&>(**blurred).effect();
  EXPECT_EQ(blur.kind(), draw::EffectKind::gaussian_blur);
  EXPECT_FLOAT_EQ(blur.properties().sigma, 8);
  EXPECT_EQ(blur.input(0), input.get());
  // A drop shadow at (3, 0) under a quarter turn moves by (0, 3).
  const StoredFilter shadow[] = {{css::FilterKind::DropShadow, 3, 0, 0, 0x000000FFu}};
  auto shadowed = apply_filters(*target.context, input, shadow, {0, 1, -1, 0}, false);
  ASSERT_TRUE(shadowed);
  const draw::Effect& over = static_cast<const draw::EffectImage&>(**shadowed).effect();
  ASSERT_EQ(over.kind(), draw::EffectKind::composite);
  const draw::Effect& moved = static_cast<const draw::EffectImage&>(*over.input(0)).effect();
  ASSERT_EQ(moved.kind(), draw::EffectKind::affine_transform_2d);
  EXPECT_NEAR(moved.properties().transform.dx, 0, 1e-6);
  EXPECT_NEAR(moved.properties().transform.dy, 3, 1e-6);
  EXPECT_EQ(over.input(1), input.get());
  // A shadow of alpha 0 adds nothing but still widens the outset.
  const StoredFilter clear[] = {{css::FilterKind::DropShadow, 3, -5, 2, 0}};
  auto kept = apply_filters(*target.context, input, clear, {1, 0, 0, 1}, false);
  EXPECT_EQ(kept->get(), input.get());
  EXPECT_FLOAT_EQ(filter_outset(clear), 8);
}

TEST_F(Decorations, AFilteredViewIsDrawnThroughItsEffects) {
  view::ViewRef box = add(*root, {20, 20, 40, 40}, kShadowRed);
  decor_of(*box).filters = {{css::FilterKind::Grayscale, 1}};
  view::ViewRef child = add(*box, {10, 10, 10, 10}, kShadowBlue);
  EXPECT_TRUE(render::has_visible_filter(*box->paint_props));
  draw_views();
  // Red and blue both come out grey; the children are filtered with it.
  const std::uint32_t grey = pixel(25, 25), inner = pixel(35, 35);
  EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
  EXPECT_EQ((inner >> 16) & 0xFF, inner & 0xFF);
  EXPECT_NE(grey, inner);
  EXPECT_TRUE(child->drawn);
}

TEST_F(Decorations, AFailedEffectLeavesOnlyThatViewOut) {
  view::ViewRef box = add(*root, {20, 20, 30, 30}, kShadowRed);
  decor_of(*box).filters = {{css::FilterKind::Invert, 1}};
  view::ViewRef next = add(*root, {60, 60, 20, 20}, kShadowBlue);
  os::testing::fail_next(draw::kFaultCreate, 1, 0x80004005u, {"effect"});
  draw_views();
  EXPECT_EQ(pixel(30, 30), 0u);
  EXPECT_EQ(pixel(70, 70), 0xFF0000FFu);
}

TEST_F(Decorations, ABlendedViewBlendsWithWhatIsBehindIt) {
  view::ViewRef under = add(*root, {10, 10, 60, 60}, 0x808080FFu);
  view::ViewRef over = add(*root, {40, 40, 40, 40}, 0xFF8000FFu);
  over->paint_props.edit().mix_blend_mode = 1;  // multiply
  (void)under;
  (void)target.record([&](render::RenderPass& pass) {
    pass.track_clip = true;
    pass.backdrop_readable = true;
    pass.bounds = {0, 0, 100, 100};
    render::draw_view(pass, *root, {}, {}, true);
  });
  const std::uint32_t both = pixel(50, 50);
  EXPECT_NEAR(static_cast<int>((both >> 16) & 0xFF), 128, 2);  // 1 x 0.5
  EXPECT_NEAR(static_cast<int>((both >> 8) & 0xFF), 64, 2);    // 0.5 x 0.5
  EXPECT_EQ(both & 0xFF, 0u);
  EXPECT_EQ(pixel(75, 75), 0xFFFF8000u);  // over nothing (transparent): the source
  // In a pass that cannot read its target the mode is ignored.
  (void)target.record([&](render::RenderPass& pass) {
    pass.track_clip = true;
    pass.bounds = {0, 0, 100, 100};
    render::draw_view(pass, *root, {}, {}, true);
  });
  EXPECT_EQ(pixel(50, 50), 0xFFFF8000u);
}

TEST_F(Decorations, MaskImagesAndInsetClipShapesLimitTheView) {
  // A mask from opaque at the left to transparent at the right.
  view::ViewRef masked = add(*root, {0, 0, 40, 40}, kShadowRed);
  decor_of(*masked).mask_images = {two_stops(css::GradientKind::Linear, 0x000000FFu, 0x00000000u)};
  decor_of(*masked).mask_images[0].geometry[0] = std::numbers::pi_v<float> / 2;  // to the right
  // A clip inset by 10 on every side with rounded corners.
  view::ViewRef clipped = add(*root, {50, 50, 40, 40}, kShadowBlue);
  qel_core::style::ClipShape inset;
  for (float& v : inset.insets) v = 10;
  for (float& r : inset.radii) r = 4;
  decor_of(*clipped).clip_path = inset;
  draw_views();
  EXPECT_GT(pixel(1, 20) >> 24, 240u);   // nearly opaque at the left
  EXPECT_NEAR(static_cast<int>(pixel(20, 20) >> 24), 128, 8);
  EXPECT_LT(pixel(38, 20) >> 24, 16u);   // nearly gone at the right
  EXPECT_EQ(pixel(55, 70), 0u);          // inside the box, outside the clip
  EXPECT_EQ(pixel(70, 70), 0xFF0000FFu);
  const std::optional<render::ClipRect> c = render::inset_clip(*clipped);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->x, 10);
  EXPECT_EQ(c->width, 20);
}

TEST_F(Decorations, PaintOutsetCountsShadowsAndFilters) {
  view::NodePaint p;
  auto s = std::make_shared<SharedStyle>();
  s->box_shadows = {{3, -5, 4, 2, 0x000000FFu, 0}, {50, 50, 50, 50, 0x000000FFu, 1}};
  s->filters = {{css::FilterKind::Blur, 2}, {css::FilterKind::DropShadow, 1, 2, 2, 0}};
  p.decorations = s;
  // max(5 + 2 + 6) = 13 from the outer shadow, + 6 (blur) + 5 (drop shadow).
  EXPECT_FLOAT_EQ(render::paint_outset(p), 24);
}

}  // namespace
}  // namespace qel_platform_windows::decor
