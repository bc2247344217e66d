/*
 * Checks the text helpers on short hand-built texts whose UTF-8 bytes are spelled as escapes, so
 * that the expected offsets can be counted by hand. The copying tests set runs, attachments and
 * inline objects directly, while the splitting tests let split_runs build the runs and then reduce
 * them to their ranges and slant. The key tests begin with the same two-run text, apply one small
 * change per case and check the hash together with layout_inputs_equal, which have to agree on
 * what counts as layout. Death tests cover positions and run ends that fall inside a character.
 */
#include "qel_core/text/text_runs.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstring>

namespace qel_core::text {
namespace {

// "ab" + U+1F600 (2 units) + "c": UTF-16 offsets a0 b1 😀2-3 c4.
const std::string kEmoji = "ab\xF0\x9F\x98\x80" "c";
// Three UTF-8 bytes but one UTF-16 unit, so each object puts the byte offsets after it two further
// ahead of the UTF-16 offsets.
const std::string kObj = "\xEF\xBF\xBC";  // U+FFFC

// The style stays at its defaults, so two runs made here count as equally styled until a test
// edits one. The range is not checked against any text, which lets tests pass runs that overshoot
// the text or cut a pair.
TextRun run(uint32_t start, uint32_t end, bool excluded = false) {
  TextRun r;
  r.start = start;
  r.end = end;
  r.excluded = excluded ? 1 : 0;
  return r;
}

TextAttachment attachment(std::string text, uint32_t position) {
  return {std::make_shared<const std::string>(std::move(text)), position};
}

TEST(Utf16, LengthsAndWalks) {
  EXPECT_EQ(utf16_len(""), 0u);
  EXPECT_EQ(utf16_len("\xF0\x9F\x98\x80"), 2u);
  // With 8-byte words, 45 is five words and 5 bytes over, so a miscount in the tail would show as
  // well as one in the word steps.
  EXPECT_EQ(utf16_len("plain ascii text that is longer than one word"), 45u);
  EXPECT_EQ(utf16_len("h\xC3\xA9llo"), 5u);  // é: two bytes, one unit
  EXPECT_EQ(utf16_to_byte(kEmoji, 0, 0, 3), (std::pair<size_t, uint32_t>{2, 2}));  // inside the pair: stops before
  EXPECT_EQ(utf16_to_byte(kEmoji, 0, 0, 4), (std::pair<size_t, uint32_t>{6, 4}));
  // The walk resumes at a known boundary: the emoji takes it to (6, 4), the c to (7, 5), and the
  // end of the text stops it short of 100.
  EXPECT_EQ(utf16_to_byte(kEmoji, 2, 2, 100), (std::pair<size_t, uint32_t>{7, 5}));
}

TEST(Utf16DeathTest, AWalkFromInsideACharacterStops) {
  // The emoji fills bytes 2 to 5, so byte 3 is a continuation byte and no character can be decoded
  // from it.
  EXPECT_DEATH(utf16_to_byte(kEmoji, 3, 2, 5), "a text position on a character boundary");
}

TEST(CopiedText, RequestedEndsInsideAPairStopBeforeIt) {
  StyledText block;
  block.text = kEmoji;
  // Without runs the text copies as it stands; the same request is then repeated with a run
  // covering the text and has to give the same answer.
  EXPECT_EQ(range_text(block, 0, 3), "ab");
  block.runs = {run(0, 5)};
  EXPECT_EQ(range_text(block, 0, 3), "ab");
  // Both ends lie around the first half of the pair, so nothing is copied rather than a lone
  // surrogate.
  EXPECT_EQ(range_text(block, 2, 3), "");
  // Runs past the text end the walk with the text.
  block.runs = {run(0, 5), run(5, 9)};
  EXPECT_EQ(range_text(block, 0, 9), kEmoji);
}

// A requested end inside a pair is rounded down, but a run end is stored data and has to be a
// boundary. The three functions that walk the runs share this rule. Excluding the second run makes
// the copied text differ from the stored one.
TEST(CopiedTextDeathTest, ARunEndInsideAPairStopsTheWalk) {
  StyledText block;
  block.text = kEmoji;
  // The first run ends between the pair's halves.
  block.runs = {run(0, 3), run(3, 5, true)};
  EXPECT_DEATH(range_text(block, 0, 5), "a text run ends on a character boundary");
  EXPECT_DEATH(plain_text(block), "a text run ends on a character boundary");
  EXPECT_DEATH(visible_offset(block, 5), "a text run ends on a character boundary");
}

TEST(CopiedText, AttachmentsStandForTheirObjects) {
  StyledText block;
  block.text = "see " + kObj + " and " + kObj + "!";  // objects at 4 and 10
  block.runs = {run(0, 12)};
  block.attachments = {attachment("[image]", 4)};
  // The attachment at 4 replaces the first object; the one at 10 has no attachment and copies as
  // nothing.
  EXPECT_EQ(range_text(block, 0, 12), "see [image] and !");
  // Position 5 is just past the first object, so its attachment text stays out, and the end is
  // clamped from 100 to 12.
  EXPECT_EQ(range_text(block, 5, 100), " and !");
  block.attachments.clear();
  EXPECT_EQ(range_text(block, 0, 12), "see  and !");
}

TEST(CopiedText, ExcludedRunsAreLeftOut) {
  StyledText block;
  block.text = "one[two]three";
  block.runs = {run(0, 3), run(3, 8, true), run(8, 13)};
  EXPECT_EQ(range_text(block, 0, 13), "onethree");
  // The range takes e at 2, skips the excluded units 3 to 7 and takes t and h at 8 and 9.
  EXPECT_EQ(range_text(block, 2, 10), "eth");
  EXPECT_EQ(plain_text(block), "onethree");
  EXPECT_EQ(visible_offset(block, 2), 2u);
  EXPECT_EQ(visible_offset(block, 10), 5u);  // smaller by the run's 5 units
  // 100 is clamped to the text's 13 units before the 5 excluded ones are taken off, which gives 8.
  EXPECT_EQ(visible_offset(block, 100), 8u);
}

// The object's box takes room, so its U+FFFC stays and the copied text would equal the stored one.
// The empty optional says so without handing back a second copy.
TEST(CopiedText, PlainTextIsNoneWhenNothingIsRemoved) {
  StyledText block;
  block.text = "a" + kObj + "b";
  block.runs = {run(0, 3)};
  block.inline_objects = {{1, 10, 10}};
  EXPECT_EQ(plain_text(block), std::nullopt);
}

TEST(CopiedText, PlainTextDropsObjectsThatTakeNoRoom) {
  StyledText block;
  block.text = "1" + kObj + "2" + kObj + "3" + kObj + "4";
  block.runs = {run(0, 7)};
  // Only the box at 3 has no height. It lies between two that stay, so boxes have to be matched to
  // their U+FFFC by position.
  block.inline_objects = {{1, 10, 10}, {3, 10, 0}, {5, 10, 10}};
  EXPECT_EQ(plain_text(block), "1" + kObj + "2" + "3" + kObj + "4");
}

TEST(CopiedText, VisibleOffsetsCountAttachmentsAndSkipBareObjects) {
  StyledText bare;
  bare.text = "ab" + kObj + "cd";
  bare.runs = {run(0, 5)};
  EXPECT_EQ(visible_offset(bare, 4), 3u);  // the object counts 0
  EXPECT_EQ(visible_offset(bare, 99), 4u);
  StyledText ascii;
  ascii.text = "hello";
  EXPECT_EQ(visible_offset(ascii, 3), 3u);
  EXPECT_EQ(visible_offset(ascii, 30), 5u);
  StyledText with;
  with.text = "ab" + kObj + "cd";
  with.runs = {run(0, 5)};
  with.attachments = {attachment("\xF0\x9F\x98\x80xy", 2)};  // 4 units
  // Two units stand before the object and its attachment counts four, two for the emoji and one
  // each for x and y, so offset 3 becomes 6; c and d then make 8.
  EXPECT_EQ(visible_offset(with, 3), 6u);
  EXPECT_EQ(visible_offset(with, 5), 8u);
}

// ICU's property is the reference. The loop covers all 0x110000 values, surrogates included, so a
// range that is one code point too long or too short is caught.
TEST(WhiteSpace, AgreesWithTheUnicodePropertyForEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool expected = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
    // Asserting ends the loop at the first mismatch; a wrong range would otherwise report a
    // failure for every code point in it.
    ASSERT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(WhiteSpace, ASeparatorFollowsOnlyTextThatEndsInAnotherCharacter) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The last characters are one to four bytes long, so the answer has to come from the decoded
  // character: U+00E9 and U+00A0 both end in a continuation byte, yet only the second is a space.
  const Case cases[] = {
      {"", ""},
      {"Hello", "Hello "},
      {"Hello ", "Hello "},
      {"tab\t", "tab\t"},
      {"caf\xC3\xA9", "caf\xC3\xA9 "},                      // é: two bytes, not a space
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},                     // U+00A0
      {"ideographic\xE3\x80\x80", "ideographic\xE3\x80\x80"},  // U+3000
      {"thin\xE2\x80\x89", "thin\xE2\x80\x89"},            // U+2009
      {"zero width\xE2\x80\x8B", "zero width\xE2\x80\x8B "},  // U+200B is not White_Space
      {"emoji\xF0\x9F\x98\x80", "emoji\xF0\x9F\x98\x80 "},  // four bytes
  };
  for (const Case& c : cases) {
    std::string out = c.before;
    push_separator(out);
    EXPECT_EQ(out, c.after) << c.before;
  }
}

TEST(WhiteSpace, TrimmingCutsEveryTrailingWhiteSpaceCharacterOnly) {
  std::string text = "a \xC2\xA0" "b\t \xE2\x80\xA8\xE3\x80\x80";
  trim_end_whitespace(text);
  // The cut removes U+3000, U+2028, the blank and the tab, then stops at b. The blank and U+00A0
  // before b are white space too but not at the end, so they stay.
  EXPECT_EQ(text, "a \xC2\xA0" "b");
  std::string blank = " \n\xC2\x85";
  trim_end_whitespace(blank);
  EXPECT_EQ(blank, "");
  // The emoji's last byte is 0x80, the same as that of U+3000, so a trim that looked at single
  // bytes could damage it.
  std::string word = "\xF0\x9F\x98\x80";
  trim_end_whitespace(word);
  EXPECT_EQ(word, "\xF0\x9F\x98\x80");
}

TEST(Html, EscapesFourCharacters) {
  std::string out = "<p>";
  escape_html(out, "Tom & \"Jerry\" <b>'s</b>");
  // The `<p>` already in the output is left alone since only the appended text is escaped, the
  // apostrophe passes through, and the & of an inserted reference is not escaped again.
  EXPECT_EQ(out, "<p>Tom &amp; &quot;Jerry&quot; &lt;b&gt;'s&lt;/b&gt;");
}

TEST(LineEndings, Normalise) {
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n", true), "a\nb\nc\n");
  // The three line breaks become line feeds first; the two at the end are dropped and the one in
  // the middle turns into a space.
  EXPECT_EQ(normalize_line_endings("first\r\nsecond\r\n\r\n", false), "first second");
  // The first CR stands alone and the second pairs with the LF, which makes two line breaks and so
  // two spaces.
  EXPECT_EQ(normalize_line_endings("x\r\r\ny", false), "x  y");
}

TEST(BlockComparison, PaintFieldsDoNotCountForLayout) {
  StyledText a;
  a.text = "styled";
  a.runs = {run(0, 3), run(3, 6)};
  StyledText b = a;
  b.runs[1].style.color = 0xFF0000FF;
  EXPECT_TRUE(layout_inputs_equal(a, b));
  // Equal layout does not mean equal looks: a caller that also cares about painting has to compare
  // the run styles as well.
  EXPECT_FALSE(run_styles_equal(a.runs, b.runs));
  b = a;
  b.runs[1].style.weight = 700;
  EXPECT_FALSE(layout_inputs_equal(a, b));
}

TEST(BlockComparison, TheBaseStyleComesFromTheFirstRunOrTheDefaults) {
  StyledText a, b;
  a.text = b.text = "x";
  b.base_style = TextRunStyle{};  // equals the defaults
  // With neither runs nor a base style the reference style falls back to the defaults, so leaving
  // it unset and spelling the defaults out lay out the same.
  EXPECT_TRUE(layout_inputs_equal(a, b));
  b.base_style->size = 15.0f;
  EXPECT_FALSE(layout_inputs_equal(a, b));
  StyledText nan = a;
  nan.inline_objects = {{0, std::nanf(""), 1}};
  // The block is compared with itself, so a shortcut for identical objects would make this fail.
  EXPECT_FALSE(layout_inputs_equal(nan, nan));  // a NaN never equals
}

TEST(BlockComparison, RunStylesCompareOverlappingStretches) {
  std::vector<TextRun> one = {run(0, 10)};
  std::vector<TextRun> split = {run(0, 4), run(4, 10)};
  // The lists have different lengths but agree on both stretches, 0 to 4 and 4 to 10; where the
  // runs are cut does not matter.
  EXPECT_TRUE(run_styles_equal(one, split));
  split[1].style.decoration_color = 0x00FF00FF;
  EXPECT_FALSE(run_styles_equal(one, split));
  EXPECT_FALSE(run_styles_equal(one, {run(0, 4)}));  // one list ends first
}


TextRunStyle italic_style() {
  TextRunStyle s;
  s.italic = 1;
  return s;
}

struct RunShape {
  uint32_t start, end;
  uint8_t italic;
  friend bool operator==(const RunShape&, const RunShape&) = default;
};

// Leaves out the other style fields and the excluded mark, so equal shapes say nothing about
// those.
std::vector<RunShape> shapes(const StyledText& t) {
  std::vector<RunShape> out;
  for (const TextRun& r : t.runs) out.push_back({r.start, r.end, r.style.italic});
  return out;
}

TEST(SplitRuns, EqualStylesMergeAndDifferentOnesSplit) {
  StyledText merged;
  split_runs(merged, "ab", TextRunStyle{});
  // Had this piece left an empty italic run behind, "cd" would find a different style before it
  // and could not merge.
  split_runs(merged, "", italic_style());  // adds nothing, not even a run
  split_runs(merged, "cd", TextRunStyle{});
  EXPECT_EQ(merged.text, "abcd");
  EXPECT_EQ(shapes(merged), (std::vector<RunShape>{{0, 4, 0}}));

  StyledText split;
  TextRunStyle bold;
  bold.weight = 700;
  split_runs(split, "ab", TextRunStyle{});
  split_runs(split, "cd", bold);
  ASSERT_EQ(split.runs.size(), 2u);
  EXPECT_EQ(split.runs[1].start, 2u);
  EXPECT_EQ(split.runs[1].style.weight, 700);

  TextRunStyle nan;
  nan.letter_spacing = std::nanf("");
  StyledText never;
  split_runs(never, "a", nan);
  split_runs(never, "b", nan);
  EXPECT_EQ(never.runs.size(), 2u);  // a NaN never equals
}

TEST(SplitRuns, OffsetsCountUtf16Units) {
  StyledText t;
  split_runs(t, "a\xF0\x9F\x98\x80" "b\xC3\xA9", TextRunStyle{});  // a, U+1F600, b, U+00E9
  // The units are 1 + 2 + 1 + 1 = 5, while the text takes 8 bytes.
  EXPECT_EQ(shapes(t), (std::vector<RunShape>{{0, 5, 0}}));
}

TEST(SplitRuns, EmojiInItalicTextStandUpright) {
  struct Case {
    const char* piece;
    std::vector<RunShape> runs;
  };
  // What decides is how a whole cluster is presented, not single code points. U+FE0F turns a text
  // symbol into an emoji and U+FE0E does the reverse, and a skin tone stays with its base. The
  // characters #, 1 and U+00A9 can be part of emoji but are text on their own, so they stay
  // italic.
  const Case cases[] = {
      {"hi \xF0\x9F\x98\x80 there", {{0, 3, 1}, {3, 5, 0}, {5, 11, 1}}},
      {"hi \xE2\x98\xBA there", {{0, 10, 1}}},                       // U+263A: text by default
      {"hi \xE2\x98\xBA\xEF\xB8\x8F there", {{0, 3, 1}, {3, 5, 0}, {5, 11, 1}}},  // with U+FE0F
      {"hi \xF0\x9F\x98\x80\xEF\xB8\x8E there", {{0, 12, 1}}},      // U+1F600 U+FE0E
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {{0, 4, 0}}},            // a whole cluster, nothing around
      {"caf\xC3\xA9 #1 \xC2\xA9", {{0, 9, 1}}},                     // no emoji at all
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", {{0, 4, 0}}},            // upright neighbours merge
      {"no. #\xEF\xB8\x8F\xE2\x83\xA3 here", {{0, 4, 1}, {4, 7, 0}, {7, 12, 1}}},  // a keycap on an ASCII base
  };
  for (const Case& c : cases) {
    StyledText t;
    split_runs(t, c.piece, italic_style());
    EXPECT_EQ(shapes(t), c.runs) << c.piece;
    EXPECT_EQ(t.text, c.piece);
  }
}

