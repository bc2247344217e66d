// Text drawing read through the device context's operation recorder.
#include "qel_platform_windows/text/draw_runs.h"

#include <gtest/gtest.h>

#include "os/gfx/device.h"
#include "os/text/testing.h"
#include "qel_platform_windows/text/fonts.h"

namespace qel_platform_windows::text {
namespace {

using qel_core::text::TextRun;
using qel_core::text::TextRunStyle;

// Each test builds style runs and placed runs, passes them to draw, and checks the recorded
// operations it picks out with only. The fixture makes its own device, context and font face for
// every test, so no drawing state carries over from one test to the next.
class TextDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    system = new_text_system(u"DejaVu Sans");
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
    context = *os::draw::create_device_context(device);
    brush = *context->create_solid_color_brush({0, 0, 0, 1});
    target_bitmap = *context->create_bitmap({100, 60}, {}, 0, os::draw::BitmapProperties{});
    context->set_target(target_bitmap.get());
    // Without recording there would be nothing to read back: the tests check the operations, not
    // the pixels of the bitmap.
    context->set_recording_for_testing(true);
    auto font = match_font(system->system_collection().get(), u"DejaVu Sans", 400, false);
    face = *font->create_face();
  }

  // A run of `count` glyphs of advance 10 at x 5, baseline 10.2, all at source positions 0, 1, ...
  PlacedRun run(size_t count, float baseline = 10.2f) {
    // The four glyph arrays are parallel and must stay the same length, so each pass of the loop
    // adds one entry to each.
    PlacedRun r;
    r.font = face_info(*system, face, 16);
    for (size_t i = 0; i < count; ++i) {
      r.glyphs.push_back(36);
      r.advances.push_back(10);
      r.offsets.push_back({});
      // The source position equals the glyph index, so a style run whose end is 2 covers exactly
      // glyphs 0 and 1.
      r.positions.push_back(static_cast<uint32_t>(i));
    }
    r.x = 5;
    r.baseline_y = baseline;
    return r;
  }

  // Draws the runs at origin 0, 0 and returns what the context recorded for this one drawing, in
  // drawing order.
  std::vector<os::draw::DrawOp> draw(std::span<const TextRun> styles, std::span<const PlacedRun> runs, float scale = 1,
                                     bool override_color = false, uint32_t rgba = 0) {
    context->set_recording_for_testing(false);  // forgets the last drawing
    context->set_recording_for_testing(true);
    // The context's DPI and the target's device_scale have to describe the same scale: 1.5 gives
    // 144 DPI here and 1.5 device pixels per unit in the target.
    context->set_dpi(96 * scale, 96 * scale);
    context->begin_draw();
    TextTarget target{*context, *brush, scale, strokes ? &*strokes : nullptr};
    draw_runs(target, styles, runs, 0, 0, override_color, rgba);
    EXPECT_TRUE(context->end_draw());
    return context->recorded_for_testing();
  }

  // Copies the matching operations in their recorded order. Being copies, they outlive the
  // temporary vector that draw returns, which several tests pass straight in.
  template <class Op>
  static std::vector<Op> only(const std::vector<os::draw::DrawOp>& ops) {
    std::vector<Op> out;
    for (const auto& op : ops) {
      if (auto* o = std::get_if<Op>(&op)) out.push_back(*o);
    }
    return out;
  }

  std::shared_ptr<TextSystem> system;
  os::Ref<os::gfx::Device> device;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::SolidColorBrush> brush;
  os::Ref<os::draw::Bitmap> target_bitmap;
  os::Ref<os::text::FontFace> face;
  // Empty until a test fills it. While it is empty, draw passes null stroke styles, so only solid
  // and double lines can appear.
  std::optional<StrokeStyles> strokes;
};

// The low bit of styled's decoration argument; the next bit up is the line-through.
constexpr uint8_t kUnderline = 1;

