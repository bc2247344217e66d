// A text view's span backgrounds, selection highlight and text shadow, read
// through the context's operation recorder.
#include "qel_platform_windows/text/text_content.h"

#include <gtest/gtest.h>

#include "os/text/testing.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::text {
namespace {

namespace draw = os::draw;
using qel_core::text::InlineBackground;
using qel_core::text::TextRun;

// Picks the operations of one type out of a recording, keeping their order, so a test can index
// them in drawing order. `Op` cannot be deduced from the argument, so the caller names it. Other
// kinds are dropped silently: a test sees only the kind it asks for.
template <class Op>
std::vector<Op> only(const std::vector<draw::DrawOp>& ops) {
  std::vector<Op> out;
  for (const auto& op : ops) {
    // `get_if` gives null when the variant holds another type, which is how the filter skips it.
    if (const auto* o = std::get_if<Op>(&op)) out.push_back(*o);
  }
  return out;
}

// Each test gets a fresh fixture. It builds a layout by hand with `lay_out`, sets paint or
// selection on the view, then calls `draw_text` and compares the recorded operations. Because the
// glyph advances are fixed at 10, the expected positions are plain multiples of ten and don't
// depend on real shaping.
class TextContentDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fonts are pinned before the text system is made, because its constructor already fetches
    // the system font collection and keeps it.
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    system = new_text_system(u"DejaVu Sans");
    auto font = match_font(system->system_collection().get(), u"DejaVu Sans", 400, false);
    face = *font->create_face();
    v = view::new_view(2, view::ViewKind::Plain);
    v->frame = {0, 0, 100, 40};
  }

  // One line of `count` glyphs of advance 10 from x 0 (or, right to left,
  // from x 10 x count leftwards), baseline 20, line box (0, 4, 100, 20).
  void lay_out(std::vector<TextRun> spans, std::size_t count, bool rtl = false) {
    // Spans go into the parameters and glyphs into the layout. The two are tied together only by
    // text positions, which here equal the glyph indexes.
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.runs = std::move(spans);
    auto lines = std::make_shared<TextLines>();
    PlacedRun r;
    // Only the ascent and descent of this font at size 16 reach the expected numbers; the advances
    // are set by hand below.
    r.font = face_info(*system, face, 16);
    for (std::size_t i = 0; i < count; ++i) {
      r.glyphs.push_back(36);
      r.advances.push_back(10);
      r.offsets.push_back({});
      r.positions.push_back(static_cast<std::uint32_t>(i));
    }
    // A right to left run starts at its right edge and runs leftwards: six glyphs start at 60, and
    // glyph 0 covers 50 to 60. The odd bidi level marks that direction.
    r.x = rtl ? 10.0f * static_cast<float>(count) : 0;
    r.bidi_level = rtl ? 1 : 0;
    r.baseline_y = 20;
    lines->runs.push_back(std::move(r));
    // The single line owns the range of runs from 0 to 1, end exclusive, so the run pushed above
    // belongs to it.
    lines->run_ranges.push_back({0, 1});
    lines->lines_.push_back({.start = 0, .end = static_cast<std::uint32_t>(count), .left = 0, .top = 4,
                             .width = 100, .height = 20});
    // Replaces the whole text content, so a selection, shadow or cached effect from an earlier
    // case does not carry over. Paint and selection must therefore be set after this call.
    v->text = view::TextContent{.params = params, .layout = lines, .box = {0, 0, 100, 40}};
  }
  std::vector<draw::DrawOp> draw_text(float scale = 1) {
    // Recording is switched off and on again so that each call returns the operations of its own
    // frame; the tests compare exact counts even after several draws.
    target.context->set_recording_for_testing(false);
    target.context->set_recording_for_testing(true);
    target.context->begin_draw();
    {
      // The inner braces end the pass before `end_draw` is called. The target's cache is passed to
      // every frame, so resources can outlive one pass.
      render::RenderPass pass(*target.context, *target.factory, target.cache, scale);
      draw_text_content(pass, *v);
    }
    EXPECT_TRUE(target.context->end_draw().has_value());
    return target.context->recorded_for_testing();
  }
  // Makes a span that ends before text position `end`. Its start is the end of the span before it,
  // so ends must rise: `span(2), span(4)` covers glyphs 0 to 1, then 2 to 3.
  static TextRun span(std::uint32_t end, std::optional<InlineBackground> bg = std::nullopt, bool excluded = false) {
    TextRun r;
    r.end = end;
    r.style.inline_background = bg;
    r.excluded = excluded ? 1 : 0;
    return r;
  }

  std::shared_ptr<TextSystem> system;
  os::Ref<os::text::FontFace> face;
  testing::DrawTarget target{120, 60};
  // Holds the shadow effects between frames in its text content, which is why the shadow tests
  // draw the same view repeatedly.
  view::ViewRef v;
};

