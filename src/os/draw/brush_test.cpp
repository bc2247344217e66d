/*
 * Paints with gradient, bitmap, image and opacity brushes and with stroke styles into small
 * bitmaps, then checks chosen pixels against values worked out by hand; one sheet is compared with
 * a golden picture instead. The expected pixels are premultiplied and in blue, green, red, alpha
 * order, so half-transparent red is {0, 0, 128, 128}. A pixel is sampled at its centre: pixel 25
 * of a gradient over 100 units sits at 0.255, not 0.25, and the tolerances passed to near() take
 * up such offsets and the rounding. Brushes and targets come from the fixture's context, and a
 * drawing must have ended before its pixels are read.
 */
#include "os/draw/brush.h"

#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"
#include "os/draw/draw_values.h"

namespace os::draw {
namespace {

using namespace test_support;

// Adds shorthands for stops and horizontal gradients to the drawing fixture. GoogleTest builds a
// new fixture object for every test, so no brush carries over from one test to the next.
class BrushTest : public DrawTest {
 protected:
  // Unwraps the result at once, so it is for stop lists that are expected to succeed; the failure
  // test calls the context directly to look at the error.
  Ref<GradientStopCollection> stops(std::vector<GradientStop> s, ExtendMode extend = ExtendMode::clamp,
                                    Gamma gamma = Gamma::gamma_2_2) {
    return *context_->create_gradient_stop_collection(s, gamma, extend);
  }
  Ref<LinearGradientBrush> horizontal(GradientStopCollection& s, float from, float to) {
    // Both points lie on y = 0, so the colour depends on x alone and a test may sample whichever
    // row it likes.
    return *context_->create_linear_gradient_brush({{from, 0}, {to, 0}}, s);
  }
};

TEST_F(BrushTest, GradientsInterpolatePremultipliedColours) {
  // Red, transparent, blue: the transparent stop fades each colour out
  // without darkening it (straight interpolation would pass through grey).
  auto across = stops({{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 0, 0}}, {1, {0, 0, 1, 1}}});
  auto brush = horizontal(*across, 0, 100);
  auto target = bitmap(100, 4);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 100, 4}, *brush); }));
  // Pixel 25 is at 0.255, which is 0.51 of the way to the transparent stop: alpha 0.49 * 255 =
  // 125, and the premultiplied red equals it.
  EXPECT_TRUE(near(*target, 25, 1, {0, 0, 125, 125}, 3)) << "half-transparent red, not dark red";
  EXPECT_TRUE(near(*target, 75, 1, {130, 0, 0, 130}, 3)) << "half-transparent blue";
  // A segment whose alpha changes: red at 1 to blue at 0.25. Halfway the
  // premultiplied mean is r 0.5, b 0.125, a 0.625.
  auto partial = stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.25f}}});
  auto brush2 = horizontal(*partial, 0, 100);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    // The target still holds the first gradient, and the new one is translucent, so without the
    // clear the old colours would show through and spoil the sums.
    c.clear(std::nullopt);
    c.fill_rectangle({0, 0, 100, 4}, *brush2);
  }));
  EXPECT_TRUE(near(*target, 50, 1, {32, 0, 127, 159}, 3));
  // Compared exactly: 1 - 0.5 * 0.75 = 0.625 has an exact binary form, as do its inputs.
  EXPECT_EQ(partial->color_at(0.5f).a, 0.625f);

  // Gamma 1.0 mixes in linear light: halfway between black and white is
  // lighter than 2.2's middle grey.
  auto dark = stops({{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}});
  auto linear = stops({{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}, ExtendMode::clamp, Gamma::gamma_1_0);
  auto b22 = horizontal(*dark, 0, 100);
  auto b10 = horizontal(*linear, 0, 100);
  auto grey = bitmap(100, 2);
  // Both gradients share one bitmap, a row each: row 0 is mixed in gamma 2.2 and row 1 in gamma
  // 1.0.
  ASSERT_TRUE(draw(*grey, [&](DeviceContext& c) {
    c.fill_rectangle({0, 0, 100, 1}, *b22);
    c.fill_rectangle({0, 1, 100, 2}, *b10);
  }));
  // Position 0.505 gives 0.505 * 255 = 129 when stored values are mixed. The same mix in linear
  // light has to be encoded again for storage, which lifts it to about 188.
  EXPECT_NEAR(at(*grey, 50, 0).g, 128, 3);
  EXPECT_NEAR(at(*grey, 50, 1).g, 188, 4);
}