// Colours are written red, green, blue, alpha from the top byte down, so 0xFF0000FF is opaque red.
// The end is exclusive, and decoration 1 becomes {1, 0}, 2 becomes {0, 1}, and 3 sets both lines.
TextRun styled(uint32_t end, uint32_t color, uint8_t decoration = 0) {
  TextRun r;
  r.end = end;
  r.style.color = color;
  r.style.decoration_lines = {static_cast<uint8_t>(decoration & 1), static_cast<uint8_t>((decoration >> 1) & 1)};
  return r;
}

TEST_F(TextDrawing, StretchesOfOneStyleAreOneGlyphRunEach) {
  // Four glyphs against ends 2 and 3: glyphs 0 and 1 are red, glyph 2 is blue, and glyph 3 lies
  // past the last end. It joins glyph 2 in one stretch, not a third.
  const TextRun styles[] = {styled(2, 0xFF0000FF), styled(3, 0x0000FFFF)};
  const PlacedRun runs[] = {run(4)};
  auto glyphs = only<os::draw::op::DrawGlyphRun>(draw(styles, runs));
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].glyph_indices.size(), 2u);
  EXPECT_FLOAT_EQ(glyphs[0].color.r, 1);
  // Glyphs past the last run take the last run's style.
  EXPECT_EQ(glyphs[1].glyph_indices.size(), 2u);
  // The second stretch starts after two advances: 5 + 2 × 10.
  EXPECT_FLOAT_EQ(glyphs[1].baseline.x, 25);
  EXPECT_FLOAT_EQ(glyphs[1].color.b, 1);
  // Without style runs: opaque black.
  auto plain = only<os::draw::op::DrawGlyphRun>(draw({}, runs));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].color, (os::draw::ColorF{0, 0, 0, 1}));
}

TEST_F(TextDrawing, ABaselineSnapsToADevicePixelRow) {
  const PlacedRun runs[] = {run(1)};
  auto glyphs = only<os::draw::op::DrawGlyphRun>(draw({}, runs, 1.5f));
  ASSERT_EQ(glyphs.size(), 1u);
  // The baseline 10.2 is 15.3 device pixels at scale 1.5; row 15 is 15 / 1.5 = 10 in drawing
  // units.
  EXPECT_FLOAT_EQ(glyphs[0].baseline.y, 10.0f);  // device row 15
}

TEST_F(TextDrawing, TransparentTextWithAVisibleDecorationDrawsOnlyTheLine) {
  // This style run ends at 1 but is the last one, so it covers all three glyphs and the line spans
  // 5 to 35. The text's alpha is 0, so the line is visible only through its own decoration colour.
  TextRun s = styled(1, 0x00000000, kUnderline);
  s.style.decoration_color = 0x00FF00FF;
  const TextRun styles[] = {s};
  const PlacedRun runs[] = {run(3)};
  auto ops = draw(styles, runs);
  EXPECT_TRUE(only<os::draw::op::DrawGlyphRun>(ops).empty());
  auto rects = only<os::draw::op::FillRectangle>(ops);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_FLOAT_EQ(rects[0].rect.left, 5);
  EXPECT_FLOAT_EQ(rects[0].rect.right, 35);
  EXPECT_FLOAT_EQ(rects[0].color.g, 1);
}

TEST_F(TextDrawing, DecorationThicknessIsWholeDevicePixels) {
  struct Case {
    uint8_t style;
    float thickness;
    std::vector<std::pair<float, float>> rows;  // top, bottom of each filled rectangle
  };
  // Baseline 10 (snapped), underline offset 2: the line starts at y 12.
  const Case cases[] = {
      {0, 0.3f, {{12, 13}}},                 // thinner than a pixel: one pixel
      {0, 2.4f, {{12, 14}}},
      {1, 1.0f, {{11, 12}, {13, 14}}},       // double: above and below, three thicknesses in all
  };
  for (const auto& c : cases) {
    // Labels a failure with style and thickness in one number: 11 is the double line of thickness
    // 1.
    SCOPED_TRACE(c.style * 10 + c.thickness);
    TextRun s = styled(3, 0x000000FF, kUnderline);
    s.style.decoration_style = c.style;
    s.style.decoration_thickness = c.thickness;
    s.style.underline_offset = 2;
    const TextRun styles[] = {s};
    const PlacedRun runs[] = {run(3, 10)};
    auto rects = only<os::draw::op::FillRectangle>(draw(styles, runs));
    ASSERT_EQ(rects.size(), c.rows.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_FLOAT_EQ(rects[i].rect.top, c.rows[i].first);
      EXPECT_FLOAT_EQ(rects[i].rect.bottom, c.rows[i].second);
    }
  }
}