TEST(SplitRuns, TextTransforms) {
  struct Case {
    uint8_t transform;
    std::vector<std::string_view> pieces;
    std::string_view expected;
  };
  // A transform can change the length, as U+00DF becomes SS, and can depend on the surroundings,
  // as a sigma does at the end of a word. When capitalizing, an opening bracket does not use up
  // the word's first letter, an apostrophe starts no new word, and U+3000 separates words.
  const Case cases[] = {
      {1, {"stra\xC3\x9F" "e"}, "STRASSE"},
      {2, {"\xCE\x9F\xCE\xA3"}, "\xCE\xBF\xCF\x82"},  // ΟΣ: final sigma
      {2, {"\xCE\xA3\xCE\x9F"}, "\xCF\x83\xCE\xBF"},  // ΣΟ: medial sigma
      {3, {"hello world"}, "Hello World"},
      {3, {"\xC3\x9F" "a"}, "SSa"},
      {3, {"(hello don't"}, "(Hello Don't"},
      {3, {"foo", "bar"}, "FooBar"},  // each piece starts a word
      {3, {"a\xE3\x80\x80" "b"}, "A\xE3\x80\x80" "B"},
      {0, {"MiXed"}, "MiXed"},
  };
  for (const Case& c : cases) {
    StyledText t;
    TextRunStyle s;
    s.text_transform = c.transform;
    for (std::string_view p : c.pieces) split_runs(t, p, s);
    EXPECT_EQ(t.text, c.expected);
    ASSERT_EQ(t.runs.size(), 1u);
    // Run ends count the transformed text: the six units of the first case end up as seven.
    EXPECT_EQ(t.runs[0].end, utf16_len(t.text));
  }
}