TEST_F(TextContentDrawing, TheHighlightTakesThreeTenthsOfTheColoursAlpha) {
  // Colours are packed with alpha in the lowest byte. An opaque 255 gives 76.5, which becomes 77,
  // or 0x4D.
  EXPECT_EQ(highlight_colour(std::nullopt), 0x0078D74Du);  // the system colour, alpha 76.5 rounded up
  EXPECT_EQ(highlight_colour(0x11223364u), 0x1122331Eu);   // 100 x 0.3 = 30
}

TEST_F(TextContentDrawing, SpanBackgroundsMergeWhereTheyMatch) {
  // The last two values are the pads above and below the text, 1 and 2, which the height check at
  // the end relies on.
  const InlineBackground yellow{0xFFFF00FFu, 4, 7, 1, 2};
  InlineBackground rounder = yellow;
  rounder.radius = 9;
  struct Case {
    const char* name;
    std::vector<TextRun> spans;
    std::size_t glyphs;
    std::vector<std::pair<float, float>> boxes;  // left, right
  };
  // With an advance of 10, glyph n covers 10n to 10n + 10. The third case leaves glyph 1 bare, so
  // equal backgrounds on both sides of it stay apart. In the last case twelve glyphs would reach
  // 120, but the line box ends at 100.
  const Case cases[] = {
      {"equal neighbours form one box", {span(2, yellow), span(4, yellow), span(6)}, 6, {{0, 40}}},
      {"another radius starts a second box", {span(2, yellow), span(4, rounder), span(6)}, 6, {{0, 20}, {20, 40}}},
      {"a gap between them", {span(1, yellow), span(2), span(3, yellow), span(6)}, 6, {{0, 10}, {20, 30}}},
      {"a box past the line's right edge is cut", {span(12, yellow)}, 12, {{0, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(c.spans, c.glyphs);
    const auto boxes = only<draw::op::FillRoundedRectangle>(draw_text());
    // A fatal check, since the loop below indexes both lists by the same number.
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_FLOAT_EQ(boxes[i].rect.rect.left, c.boxes[i].first);
      EXPECT_FLOAT_EQ(boxes[i].rect.rect.right, c.boxes[i].second);
    }
  }
  // Its height: the font's ascent and descent with the pads; the radius at
  // most half the width.
  lay_out({span(1, rounder), span(6)}, 6);
  const auto box = only<draw::op::FillRoundedRectangle>(draw_text());
  ASSERT_EQ(box.size(), 1u);
  // One glyph gives a box 10 wide, so the asked radius of 9 is held to 5.
  EXPECT_FLOAT_EQ(box[0].rect.radius_x, 5);
  const auto& info = *face_info(*system, face, 16);
  // The box hangs on the baseline at 20, not on the line box, whose top is 4.
  EXPECT_FLOAT_EQ(box[0].rect.rect.top, 20 - info.ascent - 1);
  EXPECT_FLOAT_EQ(box[0].rect.rect.bottom, 20 + info.descent + 2);
}

TEST_F(TextContentDrawing, TheSelectionHighlightsItsGlyphsLeavingExcludedSpans) {
  struct Case {
    const char* name;
    std::vector<TextRun> spans;
    bool rtl;
    std::pair<std::uint32_t, std::uint32_t> range;
    std::vector<std::pair<float, float>> rects;
  };
  // The range is end exclusive, so {1, 4} selects glyphs 1 to 3. Left to right that is 10 to 40;
  // right to left, counted back from 60, it is 20 to 50. The excluded glyph 2 splits a full
  // selection at 20 and 30.
  const Case cases[] = {
      {"left to right", {}, false, {1, 4}, {{10, 40}}},
      {"right to left mirrors the positions", {}, true, {1, 4}, {{20, 50}}},
      {"an excluded span leaves a gap", {span(2), span(3, std::nullopt, true), span(6)}, false, {0, 6}, {{0, 20}, {30, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(c.spans, 6, c.rtl);
    v->text->selection = view::SelectionRecord{true, c.range};
    v->text->paint.selection_color = 0x3366FFFFu;
    const auto rects = only<draw::op::FillRectangle>(draw_text());
    ASSERT_EQ(rects.size(), c.rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_FLOAT_EQ(rects[i].rect.left, c.rects[i].first);
      EXPECT_FLOAT_EQ(rects[i].rect.right, c.rects[i].second);
      // The highlight fills the height of the line box, 4 to 24, whatever the font's own ascent
      // and descent are.
      EXPECT_FLOAT_EQ(rects[i].rect.top, 4);
      EXPECT_FLOAT_EQ(rects[i].rect.bottom, 24);
      // The chosen colour is opaque, so its drawn alpha is 255 x 0.3 rounded to 77.
      EXPECT_NEAR(rects[i].color.a, 77 / 255.0f, 1e-6);
    }
  }
}

TEST_F(TextContentDrawing, ABlurredShadowIsMadeOncePerScale) {
  lay_out({}, 3);
  v->text->paint.shadow = qel_core::records::TextShadow{0x00000080u, 2, 3, 4};
  // The counter runs on across tests on this thread, so only differences from this reading mean
  // anything.
  const std::uint64_t before = text_shadows_made();
  auto ops = draw_text();
  ASSERT_EQ(text_shadows_made(), before + 1);
  const auto images = only<draw::op::DrawImage>(ops);
  ASSERT_EQ(images.size(), 1u);
  // The offset is applied when the effect's output is drawn, not baked into the effect.
  EXPECT_EQ(images[0].offset, (draw::PointF{2, 3}));
  ASSERT_EQ(v->text->shadow_cache.size(), 1u);
  ASSERT_TRUE(v->text->shadow_cache[0].effect);
  // The effect's sigma is half the blur.
  EXPECT_FLOAT_EQ(v->text->shadow_cache[0].effect->properties().sigma, 2);  // blur 4
  draw_text();
  EXPECT_EQ(text_shadows_made(), before + 1);
  // A new scale rebuilds the effect on the first of these two draws; the second reuses it, so the
  // total rises by one only.
  draw_text(2);
  draw_text(2);
  EXPECT_EQ(text_shadows_made(), before + 2);
  // Without blur the glyphs are drawn a second time, offset, in its colour.
  v->text->paint.shadow->blur = 0;
  // The shadow copy comes first, so the text lies over it. Its x is the shadow's offset of 2, and
  // its alpha byte 0x80 is 128 of 255.
  const auto glyphs = only<draw::op::DrawGlyphRun>(draw_text());
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(glyphs[0].baseline.x, 2);
  EXPECT_NEAR(glyphs[0].color.a, 128 / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(glyphs[1].baseline.x, 0);
}

// A span's own shadow falls under its glyphs only, in place of the view's;
// the view's falls under the rest. Unblurred shadows are offset glyph
// copies, so each drawn glyph run shows which glyphs a shadow covers.
TEST_F(TextContentDrawing, SpansWithShadowsOfTheirOwnShadowOnlyTheirGlyphs) {
  using qel_core::text::RunShadow;
  // The values after the colour are the x offset, the y offset and the blur. Blur is 0 in all of
  // these cases, so shadows show up as glyph runs and not as images.
  const RunShadow red{0xFF000080u, 3, 1, 0};
  const RunShadow blue{0x0000FFFFu, -2, 2, 0};
  const auto with = [](std::uint32_t end, std::optional<RunShadow> sh) {
    TextRun r = span(end);
    r.style.shadow = sh;
    return r;
  };
  // One expected glyph run. A start x minus the shadow's offset, divided by 10, gives its first
  // glyph: 23 with red's offset of 3 is glyph 2.
  struct Drawn {
    float x;  // baseline x of the run's first drawn glyph
    std::size_t glyphs;
    std::uint32_t rgba;
  };
  struct Case {
    const char* name;
    std::vector<TextRun> spans;
    std::optional<qel_core::records::TextShadow> view_shadow;
    std::vector<Drawn> drawn;  // in order: shadows, then the text
  };
  const std::uint32_t black = 0x000000FFu;
  // The text itself is drawn a stretch per style run, after the shadows.
  const Case cases[] = {
      {"a span's shadow under its two glyphs",
       {with(2, std::nullopt), with(4, red), with(6, std::nullopt)},
       std::nullopt,
       {{20 + 3, 2, red.color}, {0, 2, black}, {20, 2, black}, {40, 2, black}}},
      {"the view's shadow skips the span with its own",
       {with(2, std::nullopt), with(4, red), with(6, std::nullopt)},
       qel_core::records::TextShadow{0x00FF00FFu, 1, 1, 0},
       {{0 + 1, 2, 0x00FF00FFu},
        {40 + 1, 2, 0x00FF00FFu},
        {20 + 3, 2, red.color},
        {0, 2, black},
        {20, 2, black},
        {40, 2, black}}},
      {"two spans with one shadow share it, a third has its own",
       {with(1, red), with(3, blue), with(5, red), with(6, std::nullopt)},
       std::nullopt,
       {{0 + 3, 1, red.color},
        {30 + 3, 2, red.color},
        {10 - 2, 2, blue.color},
        {0, 1, black},
        {10, 2, black},
        {30, 2, black},
        {50, 1, black}}},
      {"a transparent shadow draws nothing", {with(6, RunShadow{0xFF000000u, 3, 1, 0})}, std::nullopt,
       {{0, 6, black}}},
  };
  // Shadows are grouped by value, not by place in the text: in the third case both red stretches
  // come before blue, although blue's glyphs lie between them. The view's shadow precedes those of
  // the spans.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(c.spans, 6);
    v->text->paint.shadow = c.view_shadow;
    const auto glyphs = only<draw::op::DrawGlyphRun>(draw_text());
    ASSERT_EQ(glyphs.size(), c.drawn.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(glyphs[i].baseline.x, c.drawn[i].x);
      EXPECT_EQ(glyphs[i].glyph_indices.size(), c.drawn[i].glyphs);
      const draw::ColorF want = render::color_of(c.drawn[i].rgba);
      EXPECT_NEAR(glyphs[i].color.r, want.r, 1e-6);
      EXPECT_NEAR(glyphs[i].color.b, want.b, 1e-6);
      EXPECT_NEAR(glyphs[i].color.a, want.a, 1e-6);
    }
  }
}

// Each blurred shadow is an effect of its own, kept across frames.
TEST_F(TextContentDrawing, EachBlurredShadowIsKeptOnce) {
  // Blur 6 here and blur 4 on the view give two different effects, so neither can stand in for the
  // other.
  qel_core::text::RunShadow soft{0x000000FFu, 2, 2, 6};
  std::vector<TextRun> spans = {span(3), span(6)};
  spans[1].style.shadow = soft;
  lay_out(spans, 6);
  v->text->paint.shadow = qel_core::records::TextShadow{0xFF0000FFu, 1, 1, 4};
  const std::uint64_t before = text_shadows_made();
  const auto images = only<draw::op::DrawImage>(draw_text());
  // The view's shadow is drawn first and the span's second; the cache holds them in the same
  // order, so entry 1 is the span's, with sigma 6 / 2 = 3.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].offset, (draw::PointF{1, 1}));
  EXPECT_EQ(images[1].offset, (draw::PointF{2, 2}));
  EXPECT_EQ(text_shadows_made(), before + 2);
  ASSERT_EQ(v->text->shadow_cache.size(), 2u);
  EXPECT_FLOAT_EQ(v->text->shadow_cache[1].effect->properties().sigma, 3);
  draw_text();
  // A second frame at the same scale makes neither effect again.
  EXPECT_EQ(text_shadows_made(), before + 2);
}

}  // namespace
}  // namespace qel_platform_windows::text
