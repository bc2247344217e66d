// Layout arithmetic on the fixed-advance fake font: at size 10 every
// character is 5 wide, ascent 8, descent 2.
#include "os/text/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "os/testing/fault.h"
#include "os/text/factory.h"
#include "os/text/testing.h"

namespace os::text {
namespace {

// Holds copies of what one glyph-run call passed in, so that a test can look at it after `draw`
// has returned. The glyph and advance lists have one entry per glyph, the cluster map one per
// UTF-16 unit.
struct RecordedRun {
  float x, y;
  uint32_t level;
  uint32_t text_position;
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<uint16_t> cluster_map;
};
// `object` is a plain pointer without a reference, used only to compare identity; the test keeps
// the object alive.
struct RecordedObject {
  float x, y;
  InlineObject* object;
};
// `y` is the baseline of the line, and `offset` is the signed distance from it, positive
// downwards: 1 for an underline, -3 for a strikethrough at size 10.
struct RecordedLine {
  char kind;  // 'u' underline, 's' strikethrough
  float x, y, width, offset;
};

// Appends each drawing call to one of three lists in the order of the calls, so `runs[0]` is the
// first run drawn. The lists are separate: the order between a run and an object or a decoration
// is not recorded. Nothing clears them, so a test takes a new renderer for each `draw` it
// inspects.
class RecordingRenderer : public TextRenderer {
 public:
  std::vector<RecordedRun> runs;
  std::vector<RecordedObject> objects;
  std::vector<RecordedLine> lines;
  bool draw_objects = false;  // call the objects' own draw, as a renderer of trimming signs does

  // Snapping is reported as disabled and the scale below as 1, since the tests compare exact
  // coordinates in layout units, fractions included.
  HResult is_pixel_snapping_disabled(void*, bool* out) override {
    *out = true;
    return S_OK;
  }
  HResult get_current_transform(void*, Matrix* out) override {
    *out = {};
    return S_OK;
  }
  HResult get_pixels_per_dip(void*, float* out) override {
    *out = 1;
    return S_OK;
  }
  HResult draw_glyph_run(void*, float x, float y, MeasuringMode, const GlyphRun& run, const GlyphRunDescription& d,
                         void*) override {
    // The pointers are turned into vectors here, inside the call. The cluster map's length comes
    // from the description's `string_length`, not from the glyph count, because it is indexed by
    // text unit.
    runs.push_back({x, y, run.bidi_level, d.text_position,
                    std::vector<uint16_t>(run.glyph_indices, run.glyph_indices + run.glyph_count),
                    std::vector<float>(run.glyph_advances, run.glyph_advances + run.glyph_count),
                    std::vector<uint16_t>(d.cluster_map, d.cluster_map + d.string_length)});
    return S_OK;
  }
  HResult draw_underline(void*, float x, float y, const Underline& u, void*) override {
    lines.push_back({'u', x, y, u.width, u.offset});
    return S_OK;
  }
  HResult draw_strikethrough(void*, float x, float y, const Strikethrough& s, void*) override {
    lines.push_back({'s', x, y, s.width, s.offset});
    return S_OK;
  }
  HResult draw_inline_object(void* context, float x, float y, InlineObject& object, bool sideways, bool rtl,
                             void* effect) override {
    objects.push_back({x, y, &object});
    // The object gets this same renderer, so whatever it draws is recorded too: a trimming sign's
    // glyph run lands in `runs` behind the runs drawn before it. With the flag off only the
    // object's position is kept, and run counts cover the layout's own text alone.
    if (draw_objects) return object.draw(context, *this, x, y, sideways, rtl, effect);
    return S_OK;
  }
};

// An inline object of fixed size that draws nothing. The baseline is measured from its top: a
// height of 30 with a baseline of 25 leaves 5 below the line's baseline. The break conditions are
// neutral unless a test sets them.
class Box : public InlineObject {
 public:
  Box(float width, float height, float baseline, BreakCondition before = BreakCondition::neutral,
      BreakCondition after = BreakCondition::neutral)
      : metrics_{width, height, baseline, false}, before_(before), after_(after) {}
  HResult draw(void*, TextRenderer&, float, float, bool, bool, void*) override { return S_OK; }
  HResult get_metrics(InlineObjectMetrics* out) override {
    *out = metrics_;
    return S_OK;
  }
  HResult get_overhang_metrics(OverhangMetrics* out) override {
    *out = {};
    return S_OK;
  }
  HResult get_break_conditions(BreakCondition* before, BreakCondition* after) override {
    *before = before_;
    *after = after_;
    return S_OK;
  }

 private:
  InlineObjectMetrics metrics_;
  BreakCondition before_, after_;
};

// Gives each test the shared factory and short ways to build a format, a layout and its line
// metrics. The helpers dereference creation results unchecked, so they suit only arguments that
// are expected to work.
class FakeFontLayout : public ::testing::Test {
 protected:
  Ref<Factory> factory = *Factory::shared();