TEST(SplitRuns, AnUppercasedItalicPieceStillSplitsItsEmoji) {
  StyledText t;
  TextRunStyle s = italic_style();
  s.text_transform = 1;
  split_runs(t, "a\xF0\x9F\x98\x80" "b", s);
  EXPECT_EQ(t.text, "A\xF0\x9F\x98\x80" "B");
  // The emoji is found in the uppercased text, and the ranges are offsets into that text.
  EXPECT_EQ(shapes(t), (std::vector<RunShape>{{0, 1, 1}, {1, 3, 0}, {3, 4, 1}}));
}

// This comparison is wider than its name: decoration colour, inline background and the hidden flag
// count too, although they leave the layout key alone.
TEST(LayoutParams, OptionalFieldsAndInlineBackgrounds) {
  TextRunStyle a, b;
  EXPECT_TRUE(layout_params_equal(a, b));
  // A colour of 0 is a set value and differs from no colour.
  b.decoration_color = 0;
  EXPECT_FALSE(layout_params_equal(a, b));
  a.decoration_color = 0;
  a.size = 0.0f;
  b.size = -0.0f;
  // Floats compare by value, so 0.0 equals -0.0 although their bits differ.
  EXPECT_TRUE(layout_params_equal(a, b));
  a.inline_background = InlineBackground{0xFF0000FF, 2, 7, 1, 1};
  EXPECT_FALSE(layout_params_equal(a, b));
  b.inline_background = a.inline_background;
  b.inline_background->node = 8;
  EXPECT_FALSE(layout_params_equal(a, b));
  b.hidden = 1;
  // Restoring the background leaves the hidden flag as the only difference for the last check.
  b.inline_background = a.inline_background;
  EXPECT_FALSE(layout_params_equal(a, b));
}