TEST_F(BrushTest, ExtendModesContinueTheGradient) {
  // Red to blue over x = 0 ... 10; pixel 12's centre is at 1.25 of it.
  struct Case {
    ExtendMode mode;
    Bgra at_12;
  };
  // Clamp holds the last stop. Wrap takes 1.25 back to 0.25, so red is 0.75 * 255 = 191 and blue
  // 64; mirror runs backwards from 1 to 0.75 and swaps the two.
  const Case cases[] = {
      {ExtendMode::clamp, kBlue},
      {ExtendMode::wrap, {64, 0, 191, 255}},    // 0.25
      {ExtendMode::mirror, {191, 0, 64, 255}},  // 0.75
  };
  for (const Case& c : cases) {
    auto s = stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}, c.mode);
    auto brush = horizontal(*s, 0, 10);
    auto target = bitmap(40, 2);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) { ctx.fill_rectangle({0, 0, 40, 2}, *brush); }));
    EXPECT_TRUE(near(*target, 12, 0, c.at_12, 4)) << static_cast<int>(c.mode);
    // Pixel 0 is at 0.05, inside the gradient, where the extend mode must make no difference: blue
    // 13, red 242.
    EXPECT_TRUE(near(*target, 0, 0, {13, 0, 242, 255}, 4)) << static_cast<int>(c.mode);
  }
}

TEST_F(BrushTest, RadialGradientsRunFromTheFocalPointToTheEllipse) {
  auto s = stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
  // Centre (50, 50), radius 40, focal point 20 to the right.
  auto focal = *context_->create_radial_gradient_brush({{50, 50}, {20, 0}, 40, 40}, *s);
  auto target = bitmap(100, 100);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 100, 100}, *focal); }));
  // The circle's right edge is only 20 from the focal point, so the colours change fast here and a
  // pixel centre slightly off the point already needs the wider tolerance.
  EXPECT_TRUE(near(*target, 70, 50, kRed, 12)) << "the focal point has the first stop";
  // Left of the centre: 20 of the 60 from the focal point to the circle.
  EXPECT_TRUE(near(*target, 50, 50, {85, 0, 170, 255}, 6));
  // The circle ends at x = 50 + 40 = 90, so pixel 95 lies past position 1 and takes the last stop.
  EXPECT_TRUE(near(*target, 95, 50, kBlue)) << "beyond the circle, clamped";
  // An ellipse: twice as wide as high, centred, so points halfway out
  // along either axis match.
  auto wide = *context_->create_radial_gradient_brush({{50, 50}, {0, 0}, 40, 20}, *s);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 100, 100}, *wide); }));
  // Pixel 69 is 19.5 of 40 out along x, and pixel 59 is 9.5 of 20 out along y: 0.49 against 0.48,
  // a few levels apart at most.
  EXPECT_TRUE(near(*target, 69, 49, at(*target, 49, 59), 6));
  EXPECT_TRUE(near(*target, 69, 49, {128, 0, 128, 255}, 8));
}

TEST_F(BrushTest, EmptyStopListsAndCreationFailures) {
  auto none = stops({});
  auto brush = horizontal(*none, 0, 10);
  auto target = bitmap(8, 8);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 8, 8}, *brush); }));
  EXPECT_TRUE(near(*target, 4, 4, kClearPixel)) << "an empty stop list paints nothing";
  // A position that is not a number has no place in the order of stops, so creation has to refuse
  // it.
  const GradientStop nan_stop[] = {{std::numeric_limits<float>::quiet_NaN(), {1, 0, 0, 1}}};
  EXPECT_EQ(context_->create_gradient_stop_collection(nan_stop, Gamma::gamma_2_2, ExtendMode::clamp).error().hr,
            E_INVALIDARG);
  // The subject names the kind of creation that is to fail; the four brush kinds share one
  // subject.
  struct Case {
    const char* subject;
    std::function<bool()> create;
  };
  auto bits = bitmap(2, 2);
  const std::vector<Case> cases{
      {"gradient_stops", [&] { return context_->create_gradient_stop_collection({}, {}, {}).has_value(); }},
      {"brush", [&] { return context_->create_linear_gradient_brush({}, *none).has_value(); }},
      {"brush", [&] { return context_->create_radial_gradient_brush({}, *none).has_value(); }},
      {"brush", [&] { return context_->create_bitmap_brush(*bits, {}).has_value(); }},
      {"brush", [&] { return context_->create_image_brush(*bits, {}).has_value(); }},
      {"effect", [&] { return context_->create_effect(EffectKind::shadow).has_value(); }},
      {"geometry", [&] { return factory_->create_ellipse_geometry({}).has_value(); }},
      {"stroke_style", [&] { return factory_->create_stroke_style({}, {}).has_value(); }},
  };
  for (const Case& c : cases) {
    // Arms a single failure for this subject. The first creation uses it up, and the second has to
    // succeed, which shows that a failed creation leaves nothing behind that blocks the next.
    os::testing::fail_next(kFaultCreate, 1, static_cast<uint32_t>(E_OUTOFMEMORY.value), {.subject = c.subject});
    EXPECT_FALSE(c.create()) << c.subject;
    EXPECT_TRUE(c.create()) << c.subject << " once";
  }
  // Comes last because the loop above needs creations that succeed, while from here on they are
  // expected to report the lost device.
  gfx::testing::lose_device();
  EXPECT_EQ(context_->create_gradient_stop_collection({}, {}, {}).error().hr, D2DERR_RECREATE_TARGET);
  EXPECT_EQ(context_->create_effect(EffectKind::blend).error().hr, D2DERR_RECREATE_TARGET);
}

