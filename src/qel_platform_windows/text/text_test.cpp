// The platform text code on os/text: blocks, fonts, measuring, lines,
// min-content and baselines. Arithmetic runs on the fake font ("Fake", made
// the custom collection: advance 0.5 em, ascent 0.8, descent 0.2); font
// matching on the pinned DejaVu fonts.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "qel_core/style/text_values.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_platform_windows/text/min_content.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::text {
namespace {

using qel_core::text::TextParams;
using qel_core::text::TextRun;
using TextStyle = qel_core::text::TextRunStyle;

TextStyle fake(float size = 10, float line_height = 0) {
  TextStyle s;
  s.family = qel_core::style::intern_family_name("Fake");
  s.size = size;
  s.line_height = line_height;
  return s;
}

TextRun run(uint32_t start, uint32_t end, TextStyle style) {
  TextRun r;
  r.start = start;
  r.end = end;
  r.style = std::move(style);
  return r;
}

std::shared_ptr<TextParams> params(std::string text, std::vector<TextRun> runs = {}) {
  auto p = std::make_shared<TextParams>();
  p->styled.text = std::move(text);
  p->styled.runs = std::move(runs);
  return p;
}

// Runs of one style over the whole text.
std::shared_ptr<TextParams> fake_params(std::string text, float size = 10, float line_height = 0) {
  auto p = params(text);
  p->styled.runs.push_back(run(0, qel_core::text::utf16_len(text), fake(size, line_height)));
  return p;
}

class PlatformText : public ::testing::Test {
 protected:
  void SetUp() override {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    set_custom_collection(os::text::testing::fake_font_collection());
    system = new_text_system(u"DejaVu Sans");
  }
  void TearDown() override {
    set_custom_collection(nullptr);
    os::testing::clear_faults();
  }
  std::unique_ptr<Utf16Block> block(std::shared_ptr<TextParams> p, qel_core::text::BuildOptions options = {}) {
    return build_block(*system, p, options);
  }
  std::shared_ptr<TextSystem> system;
};

// ---- Blocks

TEST_F(PlatformText, IndentMarkersGoBeforeEachParagraphWithText) {
  auto b = block(fake_params("a\r\n\r\nb"), {{}, true, 12});
  EXPECT_EQ(b->layout_text, u"\uFFFCa\r\n\r\n\uFFFCb");
  EXPECT_EQ(b->indent_markers, (std::vector<uint32_t>{0, 6}));
  ASSERT_EQ(b->position_map.size(), 9u);
  EXPECT_EQ(b->position_map[0], 0u);
  EXPECT_EQ(b->position_map[6], 5u);
  EXPECT_EQ(b->position_map[8], 6u);
  EXPECT_EQ(b->position_map[1], 0u);  // 'a'
  EXPECT_EQ(b->position_map[7], 5u);  // 'b'
  // A text that ends in a break gets no marker after it; empty text none at all.
  EXPECT_EQ(block(fake_params("a\n"), {{}, true, 12})->indent_markers.size(), 1u);
  auto empty = block(fake_params(""), {{}, true, 12});
  EXPECT_TRUE(empty->indent_markers.empty());
  EXPECT_EQ(empty->segments, (std::vector<LayoutSegment>{{0, 0, 0}}));
}

TEST_F(PlatformText, AutomaticDirectionFollowsTheFirstStrongCharacter) {
  struct Case {
    const char* text;
    uint8_t base;
    uint8_t want;
  };
  const Case cases[] = {
      {"12, \xD7\x90", 0, 1},  // digits, punctuation, then alef
      {"12 a", 1, 0},
      {"123", 1, 1},
      {"", 1, 1},
      {"\xC3\xA9", 1, 0},  // é: alphabetic above U+00A9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = fake_params(c.text);  // no writing direction: automatic
    p->styled.base_direction = c.base;
    EXPECT_EQ(block(p)->paragraph_direction, c.want);
  }
}

TEST_F(PlatformText, PlaceholderBaselinesByAlignmentMode) {
  // DejaVu Sans has no x-height: the 0.5 em fallback.
  TextStyle dejavu;
  dejavu.size = 16;
  auto p = params("a\xEF\xBF\xBC" "b\xEF\xBF\xBC", {run(0, 4, dejavu)});
  p->styled.inline_objects = {{1, 10, 20}, {3, 10, 20}};
  qel_core::text::BuildOptions options;
  options.placeholder_align.modes = {{1, 3}};      // middle
  options.placeholder_align.baselines = {{3, 30}};  // own baseline below the box
  auto b = block(p, options);
  ASSERT_EQ(b->placeholder_metrics.size(), 2u);
  EXPECT_FLOAT_EQ(b->placeholder_metrics[0].baseline, 14);
  EXPECT_FLOAT_EQ(b->placeholder_metrics[0].above, 14);
  EXPECT_FLOAT_EQ(b->placeholder_metrics[0].below, 6);
  EXPECT_FLOAT_EQ(b->placeholder_metrics[1].baseline, 20);
  EXPECT_FLOAT_EQ(b->placeholder_metrics[1].below, 0);
}

TEST_F(PlatformText, EllipsisFlags) {
  auto one_line = fake_params("abc");
  one_line->styled.line_limit = 1;
  one_line->styled.text_overflow = qel_core::text::TextOverflow::EllipsisStart;
  auto b = block(one_line);
  EXPECT_TRUE(b->single_line_ellipsis);
  EXPECT_TRUE(b->ellipsis_active);
  auto broken = fake_params("a\nb");
  broken->styled.line_limit = 1;
  broken->styled.text_overflow = qel_core::text::TextOverflow::EllipsisStart;
  auto c = block(broken);
  EXPECT_FALSE(c->single_line_ellipsis);
  EXPECT_TRUE(c->has_hard_break);
}

// ---- Fonts

TEST_F(PlatformText, FamilyListsParseAsCss) {
  struct Case {
    std::u16string list;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {u"", {u"D"}},
      {u" , ,", {u"D"}},
      {u"\"Foo Bar, serif", {u"Foo Bar, serif"}},  // an unclosed quote takes the rest
      {u"'My \\'Font\\'' , sans-serif", {u"My 'Font'", u"D"}},
      {u"serif, monospace, SERIF", {u"Times New Roman", u"Consolas", u"SERIF"}},
      {u"\"serif\", 'cursive', fantasy", {u"serif", u"Comic Sans MS", u"Impact"}},
      {u"system-ui,  Inter  ", {u"D", u"Inter"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
    EXPECT_EQ(parse_font_family_list(c.list, u"D"), c.want);
  }
}

TEST_F(PlatformText, FindFontTakesTheFirstInstalledFamilyAndFallsBackOnTheRest) {
  TextStyle s;
  s.family = qel_core::style::intern_family_name("Nope, DejaVu Sans Mono, Helvetica, DejaVu Serif, Fake");
  auto entry = find_font(*system, s);
  EXPECT_EQ(entry->primary_family, u"DejaVu Sans Mono");
  EXPECT_FALSE(entry->custom);
  ASSERT_TRUE(entry->fallback);
  std::vector<std::u16string> fallback;
  for (const auto& m : entry->fallback->mappings()) fallback.push_back(m.families.front());
  // Helvetica maps to Arial, which is not installed; the default family comes last.
  EXPECT_EQ(fallback, (std::vector<std::u16string>{u"DejaVu Serif", u"Fake", u"DejaVu Sans"}));
  EXPECT_TRUE(entry->fallback->mappings()[1].collection);  // the custom one names its collection
  // The same request is the cached entry; the size is not part of the key.
  s.size = 30;
  EXPECT_EQ(find_font(*system, s), entry);

  TextStyle custom = fake();
  auto fake_entry = find_font(*system, custom);
  EXPECT_TRUE(fake_entry->custom);
  EXPECT_FLOAT_EQ(fake_entry->ascent_ratio, 0.8f);
  EXPECT_FLOAT_EQ(fake_entry->x_height_ratio, 0.5f);

  TextStyle missing;
  missing.family = qel_core::style::intern_family_name("Nothing Here");
  EXPECT_EQ(find_font(*system, missing)->primary_family, u"DejaVu Sans");
}

// Generic families resolve through the system's font matching when the
// family they stand for is not installed (here fontconfig's monospace and
// serif are bound to the installed DejaVu faces); the first family of a
// list that resolves wins, and a list of which nothing resolves draws in
// the default family with one warning.
TEST_F(PlatformText, GenericFamiliesResolveThroughTheSystemsFontMatching) {
  const os::text::FamilyBinding bindings[] = {{"monospace", "DejaVu Sans Mono"}, {"serif", "DejaVu Serif"}};
  ASSERT_TRUE(os::text::bind_generic_families(bindings));
  qel_testing::CapturingLogger logger;
  struct Case {
    const char* list;
    std::u16string family;
  };
  const Case cases[] = {
      {"monospace", u"DejaVu Sans Mono"},
      {"ui-monospace", u"DejaVu Sans Mono"},
      {"Courier New, monospace", u"DejaVu Sans Mono"},
      {"serif, monospace", u"DejaVu Serif"},
      {"ui-serif", u"DejaVu Serif"},
      {"sans-serif", u"DejaVu Sans"},
      {"Nope, DejaVu Serif, monospace", u"DejaVu Serif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TextStyle s;
    s.family = qel_core::style::intern_family_name(c.list);
    EXPECT_EQ(find_font(*system, s)->primary_family, c.family);
  }
  EXPECT_EQ(logger.lines, std::vector<std::string>{}) << "every list had a family";

  // A quoted generic name is a family name, found nowhere; so is none of
  // this list. Each is warned of once, whatever weight asks for it.
  for (const char* list : {"'monospace'", "Courier Nowhere, Nope Sans"}) {
    for (uint16_t weight : {400, 700}) {
      TextStyle s;
      s.family = qel_core::style::intern_family_name(list);
      s.weight = weight;
      EXPECT_EQ(find_font(*system, s)->primary_family, u"DejaVu Sans") << list;
    }
  }
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{
                "WARN qel_platform_windows::text: no family of the font-family list \"'monospace'\" is installed; "
                "its text is drawn in DejaVu Sans",
                "WARN qel_platform_windows::text: no family of the font-family list \"Courier Nowhere, Nope Sans\" is "
                "installed; its text is drawn in DejaVu Sans"}));
}

TEST_F(PlatformText, ACustomFontChangeEmptiesTheFontCache) {
  auto entry = find_font(*system, fake());
  EXPECT_TRUE(entry->custom);
  set_custom_collection(nullptr);
  auto after = find_font(*system, fake());
  EXPECT_NE(after, entry);
  EXPECT_FALSE(after->custom);
  EXPECT_EQ(after->primary_family, u"DejaVu Sans");
}

TEST_F(PlatformText, FeatureFlagsAndListsMakeTypography) {
  auto features = [](const os::Ref<os::text::Typography>& t) { return t->features(); };
  using os::text::make_opentype_tag;
  auto flags = create_typography(*system->factory, 0, 0b1100);  // lnum, tnum
  EXPECT_EQ(features(flags), (std::vector<os::text::FontFeature>{{make_opentype_tag('l', 'n', 'u', 'm'), 1},
                                                                  {make_opentype_tag('t', 'n', 'u', 'm'), 1}}));
  auto pack = [](const char* t) { return uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3]; };
  uint32_t list = *qel_core::style::intern_feature_settings({{pack("liga"), 0}, {pack("smcp"), 0}});
  auto listed = create_typography(*system->factory, list, 0b1);
  EXPECT_EQ(features(listed), (std::vector<os::text::FontFeature>{{make_opentype_tag('l', 'i', 'g', 'a'), 0},
                                                                   {make_opentype_tag('s', 'm', 'c', 'p'), 0}}));
  EXPECT_FALSE(typography_for(*system, 0, 0));
}

TEST_F(PlatformText, TheTypographyCacheEmptiesAtItsLimit) {
  auto pack = [](int i) { return uint32_t('a') << 24 | uint32_t('a' + i / 26 % 26) << 16 | uint32_t('a' + i % 26) << 8 | 'x'; };
  for (int i = 0; i < 256; ++i) {
    uint32_t list = *qel_core::style::intern_feature_settings({{pack(i), 1}});
    ASSERT_TRUE(typography_for(*system, 0, list));
  }
  EXPECT_EQ(system->typography_cache.size(), 256u);
  ASSERT_TRUE(typography_for(*system, 0, *qel_core::style::intern_feature_settings({{pack(300), 1}})));
  EXPECT_EQ(system->typography_cache.size(), 1u);
}

// ---- Measuring

TEST_F(PlatformText, MeasuringUsesTheBlocksLineHeights) {
  // Line height 40 over a font whose ascent and descent make 20.
  auto b = block(fake_params("a\nb", 20, 40));
  auto size = measure_text(*system, *b, qel_core::text::kUnconstrained, 0);
  EXPECT_FLOAT_EQ(size.height, 80);
  EXPECT_FLOAT_EQ(size.width, 10);
  EXPECT_FLOAT_EQ(b->cell->entry->layout->max_width(), 8192);
  // At a width: "aaa bbb" wraps to two lines (size 10: 5 per letter); the
  // width includes the first line's hanging space (20) clamped to 16.
  auto words = block(fake_params("aaa bbb"));
  auto at = measure_text(*system, *words, qel_core::text::kAtWidth, 16);
  EXPECT_FLOAT_EQ(at.width, 16);
  EXPECT_FLOAT_EQ(at.height, 20);
}

TEST_F(PlatformText, WidthIsClampedToTheConstraintUnlessNoWrap) {
  auto wide = fake_params("aaaaaaaaaa");  // 50 wide, one word: broken inside at 4 letters
  auto b = block(wide);
  EXPECT_FLOAT_EQ(measure_text(*system, *b, qel_core::text::kAtWidth, 22).width, 20);
  auto spaced = block(fake_params("aaaa        "));  // the hanging spaces pass the constraint
  EXPECT_FLOAT_EQ(measure_text(*system, *spaced, qel_core::text::kAtWidth, 22).width, 22);
  auto nowrap = fake_params("aaaaaaaaaa");
  nowrap->styled.no_wrap = 1;
  auto c = block(nowrap);
  EXPECT_FLOAT_EQ(measure_text(*system, *c, qel_core::text::kAtWidth, 22).width, 50);
}

TEST_F(PlatformText, ALineLimitCountsOnlyTheVisibleLines) {
  auto p = fake_params("a\nbb\ncccc");
  p->styled.line_limit = 2;
  auto b = block(p);
  auto size = measure_text(*system, *b, qel_core::text::kUnconstrained, 0);
  EXPECT_FLOAT_EQ(size.height, 20);
  EXPECT_FLOAT_EQ(size.width, 10);  // "bb", not "cccc"
}

TEST_F(PlatformText, AFormatThatCannotBeMadeMeasuresEmpty) {
  auto b = block(fake_params("abc"));
  os::testing::fail_next(os::text::kFaultCreateTextFormat, 1, 0x80004005u);
  auto size = measure_text(*system, *b, qel_core::text::kUnconstrained, 0);
  EXPECT_EQ(size, (qel_core::text::TextSize{0, 0}));
  EXPECT_FALSE(b->cell->entry);
  EXPECT_FLOAT_EQ(measure_text(*system, *b, qel_core::text::kUnconstrained, 0).width, 15);  // tried again
}

TEST_F(PlatformText, AQueuedLayoutUnusedForTwoSecondsIsDropped) {
  system->shared_time = TextTime{100, 0};
  auto b = block(fake_params("abc def"));
  (void)measure_text(*system, *b, qel_core::text::kAtWidth, 100);
  (void)layout_lines(*system, *b, 100, true);   // first call: drops the layout
  EXPECT_FALSE(b->cell->entry);
  (void)measure_text(*system, *b, qel_core::text::kAtWidth, 20);
  (void)layout_lines(*system, *b, 20, true);    // another width: kept and queued
  ASSERT_TRUE(b->cell->entry);
  EXPECT_EQ(system->layout_queue.size(), 1u);
  system->shared_time = TextTime{101, 999999999};
  (void)block(fake_params("x"));
  EXPECT_TRUE(b->cell->entry);
  system->shared_time = TextTime{102, 0};
  (void)block(fake_params("x"));
  EXPECT_FALSE(b->cell->entry);
  EXPECT_TRUE(system->layout_queue.empty());
}

// ---- Lines

TEST_F(PlatformText, LinesGetTheBlocksTopsAndTheRunsPositions) {
  auto b = block(fake_params("ab cd\n\nef", 10));
  auto measured = measure_text(*system, *b, qel_core::text::kAtWidth, 12);
  auto lines = layout_lines(*system, *b, measured.width, false);
  ASSERT_EQ(lines->lines().size(), 4u);  // "ab ", "cd", blank, "ef"
  const auto& l = lines->lines();
  EXPECT_EQ(l[0].start, 0u);
  EXPECT_EQ(l[0].end, 3u);
  EXPECT_FLOAT_EQ(l[0].width, 10);  // the hanging space is not ink
  EXPECT_EQ(l[1].start, 3u);
  EXPECT_EQ(l[1].end, 5u);  // without the LF
  EXPECT_FLOAT_EQ(l[2].width, 0);  // the blank line
  EXPECT_FLOAT_EQ(l[2].left, 0);
  EXPECT_FLOAT_EQ(l[3].top, 30);
  EXPECT_FLOAT_EQ(l[3].ascent, 8);
  EXPECT_FLOAT_EQ(l[3].cap_height, 7);
  // Runs carry source positions, no line-break glyphs, and the line's baseline.
  ASSERT_EQ(lines->run_ranges.size(), 4u);
  const PlacedRun& second = lines->runs[lines->run_ranges[1].first];
  EXPECT_EQ(second.positions, (std::vector<uint32_t>{3, 4}));
  EXPECT_FLOAT_EQ(second.baseline_y, 18);
  EXPECT_EQ(lines->run_ranges[2].first, lines->run_ranges[2].second);
}

TEST_F(PlatformText, PlaceholdersArePlacedOnTheirLines) {
  auto p = fake_params("ab\xEF\xBF\xBC" "cd");
  p->styled.inline_objects = {{2, 20, 30}};
  auto b = block(p);
  auto lines = layout_lines(*system, *b, 1000, false);
  ASSERT_EQ(lines->placeholder_places().size(), 1u);
  auto place = lines->placeholder_places()[0];
  EXPECT_EQ(place.placed, 1u);
  EXPECT_FLOAT_EQ(place.x, 10);
  // The box's baseline is its bottom: the line is 30 above the baseline, 2 below.
  EXPECT_FLOAT_EQ(lines->lines()[0].ascent, 30);
  EXPECT_FLOAT_EQ(place.y, 0);
  EXPECT_FLOAT_EQ(lines->lines()[0].width, 40);
}

TEST_F(PlatformText, LinesOfARightToLeftRunKeepLogicalPositions) {
  auto p = fake_params("\xD7\x90\xD7\x91");
  p->styled.writing_direction = 0;  // a left-to-right paragraph around a right-to-left run
  auto b = block(p);
  auto lines = layout_lines(*system, *b, 100, false);
  ASSERT_EQ(lines->runs.size(), 1u);
  EXPECT_EQ(lines->runs[0].bidi_level, 1u);
  EXPECT_EQ(lines->runs[0].positions, (std::vector<uint32_t>{0, 1}));
  EXPECT_FLOAT_EQ(lines->runs[0].x, 10);  // the right edge
  EXPECT_FLOAT_EQ(lines->lines()[0].left, 0);
  EXPECT_FLOAT_EQ(lines->lines()[0].width, 10);
}

TEST_F(PlatformText, TheTrimmingSignMovesLeftOverATrailingSpace) {
  // One line (limit 1, so no wrapping) 24 wide: the layout's trimming keeps
  // "ab " (15) with the sign (5) after the space; the line layout removes
  // the space glyph and moves the sign left by its advance.
  auto p = fake_params("ab cdefgh");
  p->styled.line_limit = 1;
  p->styled.text_overflow = qel_core::text::TextOverflow::Ellipsis;
  p->styled.text_align = 1;  // left
  auto b = block(p);
  auto lines = layout_lines(*system, *b, 24, false);
  ASSERT_EQ(lines->lines().size(), 1u);
  const PlacedRun* sign = nullptr;
  const PlacedRun* text = nullptr;
  for (const auto& r : lines->runs) (r.ellipsis ? sign : text) = &r;
  ASSERT_TRUE(sign && text);
  EXPECT_EQ(text->glyphs.size(), 2u);
  EXPECT_EQ(sign->glyphs, (std::vector<uint16_t>{0x2026}));
  EXPECT_FLOAT_EQ(sign->x, 10);
  EXPECT_EQ(sign->positions, (std::vector<uint32_t>{2}));  // the removed space's position
  EXPECT_FLOAT_EQ(lines->lines()[0].width, 15);
}

TEST_F(PlatformText, TheRecorderGivesEachGlyphItsClustersFirstPosition) {
  TextStyle dejavu;
  dejavu.size = 20;
  auto b = block(params("fi x", {run(0, 4, dejavu)}));
  auto lines = layout_lines(*system, *b, 1000, false);
  ASSERT_EQ(lines->runs.size(), 1u);
  // The ligature is one glyph at the position of its first character.
  EXPECT_EQ(lines->runs[0].positions, (std::vector<uint32_t>{0, 2, 3}));
}

TEST_F(PlatformText, AColourFontRunCarriesItsLayers) {
  TextStyle colour;
  colour.family = qel_core::style::intern_family_name("Qel Color Test");
  colour.size = 20;
  auto b = block(params("AB", {run(0, 2, colour)}));
  auto lines = layout_lines(*system, *b, 1000, false);
  ASSERT_EQ(lines->runs.size(), 1u);
  const auto& layers = lines->runs[0].color_layers;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].own_color, 1u);
  EXPECT_EQ(layers[0].color, 0xFF0000FFu);
  EXPECT_EQ(layers[1].own_color, 0u);
  EXPECT_FLOAT_EQ(layers[2].x_offset, 16);  // 'B' after 'A's 800 units at 20 px
  // A run of the colour font without colour glyphs has no layers.
  auto plain = block(params("B", {run(0, 1, colour)}));
  EXPECT_TRUE(layout_lines(*system, *plain, 1000, false)->runs[0].color_layers.empty());
}

