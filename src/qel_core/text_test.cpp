/*
 * Pins down the text helpers on small blocks whose offsets can be counted by hand. Positions are
 * in UTF-16 units while the strings are UTF-8, so the cases mix characters whose byte and unit
 * lengths differ. The later cases cover escaping, line endings, the comparisons that tell layout
 * changes from paint changes, and the character classes.
 */
#include "qel_core/text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::text {
namespace {

// "ab" + U+1F600 (2 units) + "c": UTF-16 offsets a0 b1 😀2-3 c4.
const std::string kEmoji = "ab\xF0\x9F\x98\x80" "c";
const std::string kObj = "\xEF\xBF\xBC";  // U+FFFC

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
  EXPECT_EQ(utf16_len("plain ascii text that is longer than one word"), 45u);
  EXPECT_EQ(utf16_len("h\xC3\xA9llo"), 5u);  // é: two bytes, one unit
  EXPECT_EQ(utf16_to_byte(kEmoji, 0, 0, 3), (std::pair<size_t, uint32_t>{2, 2}));  // inside the pair: stops before
  EXPECT_EQ(utf16_to_byte(kEmoji, 0, 0, 4), (std::pair<size_t, uint32_t>{6, 4}));
  // The walk resumes at byte 2, unit 2, and a target past the end stops at the end: 4 + 1 bytes
  // and 2 + 1 units further on.
  EXPECT_EQ(utf16_to_byte(kEmoji, 2, 2, 100), (std::pair<size_t, uint32_t>{7, 5}));
}

TEST(Utf16DeathTest, AWalkFromInsideACharacterStops) {
  // Byte 3 lies within the emoji's four bytes, which begin at byte 2.
  EXPECT_DEATH(utf16_to_byte(kEmoji, 3, 2, 5), "a text position on a character boundary");
}

TEST(CopiedText, AttachmentsStandForTheirObjects) {
  TextBlock block;
  block.text = "see " + kObj + " and " + kObj + "!";  // objects at 4 and 10
  block.runs = {run(0, 12)};
  block.attachments = {attachment("[image]", 4)};
  // The second object has no attachment, so it adds nothing to the copied text.
  EXPECT_EQ(range_text(block, 0, 12), "see [image] and !");
  EXPECT_EQ(range_text(block, 5, 100), " and !");
  block.attachments.clear();
  EXPECT_EQ(range_text(block, 0, 12), "see  and !");
}

TEST(CopiedText, ExcludedRunsAreLeftOut) {
  TextBlock block;
  block.text = "one[two]three";
  block.runs = {run(0, 3), run(3, 8, true), run(8, 13)};
  EXPECT_EQ(range_text(block, 0, 13), "onethree");
  // The range takes "e" from the first run, skips units 3 to 8 and takes "th" from the last.
  EXPECT_EQ(range_text(block, 2, 10), "eth");
  EXPECT_EQ(plain_text(block), "onethree");
  EXPECT_EQ(visible_offset(block, 2), 2u);
  EXPECT_EQ(visible_offset(block, 10), 5u);  // smaller by the run's 5 units
  // An offset past the end counts as the end: 13 units less the 5 excluded.
  EXPECT_EQ(visible_offset(block, 100), 8u);
}

TEST(CopiedText, PlainTextIsNoneWhenNothingIsRemoved) {
  TextBlock block;
  block.text = "a" + kObj + "b";
  block.runs = {run(0, 3)};
  block.boxes = {{1, 10, 10}};
  // The object's box has a size, so it stays, and no run is excluded; the empty optional tells the
  // caller to use the block's own text.
  EXPECT_EQ(plain_text(block), std::nullopt);
}

TEST(CopiedText, PlainTextDropsObjectsThatTakeNoRoom) {
  TextBlock block;
  block.text = "1" + kObj + "2" + kObj + "3" + kObj + "4";
  block.runs = {run(0, 7)};
  block.boxes = {{1, 10, 10}, {3, 10, 0}, {5, 10, 10}};
  // Only the object at 3 goes, because one of its box's two sizes is 0.
  EXPECT_EQ(plain_text(block), "1" + kObj + "2" + "3" + kObj + "4");
}