TEST_F(BrushTest, BitmapBrushesTileByTheirExtendModes) {
  // 2 x 2: red, white / white, blue.
  const std::vector<uint8_t> px{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255};
  // The bytes are blue, green, red, alpha, so 0, 0, 255, 255 is red; the pitch of 8 is two pixels
  // of four bytes.
  auto tile = *context_->create_bitmap({2, 2}, px, 8, {});
  // Makes a new brush and target for each call, so one case's transform or pixels cannot leak into
  // another.
  const auto fill = [&](BitmapBrushProperties p, const Matrix3x2& transform = {}) {
    auto brush = *context_->create_bitmap_brush(*tile, p);
    brush->set_transform(transform);
    auto target = bitmap(8, 8);
    EXPECT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 8, 8}, *brush); }));
    return target;
  };
  // Nearest neighbour keeps the four texels unblended, so that every pixel shows exactly one of
  // them.
  const BitmapBrushProperties nearest{ExtendMode::wrap, ExtendMode::wrap, InterpolationMode::nearest_neighbor};
  auto wrapped = fill(nearest);
  // Pixel 4 is column 4 mod 2 = 0 of the tile, and (5, 5) below is texel (1, 1).
  EXPECT_TRUE(near(*wrapped, 4, 0, kRed));
  EXPECT_TRUE(near(*wrapped, 5, 5, kBlue));
  // Moved right by 1, pixel 5 shows column (5 - 1) mod 2 = 0, red; unmoved it would be column 1,
  // white.
  auto shifted = fill(nearest, Matrix3x2::translation(1, 0));
  EXPECT_TRUE(near(*shifted, 5, 0, kRed)) << "the brush transform moves the tiles";
  // Different modes per axis would expose swapped axes: (7, 6) is column 1 by wrapping and row 1
  // by clamping, hence blue.
  auto mixed = fill({ExtendMode::wrap, ExtendMode::clamp, InterpolationMode::nearest_neighbor});
  EXPECT_TRUE(near(*mixed, 6, 0, kRed)) << "wrapped along x";
  EXPECT_TRUE(near(*mixed, 7, 6, kBlue)) << "clamped along y: the last row repeats";
  // Mirroring reads the columns as 0, 1, 1, 0, so pixel 2 is white and pixel 3 red, the reverse of
  // wrapping.
  auto mirrored = fill({ExtendMode::mirror, ExtendMode::clamp, InterpolationMode::nearest_neighbor});
  EXPECT_TRUE(near(*mirrored, 2, 0, kWhite)) << "the second copy mirrored";
  EXPECT_TRUE(near(*mirrored, 3, 0, kRed));
  // Opacity applies to bitmap brushes too.
  auto faint = *context_->create_bitmap_brush(*tile, nearest);
  faint->set_opacity(0.5f);
  auto target = bitmap(8, 8);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 8, 8}, *faint); }));
  EXPECT_TRUE(near(*target, 0, 0, {0, 0, 128, 128}));
}

TEST_F(BrushTest, ImageBrushesTileTheirSourceRectangle) {
  auto list = *context_->create_command_list();
  // Only the left half of the 8 x 8 source rectangle is painted, so each tile should be four red
  // columns followed by four clear ones.
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 4, 8}, *red_); }));
  // The list is closed before the brush is made from it, so the brush tiles a finished recording.
  ASSERT_TRUE(list->close());
  auto brush = *context_->create_image_brush(*list, {{0, 0, 8, 8}, ExtendMode::wrap, ExtendMode::wrap,
                                                     InterpolationMode::nearest_neighbor});
  auto target = bitmap(24, 8);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 24, 8}, *brush); }));
  EXPECT_TRUE(near(*target, 1, 4, kRed));
  EXPECT_TRUE(near(*target, 6, 4, kClearPixel));
  // 9 mod 8 and 17 mod 8 are both 1, the red column tested in the first tile.
  EXPECT_TRUE(near(*target, 9, 4, kRed)) << "the next tile";
  EXPECT_TRUE(near(*target, 17, 4, kRed));
}