TEST_F(PlatformText, FaceMetricsFallBackForMissingCapAndXHeights) {
  auto font = match_font(system->system_collection().get(), u"DejaVu Sans", 400, false);
  auto face = *font->create_face();
  auto info = face_info(*system, face, 20);
  EXPECT_FLOAT_EQ(info->cap_height, 14);
  EXPECT_FLOAT_EQ(info->x_height, 10);
  EXPECT_FLOAT_EQ(info->ascent, 1901.0f * 20 / 2048);
  EXPECT_EQ(face_info(*system, face, 20), info);
  EXPECT_NE(face_info(*system, face, 12.5f), info);
  for (int i = 0; i < 300; ++i) (void)face_info(*system, face, 100.0f + i);
  EXPECT_LE(system->face_cache.size(), 256u);
  EXPECT_FLOAT_EQ(info->cap_height, 14);  // still valid for its holders
}

// ---- Min-content and baselines

TEST_F(PlatformText, MinContentIsTheWidestUnbreakablePiece) {
  struct Case {
    const char* text;
    float want;
  };
  const Case cases[] = {
      {"", 0},
      {"ab abcd", 20},       // two words: the wider, the space dropped
      {"abc-de", 20},        // a hyphen is a break: "abc-" and "de"
      {"ab\ncdef  \r\n", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto b = block(fake_params(c.text));
    EXPECT_FLOAT_EQ(min_content_width(*system, *b), c.want);
    EXPECT_TRUE(b->min_content_present);
  }
}

TEST_F(PlatformText, MinContentMeasuresEachSegmentOnceAcrossTexts) {
  auto first = block(fake_params("shared words"));
  (void)min_content_width(*system, *first);
  size_t cached = system->measure_cache.young_size_for_testing();
  EXPECT_EQ(cached, 2u);
  // The same words in another text are measured from the cache.
  auto second = block(fake_params("words shared"));
  EXPECT_FLOAT_EQ(min_content_width(*system, *second), 30);
  EXPECT_EQ(system->measure_cache.young_size_for_testing(), 2u);
  auto third = block(fake_params("shared more"));
  (void)min_content_width(*system, *third);
  EXPECT_EQ(system->measure_cache.young_size_for_testing(), 3u);
}

TEST_F(PlatformText, EstimateOnlyUsesTheLargestSizeAndShapesNothing) {
  auto p = params("ab \xE4\xB8\xAD", {run(0, 2, fake(10)), run(2, 4, fake(20))});
  auto b = block(p);
  b->estimate_only = true;
  EXPECT_FLOAT_EQ(min_content_width(*system, *b), 22);
  EXPECT_FALSE(b->min_content_present);
  EXPECT_FALSE(b->cell->entry);
  EXPECT_FALSE(first_baseline(*system, *b, 100));
}

TEST_F(PlatformText, FirstBaselineIsTheFirstLinesAndIsKeptPerWidth) {
  auto b = block(fake_params("ab cd", 10, 20));
  auto baseline = first_baseline(*system, *b, 100);
  ASSERT_TRUE(baseline);
  EXPECT_FLOAT_EQ(*baseline, 13);  // half of the 10 extra above the ascent of 8
  EXPECT_EQ(b->baseline_memo_state, 1u);
  b->baseline_memo = 99;
  EXPECT_FLOAT_EQ(*first_baseline(*system, *b, 100), 99);  // from the memo
  EXPECT_FLOAT_EQ(*first_baseline(*system, *b, 50), 13);
}

TEST_F(PlatformText, EveryThreadsTextSystemSharesTheOneFactory) {
  std::shared_ptr<TextSystem> a, b;
  std::thread first([&] { a = new_text_system(u"DejaVu Sans"); });
  std::thread second([&] { b = new_text_system(u"DejaVu Sans"); });
  first.join();
  second.join();
  EXPECT_EQ(a->factory.get(), b->factory.get());
  EXPECT_EQ(a->factory.get(), system->factory.get());
  EXPECT_TRUE(a->system_collection());
}

// The engine's text system is made before its thread starts and finds its
// fonts when it first resolves one: the system message font as the default
// family (one answer for the process, whichever thread asks first), and the
// system collection as it is then.
TEST_F(PlatformText, ATextSystemWithoutAFamilyFindsItsFontsAtFirstUse) {
  os::text::testing::set_system_fonts_available(false);
  std::shared_ptr<TextSystem> lazy = new_text_system();
  os::text::testing::set_system_fonts_available(true);
  ASSERT_TRUE(lazy->system_collection()) << "the collection is asked for at first use, not when made";

  std::vector<std::u16string> seen(4);
  std::vector<std::thread> threads;
  for (auto& family : seen) threads.emplace_back([&family] { family = new_text_system()->default_family(); });
  for (std::thread& t : threads) t.join();
  for (const auto& family : seen) EXPECT_EQ(family, system_message_font());
  EXPECT_FALSE(system_message_font().empty());
  EXPECT_EQ(lazy->default_family(), system_message_font());

  // A style without a family resolves as it does in a text system given
  // the message font.
  std::shared_ptr<TextSystem> given = new_text_system(system_message_font());
  TextStyle plain;
  plain.size = 12;
  const SharedFontEntry from_lazy = find_font(*lazy, plain), from_given = find_font(*given, plain);
  EXPECT_EQ(from_lazy->primary_family, from_given->primary_family);
  EXPECT_FLOAT_EQ(from_lazy->ascent_ratio, from_given->ascent_ratio);
}

TEST_F(PlatformText, TheCoresInterfaceReachesTheseParts) {
  qel_core::text::TextSystem& core = *system;
  auto layout = core.build_layout(fake_params("aaa bbb"), {});
  EXPECT_FLOAT_EQ(core.measure_text(*layout, qel_core::text::kAtWidth, 16).height, 20);
  auto lines = core.layout_lines(*layout, 16, true);
  EXPECT_EQ(lines->kind(), qel_core::text::LaidOutKind::LineLayout);
  EXPECT_EQ(lines->lines().size(), 2u);
  EXPECT_FLOAT_EQ(core.min_content_width(*layout), 15);
  EXPECT_FLOAT_EQ(*core.first_baseline(*layout, 16), 8);
  EXPECT_FLOAT_EQ(core.zero_width(fake(10)), 5);
}

}  // namespace
}  // namespace qel_platform_windows::text