  Ref<TextFormat> format(float size = 10) {
    return *factory->create_text_format(testing::kFakeFamily, testing::fake_font_collection().get(),
                                        FontWeight::normal, FontStyle::normal, FontStretch::normal, size, u"en-us");
  }
  // The height of 1e9 keeps the box from cutting lines, so only the width and the wrapping mode
  // matter. Tests that need a height, an alignment or trimming build their layout from a format of
  // their own.
  Ref<TextLayout> layout(std::u16string_view text, float width, WordWrapping wrapping = WordWrapping::wrap) {
    auto f = format();
    (void)f->set_word_wrapping(wrapping);
    return *factory->create_text_layout(text, *f, width, 1e9f);
  }
  // Asks twice: the empty buffer yields just the count, then a buffer of that size is filled. The
  // first result is ignored because a refusal is the normal answer there; even an empty text has
  // one line, so an empty buffer is too small.
  static std::vector<LineMetrics> line_metrics(TextLayout& l) {
    uint32_t count = 0;
    (void)l.get_line_metrics({}, &count);
    std::vector<LineMetrics> out(count);
    EXPECT_EQ(l.get_line_metrics(out, &count), S_OK);
    return out;
  }
};

// One row of the table below. The three vectors have one entry per expected line and count UTF-16
// units; `metrics_width` is the widest line without its trailing white space.
struct WrapCase {
  const char* name;
  std::u16string text;
  float width;
  WordWrapping wrapping;
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> trailing;  // trailing white space, newlines included
  std::vector<uint32_t> newlines;
  float metrics_width;
};

// Runs each row through a new layout and compares whole vectors, so a wrong number of lines fails
// as clearly as a wrong length.
TEST_F(FakeFontLayout, LinesBreakByWidthAndWrapping) {
  using W = WordWrapping;
  // With 5 per character, "aaa bbb " is 40 wide and its visible part 35, so width 40 holds two
  // words and the third would need 55. In "aa bb)" the first five characters take 25 and would fit
  // in 26, but the bracket makes it 30 and may not start a line, so "bb)" moves down whole. At
  // width 1 an emergency break still puts one cluster on each line, otherwise breaking would not
  // advance.
  const WrapCase cases[] = {
      {"fits on one line", u"aaa bbb ccc", 1000, W::wrap, {11}, {0}, {0}, 55},
      {"breaks after the spaces", u"aaa bbb ccc", 40, W::wrap, {8, 3}, {1, 0}, {0, 0}, 35},
      {"one word a line", u"aaa bbb ccc", 16, W::wrap, {4, 4, 3}, {1, 1, 0}, {0, 0, 0}, 15},
      {"trailing spaces hang", u"aaa     bbb", 16, W::wrap, {8, 3}, {5, 0}, {0, 0}, 15},
      {"a long word overflows", u"aaaaaaaaaa", 22, W::wrap, {10}, {0}, {0}, 50},
      {"emergency breaks inside it", u"aaaaaaaaaa", 22, W::emergency_break, {4, 4, 2}, {0, 0, 0}, {0, 0, 0}, 20},
      {"emergency keeps one cluster", u"aaa", 1, W::emergency_break, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 5},
      {"no wrap ignores the width", u"aaa bbb", 10, W::no_wrap, {7}, {0}, {0}, 35},
      {"no wrap still breaks hard", u"aaa bbb\nc", 10, W::no_wrap, {8, 1}, {1, 0}, {1, 0}, 35},
      {"a hyphen is a break", u"ab-cd", 16, W::wrap, {3, 2}, {0, 0}, {0, 0}, 15},
      {"LF", u"a\nb", 1000, W::wrap, {2, 1}, {1, 0}, {1, 0}, 5},
      {"CR LF is one break", u"a\r\nb", 1000, W::wrap, {3, 1}, {2, 0}, {2, 0}, 5},
      {"CR", u"a\rb", 1000, W::wrap, {2, 1}, {1, 0}, {1, 0}, 5},
      {"paragraph separator", u"a\u2029b", 1000, W::wrap, {2, 1}, {1, 0}, {1, 0}, 5},
      {"line separator", u"a\u2028b", 1000, W::wrap, {2, 1}, {1, 0}, {1, 0}, 5},
      {"a final break gives an empty line", u"a\n", 1000, W::wrap, {2, 0}, {1, 0}, {1, 0}, 5},
      {"blank line between breaks", u"a\n\nb", 1000, W::wrap, {2, 1, 1}, {1, 1, 0}, {1, 1, 0}, 5},
      {"empty text has one line", u"", 1000, W::wrap, {0}, {0}, {0}, 0},
      {"no break before closing punctuation", u"aa bb)", 26, W::wrap, {3, 3}, {1, 0}, {0, 0}, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = layout(c.text, c.width, c.wrapping);
    auto lines = line_metrics(*l);
    std::vector<uint32_t> lengths, trailing, newlines;
    // `length` includes the trailing white space, which in turn includes the newline: "a\r\n"
    // gives 3, 2 and 2.
    for (const auto& m : lines) {
      lengths.push_back(m.length);
      trailing.push_back(m.trailing_whitespace_length);
      newlines.push_back(m.newline_length);
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(trailing, c.trailing);
    EXPECT_EQ(newlines, c.newlines);
    auto metrics = l->get_metrics();
    // Stops this test before the result is dereferenced, which is only valid on success.
    ASSERT_TRUE(metrics);
    EXPECT_FLOAT_EQ(metrics->width, c.metrics_width);
    EXPECT_EQ(metrics->line_count, c.lengths.size());
  }
}

// A run without break opportunities much longer than the line is cut into
// lines of the clusters that fit, one line after another, up to its end
// (where its trailing space hangs and a hard break ends its last line);
// what follows it breaks as usual. The fake font's letters are 5 wide: 4
// fit in 22.
TEST_F(FakeFontLayout, ALongRunWithoutBreaksIsCutIntoLinesToItsEnd) {
  // 1003 is 250 lines of four and three letters over, so the end of the run falls inside a line
  // and not on its edge.
  const std::u16string run(1003, u'a');
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<uint32_t> lengths, trailing;
  };
  // The expected vectors start empty and are filled below, as they are too long to write out.
  std::vector<Case> cases = {
      {"between words", u"aa " + run + u" bb", {}, {}},
      {"ended by a hard break", run + u"\n" + run, {}, {}},
  };
  // "aa ", 250 lines of four letters, the run's last three with its
  // space, "bb".
  cases[0].lengths.push_back(3);
  cases[0].trailing.push_back(1);
  for (int i = 0; i < 250; ++i) cases[0].lengths.push_back(4), cases[0].trailing.push_back(0);
  // The last three letters take 15 and their space hangs, giving a line of 4 units. "bb" cannot
  // join it: 15 + 5 + 10 is 30, more than 22.
  cases[0].lengths.insert(cases[0].lengths.end(), {4, 2});
  cases[0].trailing.insert(cases[0].trailing.end(), {1, 0});
  // Each run: 250 lines of four, then its last three letters (the first
  // run's with the break).
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 250; ++i) cases[1].lengths.push_back(4), cases[1].trailing.push_back(0);
    // The first run's last line counts the line feed as a unit and as trailing white space, hence
    // 4 and 1; the second run ends with the text, hence 3 and 0.
    cases[1].lengths.push_back(r == 0 ? 4 : 3);
    cases[1].trailing.push_back(r == 0 ? 1 : 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = layout(c.text, 22, WordWrapping::emergency_break);
    std::vector<uint32_t> lengths, trailing;
    for (const auto& m : line_metrics(*l)) {
      lengths.push_back(m.length);
      trailing.push_back(m.trailing_whitespace_length);
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(trailing, c.trailing);
    // The widest line is a full one, four letters of 5; the 2 left over up to the limit are not
    // counted.
    EXPECT_FLOAT_EQ(l->get_metrics()->width, 20);
  }
}

// Uses one layout throughout and goes narrow before wide: the last step must join words that the
// step before had put on separate lines, so lines have to be broken from the text again and not
// from the previous lines. A negative width is refused with an error.
TEST_F(FakeFontLayout, ChangingTheWidthBreaksAgain) {
  auto l = layout(u"aaa bbb ccc", 1000);
  EXPECT_EQ(line_metrics(*l).size(), 1u);
  ASSERT_TRUE(l->set_max_width(16));
  EXPECT_EQ(line_metrics(*l).size(), 3u);
  ASSERT_TRUE(l->set_max_width(40));
  EXPECT_EQ(line_metrics(*l).size(), 2u);
  EXPECT_FALSE(l->set_max_width(-1));
}

// Two letters and two spaces: 2 * 5 without the spaces, 4 * 5 with them.
TEST_F(FakeFontLayout, TrailingWhiteSpaceCountsOnlyInTheWidthIncludingIt) {
  auto l = layout(u"aa  ", 1000);
  auto m = *l->get_metrics();
  EXPECT_FLOAT_EQ(m.width, 10);
  EXPECT_FLOAT_EQ(m.width_including_trailing_whitespace, 20);
  EXPECT_FLOAT_EQ(m.height, 10);
}

// The set height of 1024 is far from the font's own 10, so any use of the font's metrics in the
// line positions would show.
TEST_F(FakeFontLayout, UniformSpacingPutsLinesAtMultiplesWithTheSetBaseline) {
  auto f = format();
  ASSERT_TRUE(f->set_line_spacing(LineSpacingMethod::uniform, 1024, 768));
  auto l = *factory->create_text_layout(u"a\nb\nc", *f, 1000, 1e9f);
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 3u);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.runs.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(lines[i].height, 1024);
    EXPECT_FLOAT_EQ(lines[i].baseline, 768);
    EXPECT_FLOAT_EQ(l->hit_test_text_position(2 * i, false)->y, 1024.0f * i);
    EXPECT_FLOAT_EQ(r.runs[i].y, 1024.0f * i + 768);
  }
  EXPECT_FLOAT_EQ(l->get_metrics()->height, 3 * 1024);
}

TEST_F(FakeFontLayout, DefaultSpacingTakesTheLargestRunOfTheLine) {
  auto l = layout(u"aabb\ncc", 1000);
  ASSERT_TRUE(l->set_font_size(20, {2, 2}));
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].height, 20);  // 16 + 4 at size 20
  EXPECT_FLOAT_EQ(lines[0].baseline, 16);
  EXPECT_FLOAT_EQ(lines[1].height, 10);
  EXPECT_FLOAT_EQ(lines[1].baseline, 8);
  EXPECT_FLOAT_EQ(l->get_metrics()->width, 10 + 20);
}