TEST_F(BrushTest, AnOpacityBrushFadesTheFill) {
  // The stops are black throughout and differ only in alpha: an opacity brush lends its alpha, and
  // the red comes from the fill.
  auto fade = stops({{0, {0, 0, 0, 1}}, {1, {0, 0, 0, 0}}});
  auto opacity = horizontal(*fade, 0, 100);
  auto rect = *factory_->create_rectangle_geometry({0, 0, 100, 4});
  auto target = bitmap(100, 4);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_geometry(*rect, *red_, opacity.get()); }));
  // Alpha at 0.255 is 0.745, times 255 is 190; at 0.755 it is 0.245, or about 63.
  EXPECT_TRUE(near(*target, 25, 1, {0, 0, 190, 190}, 3));
  EXPECT_TRUE(near(*target, 75, 1, {0, 0, 63, 63}, 3));
  // A layer's opacity brush does the same to the whole layer, times the
  // layer's own opacity.
  auto layered = bitmap(100, 4);
  ASSERT_TRUE(draw(*layered, [&](DeviceContext& c) {
    LayerParameters layer;
    layer.opacity_brush = opacity.get();
    layer.opacity = 0.5f;
    c.push_layer(layer);
    c.fill_rectangle({0, 0, 100, 4}, *red_);
    c.pop_layer();
  }));
  // The same 190 halved by the layer's opacity gives 95, which shows that the two opacities
  // multiply.
  EXPECT_TRUE(near(*layered, 25, 1, {0, 0, 95, 95}, 3));
  EXPECT_TRUE(near(*layered, 75, 1, {0, 0, 32, 32}, 3));
}

TEST_F(BrushTest, StrokeStylesApplyToEveryStroke) {
  const auto style = [&](CapStyle start, CapStyle end) {
    return *factory_->create_stroke_style({.start_cap = start, .end_cap = end}, {});
  };
  // The three colours are for a point before the start, one past the end on the axis, and one past
  // the end but off the axis.
  struct Case {
    std::string name;
    Ref<StrokeStyle> style;
    Bgra before, after, beside_after;
  };
  const std::vector<Case> cases{
      {"round start, flat end", style(CapStyle::round, CapStyle::flat), kRed, kClearPixel, kClearPixel},
      {"flat start, square end", style(CapStyle::flat, CapStyle::square), kClearPixel, kRed, kRed},
      {"triangle end: its tip only", style(CapStyle::flat, CapStyle::triangle), kClearPixel, kRed, kClearPixel},
  };
  for (const Case& c : cases) {
    auto target = bitmap(40, 20);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) { ctx.draw_line({10, 10}, {30, 10}, *red_, 6, c.style.get()); }))
        << c.name;
    EXPECT_TRUE(near(*target, 15, 10, kRed)) << c.name;
    // The line is 6 wide, so a cap reaches 3 beyond its end. Pixel 8 is centred 1.5 before the
    // start at x = 10, well inside a round cap and outside a flat one.
    EXPECT_TRUE(near(*target, 8, 10, c.before, 40)) << c.name << ": before the start";
    EXPECT_TRUE(near(*target, 31, 10, c.after, 40)) << c.name << ": after the end";
    // This centre is 1.5 past the end and 2.5 off the axis. A square cap is still 3 wide to that
    // side there, while the triangle has narrowed to 1.5.
    EXPECT_TRUE(near(*target, 31, 12, c.beside_after, 40)) << c.name << ": off the axis after the end";
  }
  // Dashed rectangles, ellipses and lines: a gap of two widths after a
  // dash of two widths, the offset in widths too.
  auto dashed = *factory_->create_stroke_style({.dash_style = DashStyle::dash, .dash_offset = 1}, {});
  auto target = bitmap(40, 30);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    // The rectangle's stroke ends at y = 26 and the line's begins at y = 27, so neither covers the
    // other's pixels.
    c.draw_rectangle({5, 5, 35, 25}, *red_, 2, dashed.get());
    c.draw_line({0, 28}, {40, 28}, *red_, 2, dashed.get());
  }));
  // The line: the offset of 2 px moves the pattern, so dashes cover
  // [0, 2) and [6, 10), gaps [2, 6) and [10, 14).
  EXPECT_TRUE(near(*target, 1, 28, kRed));
  EXPECT_TRUE(near(*target, 4, 28, kClearPixel));
  EXPECT_TRUE(near(*target, 8, 28, kRed));
  EXPECT_TRUE(near(*target, 12, 28, kClearPixel));
  EXPECT_TRUE(near(*target, 6, 5, kRed)) << "the rectangle's top starts in a dash";
  EXPECT_TRUE(near(*target, 8, 5, kClearPixel)) << "and then a gap";
  // Counts the pixels more than half covered in row 5, where the circle's top lies (20 - 15), so
  // gaps show up as a smaller count.
  const auto lit_at_top = [&](const StrokeStyle* style) {
    auto circle = bitmap(40, 40);
    EXPECT_TRUE(draw(*circle, [&](DeviceContext& c) { c.draw_ellipse({{20, 20}, 15, 15}, *red_, 2, style); }));
    int lit = 0;
    for (uint32_t x = 0; x < 40; ++x) lit += at(*circle, x, 5).a > 128 ? 1 : 0;
    return lit;
  };
  const int solid = lit_at_top(nullptr);
  const int with_gaps = lit_at_top(dashed.get());
  // Without this check a dashed circle that drew nothing at all would pass the next one.
  EXPECT_GT(with_gaps, 0);
  EXPECT_LT(with_gaps, solid) << "the top of the dashed circle has gaps";
}