namespace qel_platform_windows::text {
namespace {

// Two generations of 512: a full young generation turns old at the next
// store, also one that only overwrites; old entries come back when read.
TEST(MeasureCacheGenerations, RotatesAtTheCountAndPromotesOnRead) {
  MeasureCache cache;
  const uint32_t none = MeasureCache::unconstrained();
  for (uint64_t k = 0; k < 512; ++k) cache.put(k, none, float(k), 1);
  EXPECT_EQ(cache.young_size_for_testing(), 512u);
  // Overwriting key 0 rotates first: the young generation holds it alone.
  cache.put(0, none, 7, 1);
  EXPECT_EQ(cache.young_size_for_testing(), 1u);
  ASSERT_TRUE(cache.get(0, false, 0));
  EXPECT_EQ(cache.get(0, false, 0)->width, 7);
  // Key 5 is found in the old generation and promoted by the read.
  ASSERT_TRUE(cache.get(5, false, 0));
  EXPECT_EQ(cache.get(5, false, 0)->width, 5);
  EXPECT_EQ(cache.young_size_for_testing(), 2u);
  // With and without a width constraint are two entries.
  cache.put(9, std::bit_cast<uint32_t>(100.0f), 3, 3);
  EXPECT_EQ(cache.get(9, true, 100.0f)->width, 3);
  EXPECT_EQ(cache.get(9, false, 0)->width, 9);
  // A second rotation without reads drops the rest.
  for (uint64_t k = 1000; k < 1000 + 512; ++k) cache.put(k, none, 0, 0);
  for (uint64_t k = 2000; k < 2000 + 512; ++k) cache.put(k, none, 0, 0);
  EXPECT_FALSE(cache.get(100, false, 0));
}

}  // namespace
}  // namespace qel_platform_windows::text