// "aa" is 10 wide in a box of 100, so the free 90 goes before it, behind it or is halved to 45.
// Leading and trailing follow the reading direction: in a right-to-left paragraph leading is the
// right edge.
TEST_F(FakeFontLayout, AlignmentPlacesTheLineInTheBox) {
  struct Case {
    TextAlignment alignment;
    ReadingDirection direction;
    float x;
  };
  const Case cases[] = {
      {TextAlignment::leading, ReadingDirection::left_to_right, 0},
      {TextAlignment::trailing, ReadingDirection::left_to_right, 90},
      {TextAlignment::center, ReadingDirection::left_to_right, 45},
      {TextAlignment::leading, ReadingDirection::right_to_left, 90},
      {TextAlignment::trailing, ReadingDirection::right_to_left, 0},
  };
  for (const auto& c : cases) {
    // Folds both enum values into one number so that a failure tells which row it came from.
    SCOPED_TRACE(static_cast<int>(c.alignment) * 10 + static_cast<int>(c.direction));
    auto f = format();
    ASSERT_TRUE(f->set_text_alignment(c.alignment));
    ASSERT_TRUE(f->set_reading_direction(c.direction));
    auto l = *factory->create_text_layout(u"aa", *f, 100, 1e9f);
    EXPECT_FLOAT_EQ(l->get_metrics()->left, c.x);
    // Takes the smaller of the text's two outer caret edges, which is its left edge whichever way
    // the run is laid out.
    auto range_start = std::min(l->hit_test_text_position(0, false)->x, l->hit_test_text_position(1, true)->x);
    EXPECT_FLOAT_EQ(range_start, c.x);
  }
}