TEST_F(BrushTest, GradientAndDashSheet) {
  // Rows: red, transparent, blue; the three extend modes over a short
  // gradient; a focal radial gradient; dashes at widths 1, 2 and 4.
  auto sheet = bitmap(120, 140);
  auto across = stops({{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 0, 0}}, {1, {0, 0, 1, 1}}});
  auto fade = horizontal(*across, 0, 120);
  auto s = stops({{0, {1, 0.5f, 0, 1}}, {1, {0, 0.5f, 1, 1}}});
  auto radial_stops = stops({{0, {1, 1, 0, 1}}, {0.6f, {1, 0, 0, 1}}, {1, {0, 0, 0, 0}}});
  auto focal = *context_->create_radial_gradient_brush({{60, 100}, {-15, -8}, 55, 25}, *radial_stops);
  auto dashed = *factory_->create_stroke_style({.dash_style = DashStyle::dash_dot}, {});
  ASSERT_TRUE(draw(*sheet, [&](DeviceContext& c) {
    c.fill_rectangle({0, 0, 120, 10}, *fade);
    // The gradient spans only x = 40 to 60 of a row 120 wide, so the extend mode shows on both
    // sides of it.
    for (ExtendMode mode : {ExtendMode::clamp, ExtendMode::wrap, ExtendMode::mirror}) {
      auto m = stops({{0, {1, 0.5f, 0, 1}}, {1, {0, 0.5f, 1, 1}}}, mode);
      auto brush = *context_->create_linear_gradient_brush({{40, 0}, {60, 0}}, *m);
      // The enumerator's value picks the row, so renumbering ExtendMode would move the bands in
      // the golden picture.
      const float top = 12 + 12 * static_cast<float>(mode);
      c.fill_rectangle({0, top, 120, top + 10}, *brush);
    }
    c.fill_rectangle({0, 75, 120, 125}, *focal);
    float y = 128;
    for (float width : {1.0f, 2.0f, 4.0f}) {
      c.draw_line({2, y}, {118, y}, *red_, width, dashed.get());
      y += 4;
    }
  }));
  EXPECT_TRUE(matches_golden(*sheet, "gradients-and-dashes"));
}

TEST_F(BrushTest, ListsRecordBrushesAsTheyWereWhenDrawn) {
  // Both stops are the same red, so the pixel checked below depends on the opacity alone.
  auto s = stops({{0, {1, 0, 0, 1}}, {1, {1, 0, 0, 1}}});
  auto brush = horizontal(*s, 0, 8);
  auto list = *context_->create_command_list();
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 8, 8}, *brush); }));
  ASSERT_TRUE(list->close());
  // Opacity 0 would make the fill vanish if the list had kept the live brush instead of a
  // snapshot.
  brush->set_opacity(0);
  auto target = bitmap(8, 8);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(*list); }));
  EXPECT_TRUE(near(*target, 4, 4, kRed)) << "the brush's later opacity does not reach the list";
}

}  // namespace
}  // namespace os::draw