TEST_F(TextDrawing, SkippedStretchesAndOverrideColours) {
  TextRun skipped = styled(1, 0xFF0000FF);
  skipped.style.hidden = 1;
  const TextRun styles[] = {skipped, styled(3, 0x0000FFFF)};
  const PlacedRun runs[] = {run(3)};
  auto glyphs = only<os::draw::op::DrawGlyphRun>(draw(styles, runs));
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_FLOAT_EQ(glyphs[0].baseline.x, 15);  // after the skipped glyph's advance
  // The override colour replaces the text colour but does not bring hidden text back: the skipped
  // glyph stays out of the shadow too.
  auto shadow = only<os::draw::op::DrawGlyphRun>(draw(styles, runs, 1, true, 0x808080FF));
  ASSERT_EQ(shadow.size(), 1u);
  // 0x80 is 128 of 255, about 0.502.
  EXPECT_NEAR(shadow[0].color.r, 0.502f, 1e-3);
}

TEST_F(TextDrawing, ColourLayersDrawInTheirColoursUnlessOverridden) {
  PlacedRun r = run(2);
  ColorLayer red;
  red.own_color = 1;
  red.color = 0xFF0000FF;
  red.face = face;
  red.glyphs = {5};
  red.advances = {10};
  red.offsets = {{}};
  red.em_size = 16;
  // Copied from the red layer with its colour left in place. With own_color 0 that colour must be
  // ignored, so the layer comes out in the style's blue.
  ColorLayer text_coloured = red;
  text_coloured.own_color = 0;
  text_coloured.x_offset = 10;
  r.color_layers = {red, text_coloured};
  const PlacedRun runs[] = {r};
  const TextRun styles[] = {styled(2, 0x0000FFFF)};
  auto layers = only<os::draw::op::DrawGlyphRun>(draw(styles, runs));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].color, (os::draw::ColorF{1, 0, 0, 1}));
  EXPECT_EQ(layers[1].color, (os::draw::ColorF{0, 0, 1, 1}));
  // The layer's x_offset is added to the run's x: 5 + 10.
  EXPECT_FLOAT_EQ(layers[1].baseline.x, 15);
  // An override colour (a text shadow) draws the run's own glyphs in it.
  auto shadow = only<os::draw::op::DrawGlyphRun>(draw(styles, runs, 1, true, 0x000000FF));
  ASSERT_EQ(shadow.size(), 1u);
  // Two glyphs tell the run itself apart from its layers, which hold one glyph each.
  EXPECT_EQ(shadow[0].glyph_indices.size(), 2u);
  // A skipped style run clips the layers to the drawn stretch.
  TextRun hidden = styled(1, 0x0000FFFF);
  hidden.style.hidden = 1;
  const TextRun skipping[] = {hidden, styled(2, 0x0000FFFF)};
  auto ops = draw(skipping, runs);
  auto clips = only<os::draw::op::PushClip>(ops);
  ASSERT_EQ(clips.size(), 1u);
  // Glyph 0 is hidden, so the drawn stretch is glyph 1 alone, from 15 to 25. Both layers are still
  // issued inside that clip, even the red one, which starts at x 5.
  EXPECT_FLOAT_EQ(clips[0].rect.left, 15);
  EXPECT_FLOAT_EQ(clips[0].rect.right, 25);
  EXPECT_EQ(only<os::draw::op::DrawGlyphRun>(ops).size(), 2u);
}