// The visible part "aa b cc" is 35 wide in a box of 40. The 5 left over are split over two spaces,
// making each 7.5: 'b' stands at 10 + 7.5 and "cc" at 17.5 + 5 + 7.5. The space after "cc" hangs
// and takes no share.
TEST_F(FakeFontLayout, JustifiedLinesStretchTheirInnerSpacesButNotTheLastLine) {
  auto f = format();
  ASSERT_TRUE(f->set_text_alignment(TextAlignment::justified));
  // "aa b cc " then "d": the first line's two inner spaces share 40 - 35.
  auto l = *factory->create_text_layout(u"aa b cc d", *f, 40, 1e9f);
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(l->hit_test_text_position(3, false)->x, 17.5f);   // 'b' after one stretched space
  EXPECT_FLOAT_EQ(l->hit_test_text_position(5, false)->x, 30.0f);   // "cc" after two
  EXPECT_FLOAT_EQ(l->hit_test_text_position(8, false)->x, 0.0f);    // "d": the last line is not stretched
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_FALSE(r.runs.empty());
  // Index 2 is the first space, as the fake font gives one glyph per character here. The stretch
  // must reach the drawn advances too, or the glyphs would not stand where the hit tests say.
  EXPECT_FLOAT_EQ(r.runs[0].advances[2], 7.5f);
  // The stretched line fills the box, so the layout's width is the full 40 and not the natural 35.
  EXPECT_FLOAT_EQ(l->get_metrics()->width, 40);
}

// The lines are "abc " and "def", so position 4 starts the second line. The leading edge of a
// character is its left side in this text, and its trailing edge is where the next one begins.
TEST_F(FakeFontLayout, HitTestsAnswerCaretEdgesAndLines) {
  auto l = layout(u"abc def", 20);
  auto at = [&](uint32_t p, bool trailing) { return *l->hit_test_text_position(p, trailing); };
  EXPECT_FLOAT_EQ(at(1, false).x, 5);
  EXPECT_FLOAT_EQ(at(1, true).x, 10);
  EXPECT_EQ(at(1, true).metrics.text_position, 1u);
  EXPECT_EQ(at(1, true).metrics.length, 1u);
  // "def" is on the second line.
  EXPECT_FLOAT_EQ(at(5, false).x, 5);
  EXPECT_FLOAT_EQ(at(5, false).y, 10);
  // The end of the text is after the last character.
  EXPECT_FLOAT_EQ(at(7, false).x, 15);
  // A position past the end of the text is not an error; it gives the same caret as the end
  // itself.
  EXPECT_FLOAT_EQ(at(99, false).x, 15);
}