TEST(OffsetMarks, StaySortedWithoutZeroMarks) {
  OffsetMarks marks;
  // Clearing an offset that has no mark must not store a zero entry.
  set_offset_mark(marks, 4, 0);
  EXPECT_TRUE(marks.empty());
  set_offset_mark(marks, 5, 1);
  set_offset_mark(marks, 1, 2);
  set_offset_mark(marks, 3, 3);
  // The marks were set at 5, 1 and 3, so the order comes from the insertion and not from the
  // caller.
  EXPECT_EQ(marks, (OffsetMarks{{1, 2}, {3, 3}, {5, 1}}));
  set_offset_mark(marks, 3, 9);
  set_offset_mark(marks, 1, 0);
  EXPECT_EQ(marks, (OffsetMarks{{3, 9}, {5, 1}}));
}

// A two-run text of 12 units that the key cases vary.
StyledText keyed_text() {
  // The two weights keep the pieces apart. With equal styles they would merge into one run, and
  // the cases that edit runs[1] would reach past the end.
  StyledText t;
  split_runs(t, "hello ", TextRunStyle{});
  TextRunStyle bold;
  bold.weight = 700;
  split_runs(t, "world!", bold);
  return t;
}

TEST(TextKey, ChangesThatMoveGlyphsChangeTheKey) {
  const uint64_t base = hash_text_key(keyed_text());
  EXPECT_EQ(base, hash_text_key(keyed_text()));
  struct Case {
    const char* what;
    void (*change)(StyledText&);
  };
  // Family 0 and writing direction 0 are set values, so the key has to tell them from unset ones.
  // The bounds case moves both sides of the border from 6 to 5, which keeps the runs contiguous.
  const Case cases[] = {
      {"letter spacing", [](StyledText& t) { t.runs[1].style.letter_spacing = 1; }},
      {"weight", [](StyledText& t) { t.runs[0].style.weight = 500; }},
      {"family", [](StyledText& t) { t.runs[1].style.family = 0; }},
      {"italic", [](StyledText& t) { t.runs[1].style.italic = 1; }},
      {"variant", [](StyledText& t) { t.runs[1].style.variant = 1; }},
      {"features", [](StyledText& t) { t.runs[1].style.font_features = 2; }},
      {"size", [](StyledText& t) { t.runs[1].style.size = 15; }},
      {"line height", [](StyledText& t) { t.runs[1].style.line_height = 20; }},
      {"run bounds", [](StyledText& t) { t.runs[0].end = 5, t.runs[1].start = 5; }},
      {"text", [](StyledText& t) { t.text[0] = 'j'; }},
      {"line limit", [](StyledText& t) { t.line_limit = 2; }},
      {"alignment", [](StyledText& t) { t.text_align = 2; }},
      {"writing direction", [](StyledText& t) { t.writing_direction = 0; }},
      {"base direction", [](StyledText& t) { t.base_direction = 1; }},
      {"locale", [](StyledText& t) { t.locale = TextLocale{{'e', 'n'}, 2}; }},
      {"overflow", [](StyledText& t) { t.text_overflow = TextOverflow::Ellipsis; }},
      {"no wrap", [](StyledText& t) { t.no_wrap = 1; }},
      {"inline object", [](StyledText& t) { t.inline_objects.push_back({3, 10, 10}); }},
      {"base style", [](StyledText& t) { t.base_style = TextRunStyle{}, t.base_style->size = 20; }},
  };
  for (const Case& c : cases) {
    StyledText t = keyed_text();
    c.change(t);
    EXPECT_NE(hash_text_key(t), base) << c.what;
    EXPECT_FALSE(layout_inputs_equal(t, keyed_text())) << c.what;
  }
}