TEST(CopiedText, VisibleOffsetsCountAttachmentsAndSkipBareObjects) {
  TextBlock bare;
  bare.text = "ab" + kObj + "cd";
  bare.runs = {run(0, 5)};
  EXPECT_EQ(visible_offset(bare, 4), 3u);  // the object counts 0
  EXPECT_EQ(visible_offset(bare, 99), 4u);
  TextBlock ascii;
  ascii.text = "hello";
  EXPECT_EQ(visible_offset(ascii, 3), 3u);
  EXPECT_EQ(visible_offset(ascii, 30), 5u);
  TextBlock with;
  with.text = "ab" + kObj + "cd";
  with.runs = {run(0, 5)};
  with.attachments = {attachment("\xF0\x9F\x98\x80xy", 2)};  // 4 units
  // Two letters and the attachment's 4 units; the object's own unit is not added on top.
  EXPECT_EQ(visible_offset(with, 3), 6u);
  EXPECT_EQ(visible_offset(with, 5), 8u);
}

TEST(Html, EscapesFourCharacters) {
  std::string out = "<p>";
  // The text is appended to what `out` already holds, which is left unescaped, and the apostrophe
  // passes through.
  escape_html(out, "Tom & \"Jerry\" <b>'s</b>");
  EXPECT_EQ(out, "<p>Tom &amp; &quot;Jerry&quot; &lt;b&gt;'s&lt;/b&gt;");
}

TEST(LineEndings, Normalise) {
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n", true), "a\nb\nc\n");
  // With false each line ending becomes a space, a "\r\n" pair counting once, and those at the end
  // of the text vanish.
  EXPECT_EQ(normalize_line_endings("first\r\nsecond\r\n\r\n", false), "first second");
  // A lone "\r" followed by "\r\n" makes two endings, hence two spaces.
  EXPECT_EQ(normalize_line_endings("x\r\r\ny", false), "x  y");
}

TEST(BlockComparison, PaintFieldsDoNotCountForLayout) {
  TextBlock a;
  a.text = "styled";
  a.runs = {run(0, 3), run(3, 6)};
  TextBlock b = a;
  b.runs[1].style.color = 0xFF0000FF;
  EXPECT_TRUE(layout_inputs_equal(a, b));
  // A colour change leaves the layout usable but must still show up here, or the new colour would
  // go unnoticed.
  EXPECT_FALSE(run_styles_equal(a.runs, b.runs));
  b = a;
  b.runs[1].style.weight = 700;
  EXPECT_FALSE(layout_inputs_equal(a, b));
}

TEST(BlockComparison, TheBaseStyleComesFromTheFirstRunOrTheDefaults) {
  TextBlock a, b;
  a.text = b.text = "x";
  b.base_style = TextStyle{};  // equals the defaults
  EXPECT_TRUE(layout_inputs_equal(a, b));
  b.base_style->size = 15.0f;
  EXPECT_FALSE(layout_inputs_equal(a, b));
  TextBlock nan = a;
  nan.boxes = {{0, std::nanf(""), 1}};
  // Even a block compared with itself differs then, so equality can't be taken for granted from
  // identity.
  EXPECT_FALSE(layout_inputs_equal(nan, nan));  // a NaN never equals
}

TEST(BlockComparison, RunStylesCompareOverlappingStretches) {
  std::vector<TextRun> one = {run(0, 10)};
  std::vector<TextRun> split = {run(0, 4), run(4, 10)};
  // Where the runs are cut does not matter, only the style that each stretch ends up with.
  EXPECT_TRUE(run_styles_equal(one, split));
  split[1].style.decoration_color = 0x00FF00FF;
  EXPECT_FALSE(run_styles_equal(one, split));
  EXPECT_FALSE(run_styles_equal(one, {run(0, 4)}));  // one list ends first
}

TEST(CharClasses, ForWordSelection) {
  EXPECT_EQ(char_class(U'a'), CharClass::Word);
  EXPECT_EQ(char_class(U'7'), CharClass::Word);
  EXPECT_EQ(char_class(U'_'), CharClass::Word);
  EXPECT_EQ(char_class(0xE9), CharClass::Word);    // é
  EXPECT_EQ(char_class(0x0663), CharClass::Word);  // Arabic-Indic three
  EXPECT_EQ(char_class(U' '), CharClass::Space);
  EXPECT_EQ(char_class(0x3000), CharClass::Space);
  // A line break is not Space, unlike the blank and the ideographic space above.
  EXPECT_EQ(char_class(U'\n'), CharClass::Other);
  EXPECT_EQ(char_class(U','), CharClass::Other);
  EXPECT_EQ(char_class(0x4E2D), CharClass::Other);  // 中
  EXPECT_EQ(char_class(0x3042), CharClass::Other);  // あ
}

}  // namespace
}  // namespace qel_core::text