// A text far longer than a shaping item (a long paragraph, a whole book in
// one element) draws every glyph once, in runs whose cluster maps stay
// within the run, and its carets stand where its characters do: past the
// 65,536th glyph of a run a 16-bit cluster map would wrap.
TEST_F(FakeFontLayout, AVeryLongTextKeepsItsGlyphsAndCaretsInPlace) {
  struct Case {
    const char* name;
    std::u16string text;
  };
  // Five characters at a time reach exactly 100,000, beyond the 65,536 values of a 16-bit index.
  // The second case has no spaces, so cutting the text only between words would not keep its runs
  // short.
  std::u16string words;
  while (words.size() < 100'000) words += u"abcd ";
  const Case cases[] = {{"words", words}, {"one word without a space", std::u16string(70'000, u'a')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without wrapping and without hard breaks there is one line, which is what makes a caret's x
    // simply five times its position.
    auto l = layout(c.text, 1e9f, WordWrapping::no_wrap);
    RecordingRenderer r;
    ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
    size_t glyphs = 0;
    for (const auto& run : r.runs) {
      glyphs += run.glyphs.size();
      for (size_t u = 0; u < run.cluster_map.size(); ++u) {
        // Each entry must index a glyph of its own run, not of the whole text. Together with the
        // check that entries do not decrease, this catches an index that wrapped round: it would
        // still be below the count, but smaller than the one before.
        ASSERT_LT(run.cluster_map[u], run.glyphs.size()) << "run at " << run.text_position << ", unit " << u;
        if (u > 0) ASSERT_GE(run.cluster_map[u], run.cluster_map[u - 1]) << "run at " << run.text_position;
      }
    }
    // One glyph per character, summed over the runs: a glyph lost or drawn twice where two runs
    // meet changes the total.
    EXPECT_EQ(glyphs, c.text.size());
    const uint32_t last = static_cast<uint32_t>(c.text.size()) - 1;
    // The positions lie on both sides of 65,536 and at both ends of the text. The expected values,
    // at most 499,995, are whole numbers that a float holds exactly.
    for (uint32_t p : {0u, 4'096u, 65'535u, 65'536u, 66'000u, last}) {
      EXPECT_FLOAT_EQ(l->hit_test_text_position(p, false)->x, 5.0f * static_cast<float>(p)) << p;
    }
  }
}

// Positions 1 to 5 are "bc " on the first line and "de" on the second, so two rectangles are
// needed. The origin is added to both: 100 + 5 and 200 for the first, 100 and 200 + 10 for the
// second. The hanging space is part of the first, which makes it 15 wide.
TEST_F(FakeFontLayout, HitTestRangeGivesOneRectanglePerLineAndRefusesAShortBuffer) {
  auto l = layout(u"abc def", 20);
  uint32_t count = 0;
  HitTestMetrics one[1] = {};
  // A marker value that no answer to this query contains, to show below that the refused call
  // wrote nothing.
  one[0].text_position = 77;
  EXPECT_EQ(l->hit_test_text_range(1, 5, 100, 200, one, &count), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(one[0].text_position, 77u);  // nothing filled
  HitTestMetrics two[2];
  ASSERT_EQ(l->hit_test_text_range(1, 5, 100, 200, two, &count), S_OK);
  EXPECT_EQ(two[0].text_position, 1u);
  EXPECT_EQ(two[0].length, 3u);
  EXPECT_FLOAT_EQ(two[0].left, 105);
  EXPECT_FLOAT_EQ(two[0].width, 15);
  EXPECT_FLOAT_EQ(two[0].top, 200);
  EXPECT_EQ(two[1].text_position, 4u);
  EXPECT_EQ(two[1].length, 2u);
  EXPECT_FLOAT_EQ(two[1].left, 100);
  EXPECT_FLOAT_EQ(two[1].top, 210);
}

// The buffer starts zeroed and the first line, "a" with its line feed, has a length of 2, so a
// length still 0 shows that the line was not filled in.
TEST_F(FakeFontLayout, LineMetricsRefuseAShortBufferWithTheCount) {
  auto l = layout(u"a\nb\nc", 1000);
  LineMetrics two[2] = {};
  uint32_t count = 0;
  EXPECT_EQ(l->get_line_metrics(two, &count), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(two[0].length, 0u);
}

// "ab " takes 0 to 15 and the Hebrew 15 to 30. A right-to-left run's x is its right edge, 30, and
// its glyphs stay in text order, so the cluster map counts upwards as in a left-to-right run. The
// first letter covers 30 down to 25: its leading edge is on the right.
TEST_F(FakeFontLayout, RightToLeftRunsKeepLogicalGlyphsWithTheirOriginAtTheRightEdge) {
  // "ab " then three Hebrew letters: the Hebrew run is level 1, placed after
  // "ab " and drawn from its right edge.
  auto l = layout(u"ab \u05D0\u05D1\u05D2", 1000);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].level, 0u);
  EXPECT_FLOAT_EQ(r.runs[0].x, 0);
  EXPECT_EQ(r.runs[1].level, 1u);
  EXPECT_FLOAT_EQ(r.runs[1].x, 30);
  EXPECT_EQ(r.runs[1].text_position, 3u);
  EXPECT_EQ(r.runs[1].glyphs, (std::vector<uint16_t>{0x05D0, 0x05D1, 0x05D2}));
  EXPECT_EQ(r.runs[1].cluster_map, (std::vector<uint16_t>{0, 1, 2}));
  // The first Hebrew letter's caret is at the run's right edge.
  EXPECT_FLOAT_EQ(l->hit_test_text_position(3, false)->x, 30);
  EXPECT_FLOAT_EQ(l->hit_test_text_position(3, true)->x, 25);
}

// Five characters are 25 wide and sit against the right edge of 100, from 75 on. "ab" is placed
// from its left edge at 75, the Hebrew from its right edge at 100. Runs are drawn in visual order,
// so "ab" comes first although it is last in the text.
TEST_F(FakeFontLayout, RightToLeftParagraphOrdersRunsFromTheRight) {
  auto f = format();
  ASSERT_TRUE(f->set_reading_direction(ReadingDirection::right_to_left));
  auto l = *factory->create_text_layout(u"\u05D0\u05D1 ab", *f, 100, 1e9f);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.runs.size(), 2u);
  // Visual order: "ab" at the left, then the Hebrew (with its space) at the right edge.
  EXPECT_EQ(r.runs[0].text_position, 3u);
  // Only the evenness is checked: left-to-right text inside a right-to-left paragraph has an even
  // level above 0.
  EXPECT_EQ(r.runs[0].level % 2, 0u);
  EXPECT_FLOAT_EQ(r.runs[0].x, 75);
  EXPECT_EQ(r.runs[1].level, 1u);
  EXPECT_FLOAT_EQ(r.runs[1].x, 100);
}

// An inline object that lays its own text out when it is measured: its
// layout is shaped while the layout holding it is being shaped.
class MeasuredText : public Box {
 public:
  // Keeps references to the factory and the format, so both must outlive the object.
  MeasuredText(Factory& factory, TextFormat& format) : Box(20, 10, 8), factory_(factory), format_(format) {}
  // Makes a new inner layout each time it is measured and keeps the latest one, so that the test
  // can draw it once the outer layout is done. The reported size is the fixed one and does not
  // depend on the inner text.
  HResult get_metrics(InlineObjectMetrics* out) override {
    inner = *factory_.create_text_layout(u"xyz", format_, 1000, 1e9f);
    return Box::get_metrics(out);
  }
  Ref<TextLayout> inner;

 private:
  Factory& factory_;
  TextFormat& format_;
};

// Glyphs of a text laid out alone serve as the reference; the same text must then give the same
// glyphs after other layouts, around a nested one and on several threads at once.
TEST_F(FakeFontLayout, LayoutsShapedInTurnNestedOrOnOtherThreadsGetTheirOwnGlyphs) {
  auto glyphs_of = [](TextLayout& l) {
    RecordingRenderer r;
    EXPECT_TRUE(l.draw(nullptr, r, 0, 0));
    std::vector<uint16_t> out;
    for (const auto& run : r.runs) out.insert(out.end(), run.glyphs.begin(), run.glyphs.end());
    return out;
  };
  const std::vector<uint16_t> alone = glyphs_of(*layout(u"abc def", 1000));
  const std::vector<uint16_t> xyz = glyphs_of(*layout(u"xyz", 1000));
  ASSERT_EQ(alone.size(), 7u);
  // Checks the reference itself: as the sequence differs from its reverse, glyphs returned in the
  // wrong order cannot pass the comparisons below.
  ASSERT_NE(alone, std::vector<uint16_t>(alone.rbegin(), alone.rend()));

  // After a long text (whose buffer is not kept) and after a shorter one.
  EXPECT_EQ(glyphs_of(*layout(std::u16string(6000, u'q'), 1e9f, WordWrapping::no_wrap)).size(), 6000u);
  EXPECT_EQ(glyphs_of(*layout(u"abc def", 1000)), alone);
  // The shorter text comes between two layouts of the longer one, so leftovers from either would
  // show as a wrong count here or as wrong glyphs on the next line.
  EXPECT_EQ(glyphs_of(*layout(u"ab", 1000)).size(), 2u);
  EXPECT_EQ(glyphs_of(*layout(u"abc def", 1000)), alone);

  // An object's own layout shaped between the runs around it.
  auto f = format();
  auto object = make_ref<MeasuredText>(*factory, *f);
  auto outer = layout(u"abc\uFFFCdef", 1000);
  ASSERT_TRUE(outer->set_inline_object(object.get(), {3, 1}));
  // "abc", the object and "def" should give the glyphs of "abc def" less the one at index 3, since
  // the object contributes no glyph of its own.
  std::vector<uint16_t> around = alone;
  around.erase(around.begin() + 3);  // the space's place holds the object
  EXPECT_EQ(glyphs_of(*outer), around);
  // Set only if the object was measured while the outer layout was shaped; without that there is
  // no inner layout to draw.
  ASSERT_TRUE(object->inner);
  EXPECT_EQ(glyphs_of(*object->inner), xyz);

  // Threads shaping at once, each with its buffer.
  std::vector<std::vector<uint16_t>> got(4);
  std::vector<std::thread> threads;
  // `got` has its full size before the first thread starts and each thread writes only its own
  // element, so no lock is needed. `t` is captured by value because the loop goes on changing it.
  // Each thread builds its own layouts, as a layout belongs to one thread.
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) got[t] = glyphs_of(*layout(t % 2 == 0 ? u"abc def" : u"xyz", 1000));
    });
  }
  // The results may be read only after the joins.
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], t % 2 == 0 ? alone : xyz) << t;
}