TEST(TextKey, PaintOnlyChangesKeepTheKey) {
  const uint64_t base = hash_text_key(keyed_text());
  struct Case {
    const char* what;
    void (*change)(StyledText&);
  };
  // Setting text_transform here leaves the text as it is, since split_runs applies the transform
  // when a piece is added. The last but one case copies the first run's style as the base, which
  // is what an unset base stands for, so only its letter spacing differs and the key ignores that.
  const Case cases[] = {
      {"colour", [](StyledText& t) { t.runs[1].style.color = 0xFF0000FF; }},
      {"decoration", [](StyledText& t) { t.runs[1].style.decoration_lines = {1, 1}; }},
      {"decoration colour", [](StyledText& t) { t.runs[1].style.decoration_color = 0x00FF00FF; }},
      {"thickness and offset",
       [](StyledText& t) { t.runs[0].style.decoration_thickness = 2, t.runs[0].style.underline_offset = 1; }},
      {"hidden", [](StyledText& t) { t.runs[0].style.hidden = 1; }},
      {"inline background", [](StyledText& t) { t.runs[0].style.inline_background = InlineBackground{}; }},
      {"transform and smoothing",
       [](StyledText& t) { t.runs[0].style.text_transform = 1, t.runs[0].style.smoothing = 0; }},
      {"line height factor", [](StyledText& t) { t.runs[0].style.line_height_factor = 1.5f; }},
      {"base letter spacing",
       [](StyledText& t) { t.base_style = t.runs[0].style, t.base_style->letter_spacing = 3; }},
      {"spans", [](StyledText& t) { t.spans.push_back({}); }},
  };
  for (const Case& c : cases) {
    StyledText t = keyed_text();
    c.change(t);
    EXPECT_EQ(hash_text_key(t), base) << c.what;
    EXPECT_TRUE(layout_inputs_equal(t, keyed_text())) << c.what;
  }
}