TEST_F(TextDrawing, RightToLeftStretchesGoLeftFromTheOrigin) {
  const TextRun styles[] = {styled(1, 0xFF0000FF, kUnderline), styled(3, 0x0000FFFF)};
  PlacedRun r = run(3);
  // An odd bidi level is right to left. The run's x is then its right edge, and each advance moves
  // left from it.
  r.bidi_level = 1;
  r.x = 40;
  const PlacedRun runs[] = {r};
  auto ops = draw(styles, runs);
  auto glyphs = only<os::draw::op::DrawGlyphRun>(ops);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(glyphs[0].baseline.x, 40);
  // The first glyph fills 30 to 40, so the second stretch begins at 40 - 10.
  EXPECT_FLOAT_EQ(glyphs[1].baseline.x, 30);
  auto rects = only<os::draw::op::FillRectangle>(ops);
  ASSERT_EQ(rects.size(), 1u);
  // The underline's rectangle keeps left below right although the text runs the other way.
  EXPECT_FLOAT_EQ(rects[0].rect.left, 30);
  EXPECT_FLOAT_EQ(rects[0].rect.right, 40);
}

}  // namespace
}  // namespace qel_platform_windows::text

namespace qel_platform_windows::text {
namespace {

TEST_F(TextDrawing, DottedDashedAndWavyLinesAreStroked) {
  auto factory = *os::draw::create_factory();
  // Filled before the case table, which takes its expected pointers from it; draw then hands the
  // same styles to the target.
  strokes = make_stroke_styles(*factory);
  ASSERT_TRUE(strokes.has_value());
  struct Case {
    const char* name;
    uint8_t style;
    float thickness;
    float scale;
    const os::draw::StrokeStyle* expected;
  };
  // Dotted lines are round dots from 3 device pixels up, fine dashes below.
  const Case cases[] = {
      {"dotted, 3 device pixels", 2, 3, 1, strokes->dotted.get()},
      {"dotted, 1.5 DIPs at scale 2", 2, 1.5f, 2, strokes->dotted.get()},
      {"dotted, 2 device pixels", 2, 2, 1, strokes->fine_dashed.get()},
      {"dashed", 3, 2, 1, strokes->dashed.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRun s = styled(3, 0x000000FF, kUnderline);
    s.style.decoration_style = c.style;
    s.style.decoration_thickness = c.thickness;
    const TextRun styles[] = {s};
    const PlacedRun runs[] = {run(3, 10)};
    auto lines = only<os::draw::op::DrawLine>(draw(styles, runs, c.scale));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].style.get(), c.expected);
    // The stroke width stays in drawing units: at scale 2 a thickness of 1.5 is still recorded as
    // 1.5.
    EXPECT_FLOAT_EQ(lines[0].width, c.thickness);
    EXPECT_EQ(lines[0].from.y, lines[0].to.y);
    EXPECT_FLOAT_EQ(lines[0].to.x - lines[0].from.x, 30);
  }
  EXPECT_EQ(strokes->dotted->properties().dash_cap, os::draw::CapStyle::round);
  // Wavy: four strokes a half wave with round joins, alternating sides.
  TextRun wavy = styled(3, 0x000000FF, kUnderline);
  wavy.style.decoration_style = 4;
  wavy.style.decoration_thickness = 2;
  const TextRun styles[] = {wavy};
  const PlacedRun runs[] = {run(3, 10)};
  auto lines = only<os::draw::op::DrawLine>(draw(styles, runs));
  // Four strokes make a half wave, so eight is the least that shows both an upward and a downward
  // one.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines.size() % 4, 0u);
  for (const auto& l : lines) EXPECT_EQ(l.style.get(), strokes->round_solid.get());
  // Y grows downwards, so a smaller y is higher. Strokes 0 to 3 form the first half wave and 4 to
  // 7 the second, which makes stroke 5 a part of the downward side.
  EXPECT_LT(lines[1].to.y, lines[0].from.y);  // the first half wave goes up
  EXPECT_GT(lines[5].to.y, lines[0].from.y);  // the second down
  EXPECT_TRUE(only<os::draw::op::FillRectangle>(draw(styles, runs)).empty());
}

}  // namespace
}  // namespace qel_platform_windows::text