// The letters reach 8 above the baseline and 2 below, the box 25 and 5, so the box sets both. It
// stands from 5 to 25 between the letters. Objects are drawn by their top: baseline 25 less the
// box's own 25 gives 0.
TEST_F(FakeFontLayout, InlineObjectsTakeRoomAndLineHeightAndAreDrawnAtTheirTop) {
  auto box = make_ref<Box>(20, 30, 25);
  auto l = layout(u"a\uFFFCb", 1000);
  ASSERT_TRUE(l->set_inline_object(box.get(), {1, 1}));
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].baseline, 25);
  EXPECT_FLOAT_EQ(lines[0].height, 30);  // 25 above, max(2, 5) below
  EXPECT_FLOAT_EQ(l->get_metrics()->width, 30);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0].object, box.get());
  EXPECT_FLOAT_EQ(r.objects[0].x, 5);
  EXPECT_FLOAT_EQ(r.objects[0].y, 0);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_FLOAT_EQ(r.runs[1].x, 25);
  // The hit test marks the place as an object, not as text.
  EXPECT_FALSE(l->hit_test_text_position(1, false)->metrics.is_text);
}

// Letters and object together are 30 wide in a width of 16. The free object may be parted from
// "aa", as 10 + 10 is already too much; the glued one leaves no break opportunity at all, so its
// line overflows.
TEST_F(FakeFontLayout, InlineObjectBreakConditionsAreHonoured) {
  // Without conditions the object breaks like U+FFFC (either side); with
  // "may not break" on both sides it stays with the letters around it.
  auto free_box = make_ref<Box>(10, 5, 5);
  auto glued = make_ref<Box>(10, 5, 5, BreakCondition::may_not_break, BreakCondition::may_not_break);
  auto free_layout = layout(u"aa\uFFFCbb", 16);
  ASSERT_TRUE(free_layout->set_inline_object(free_box.get(), {2, 1}));
  EXPECT_GT(line_metrics(*free_layout).size(), 1u);
  auto glued_layout = layout(u"aa\uFFFCbb", 16);
  ASSERT_TRUE(glued_layout->set_inline_object(glued.get(), {2, 1}));
  EXPECT_EQ(line_metrics(*glued_layout).size(), 1u);
}