TEST(TextKey, EmptyAndRunlessTexts) {
  StyledText empty, runless, defaults;
  runless.text = "abc";
  defaults.text = "abc";
  defaults.base_style = TextRunStyle{};  // size 14, weight 400: the defaults
  EXPECT_EQ(hash_text_key(runless), hash_text_key(defaults));
  defaults.base_style->weight = 401;
  EXPECT_NE(hash_text_key(runless), hash_text_key(defaults));
  StyledText with_run = empty;
  // The text is still empty and the run covers 0 to 0, so the run itself has to enter the key.
  with_run.runs.push_back({});  // an empty run still counts
  EXPECT_NE(hash_text_key(empty), hash_text_key(with_run));
}

TEST(SpanTakesPress, OnlyThePressKindsCount) {
  struct Case {
    uint16_t flags;
    bool takes;
  };
  // Bits 2, 12 and 15 sit right beside the press bits, so a mask shifted by one fails; the last
  // case shows that another kind does not hide a press.
  const Case cases[] = {{0, false},          {1u << 0, true},  {1u << 1, true},          {1u << 13, true},
                        {1u << 14, true},    {1u << 15, false}, {(1u << 2) | (1u << 12), false},
                        {(1u << 15) | (1u << 14), true}};
  for (const Case& c : cases) {
    TextSpan span;
    // The flags are copied as bytes in native order because the identity is a byte array, with no
    // alignment promised for a 16-bit access.
    std::memcpy(span.identity, &c.flags, sizeof c.flags);
    EXPECT_EQ(span_takes_press(span), c.takes) << c.flags;
  }
}

}  // namespace
}  // namespace qel_core::text