// Each of the three clusters grows by 2, the last one included: 3 * 7 is 21, and 'b' starts at 7.
TEST_F(FakeFontLayout, CharacterSpacingAddsAfterEachCluster) {
  auto l = layout(u"abc", 1000);
  ASSERT_TRUE(l->set_character_spacing(0, 2, 0, {0, 3}));
  EXPECT_FLOAT_EQ(l->get_metrics()->width, 21);
  EXPECT_FLOAT_EQ(l->hit_test_text_position(1, false)->x, 7);
}

// Width 12 puts "ab " and "cd" on separate lines, one decoration on each. The underline's range
// covers the space, yet the space hangs at the line's end and is not underlined. The
// strikethrough's y is 10 for the first line plus the ascent of 8.
TEST_F(FakeFontLayout, DecorationsSpanTheRunWithoutHangingSpace) {
  auto l = layout(u"ab cd", 1000);
  ASSERT_TRUE(l->set_underline(true, {0, 3}));
  ASSERT_TRUE(l->set_strikethrough(true, {3, 2}));
  ASSERT_TRUE(l->set_max_width(12));
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].kind, 'u');
  EXPECT_FLOAT_EQ(r.lines[0].width, 10);   // "ab", the hanging space left out
  EXPECT_FLOAT_EQ(r.lines[0].offset, 1);   // 0.1 em below the baseline
  EXPECT_EQ(r.lines[1].kind, 's');
  EXPECT_FLOAT_EQ(r.lines[1].y, 18);       // second line's baseline
  EXPECT_FLOAT_EQ(r.lines[1].offset, -3);  // 0.3 em above
}

// Eight letters need 40 and the width is 22. The sign, one ellipsis character, takes 5 and leaves
// 17, enough for three letters; the sign follows them at 15, for 20 in all.
TEST_F(FakeFontLayout, TrimmingCutsAnOverflowingLineSoTheSignFits) {
  auto f = format();
  ASSERT_TRUE(f->set_word_wrapping(WordWrapping::no_wrap));
  auto sign = *factory->create_ellipsis_trimming_sign(*f);
  ASSERT_TRUE(f->set_trimming({TrimmingGranularity::character, 0, 0}, sign.get()));
  auto l = *factory->create_text_layout(u"aaaaaaaa", *f, 22, 1e9f);
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].is_trimmed);
  EXPECT_FLOAT_EQ(l->get_metrics()->width, 20);  // three letters and the sign
  RecordingRenderer r;
  // Lets the sign draw itself into this renderer; its ellipsis is then the second run, at the
  // sign's top of 0 plus the ascent of 8.
  r.draw_objects = true;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].glyphs.size(), 3u);
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0].object, sign.get());
  EXPECT_FLOAT_EQ(r.objects[0].x, 15);
  EXPECT_EQ(r.runs[1].glyphs, (std::vector<uint16_t>{0x2026}));
  EXPECT_FLOAT_EQ(r.runs[1].x, 15);
  EXPECT_FLOAT_EQ(r.runs[1].y, 8);
}

// "a b" is 15 wide, so a width of 12 leaves one letter on each line, and a height of 20 holds two
// lines of 10. The line metrics still list three lines; only drawing leaves out the third. The
// sign follows "b" at 5, on the top of the second line.
TEST_F(FakeFontLayout, TrimmingMarksTheLastLineInsideTheHeightAndHidesTheRest) {
  auto f = format();
  auto sign = *factory->create_ellipsis_trimming_sign(*f);
  ASSERT_TRUE(f->set_trimming({TrimmingGranularity::character, 0, 0}, sign.get()));
  ASSERT_TRUE(f->set_line_spacing(LineSpacingMethod::uniform, 10, 8));
  // Wrapped lines "a ", "b ", "c" in a box two lines high.
  auto l = *factory->create_text_layout(u"a b c", *f, 12, 20);
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].is_trimmed);
  EXPECT_TRUE(lines[1].is_trimmed);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  ASSERT_EQ(r.runs.size(), 2u);  // "a " and "b "; "c" is below the box
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_FLOAT_EQ(r.objects[0].x, 5);
  EXPECT_FLOAT_EQ(r.objects[0].y, 10);
}

// "c" is cut off by the height as above, but the line before it ends with its own line feed and
// shows its text whole. No line continues past the box, so no sign is drawn.
TEST_F(FakeFontLayout, LinesCutBelowAHardBreakAreNotTrimmed) {
  auto f = format();
  auto sign = *factory->create_ellipsis_trimming_sign(*f);
  ASSERT_TRUE(f->set_trimming({TrimmingGranularity::character, 0, 0}, sign.get()));
  ASSERT_TRUE(f->set_line_spacing(LineSpacingMethod::uniform, 10, 8));
  auto l = *factory->create_text_layout(u"a\nb\nc", *f, 100, 20);
  auto lines = line_metrics(*l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[1].is_trimmed);
  RecordingRenderer r;
  ASSERT_TRUE(l->draw(nullptr, r, 0, 0));
  EXPECT_TRUE(r.objects.empty());
}

// The format is made before any fault is set, so that a fault meets the call under test.
TEST_F(FakeFontLayout, CreationFailsWithTheInjectedCodeAndOnBadArguments) {
  auto f = format();
  os::testing::fail_next(kFaultCreateTextLayout, 1, static_cast<uint32_t>(E_OUTOFMEMORY.value));
  auto failed = factory->create_text_layout(u"a", *f, 10, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().hr, E_OUTOFMEMORY);
  // The fault was set for one call, so the same call now succeeds.
  EXPECT_TRUE(factory->create_text_layout(u"a", *f, 10, 10));
  EXPECT_EQ(factory->create_text_layout(u"a", *f, -1, 10).error().hr, E_INVALIDARG);
  os::testing::fail_next(kFaultCreateTextFormat, 1, static_cast<uint32_t>(E_FAIL.value));
  EXPECT_EQ(factory->create_text_format(u"x", nullptr, FontWeight::normal, FontStyle::normal, FontStretch::normal, 10,
                                        u"")
                .error()
                .hr,
            E_FAIL);
  // Differs from the call above only in the size, 0 instead of 10. The injected failure has been
  // used up there, so this error comes from the arguments.
  EXPECT_EQ(factory->create_text_format(u"x", nullptr, FontWeight::normal, FontStyle::normal, FontStretch::normal, 0,
                                        u"")
                .error()
                .hr,
            E_INVALIDARG);
}

}  // namespace
}  // namespace os::text
