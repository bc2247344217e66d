#include "qel_core/frame/text_measure.h"

#include <gtest/gtest.h>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/state/text_invalidation.h"

namespace qel_core::frame {
namespace {

using testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

// Text of the fixed-advance system: 14-point characters are 7 wide, lines
// 17.5 tall.
struct TextFrames : ::testing::Test, CoreFixture {
  layout::TextContext& block(records::NodeId id) {
    return *layout::text_context(core.tree().layout_tree(), *core.tree().element(key(id)).layout);
  }
};

TEST_F(TextFrames, ATextWithAViewChildHoldsOnePlaceholderAndInsertsTheViewOnce) {
  style(1, {{"flexDirection", StyleInput::str("column")}});
  create(3, testing::kTextKind);
  create_text(5, "ab ");
  insert(3, 5);
  create(7);
  style(7, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(10)}});
  insert(3, 7);
  insert(1, 3);
  const Lines first = step();
  EXPECT_EQ(only(first, "InsertView"), (Lines{"InsertView 3 in 1", "InsertView 7 in 3"}));
  EXPECT_EQ(only(first, "CreateView 7"), (Lines{"CreateView 7 kind 0"}));
  const text::StyledText& styled = block(3).params->styled;
  EXPECT_EQ(styled.text, "ab \xEF\xBF\xBC");
  ASSERT_EQ(styled.inline_objects.size(), 1u);
  EXPECT_EQ(styled.inline_objects[0].position, 3u);
  EXPECT_EQ(block(3).params->attachment_ids, std::vector<records::NodeId>{7});
  // The attachment sits after the three characters, on the first line.
  EXPECT_EQ(only(first, "SetFrame 7"), (Lines{"SetFrame 7 21 0 10 10"}));
  // Stretched across the column; the line of 17.5 snaps to 18 pixels.
  EXPECT_EQ(only(first, "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 800 18"}));
  // A rebuild that changes nothing sends nothing and keeps the layout.
  const int builds = text_system->counts.builds;
  core.tree().invalidate_node(key(3), 0x4);
  EXPECT_TRUE(step().empty());
  EXPECT_EQ(text_system->counts.builds, builds);
}

TEST_F(TextFrames, FiveLinesInABoxOfTwoAndAHalfLinesAreLaidOutWithALimitOfTwo) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "aaaa bbbb cccc dddd eeee");
  // 4 characters (28) per line; 2.6 lines of 17.5.
  style(3, {{"width", StyleInput::num(30)}, {"height", StyleInput::num(45.5)}});
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 2 box 0 0 30 46"}));
  EXPECT_EQ(block(3).layout_params->styled.line_limit, 2u);
  // The clipped layout is kept while the box stays.
  core.tree().invalidate_node(key(3), 0x8);
  EXPECT_TRUE(step().empty());
}

TEST_F(TextFrames, AnAttachmentOnNoVisibleLineIsParkedFarOutside) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  create(3, testing::kTextKind);
  create_text(5, "aaaa\nbbbb ");
  insert(3, 5);
  create(7);
  style(7, {{"width", StyleInput::num(8)}, {"height", StyleInput::num(8)}});
  insert(3, 7);
  style(3, {{"numberOfLines", StyleInput::num(1)}});
  insert(1, 3);
  const Lines lines = step();
  EXPECT_EQ(only(lines, "SetFrame 7"), (Lines{"SetFrame 7 -100000 0 8 8"}));
}

TEST_F(TextFrames, AStyleChangeThatKeepsTheLinesSendsTheStoredLinesWithTheNewParams) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "hello");
  insert(1, 3);
  (void)step();
  const text::SharedLaidOutText before = block(3).layout;
  const int line_layouts = text_system->counts.line_layouts;
  style(3, {{"color", StyleInput::str("blue")}});
  const Lines lines = step();
  EXPECT_EQ(only(lines, "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 35 18"}));
  EXPECT_TRUE(only(lines, "SetFrame").empty());
  EXPECT_EQ(block(3).layout, before);
  EXPECT_EQ(text_system->counts.line_layouts, line_layouts);
  EXPECT_EQ(block(3).params->styled.runs.front().style.color, 0x0000FFFFu);
}

TEST_F(TextFrames, TextIsUprightUnlessItsStyleSaysItalic) {
  paragraph(3, 5, "hello");
  insert(1, 3);
  (void)step();
  // No fontStyle at all: the run is upright.
  EXPECT_EQ(block(3).params->styled.runs.front().style.italic, 0);
  style(3, {{"fontStyle", StyleInput::str("italic")}});
  (void)step();
  EXPECT_EQ(block(3).params->styled.runs.front().style.italic, 1);
  style(3, {{"fontStyle", StyleInput::str("normal")}});
  (void)step();
  EXPECT_EQ(block(3).params->styled.runs.front().style.italic, 0);
}

TEST_F(TextFrames, ChangedTextRelaysOutAndSendsNewLines) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "hi");
  insert(1, 3);
  (void)step();
  apply({messages::SetText{"hello", 5}});
  const Lines lines = step();
  EXPECT_EQ(only(lines, "SetFrame 3"), (Lines{"SetFrame 3 0 0 35 18"}));
  EXPECT_EQ(only(lines, "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 35 18"}));
}

// With vertical alignment centre, a box 100 tall holding one line of 17.5
// moves the text down by half the spare height and shrinks to the line.
TEST_F(TextFrames, VerticalAlignmentMovesTheTextDownAndShrinksTheBox) {
  struct Case {
    const char* align;
    const char* expected;
  };
  const Case cases[] = {
      {"center", "SetTextLayout 3 lines 1 box 0 41.25 800 17.5"},
      {"bottom", "SetTextLayout 3 lines 1 box 0 82.5 800 17.5"},
      {"top", "SetTextLayout 3 lines 1 box 0 0 800 100"},
  };
  for (const Case& c : cases) {
    CoreFixture fresh;
    fresh.style(1, {{"flexDirection", StyleInput::str("column")}});
    fresh.paragraph(3, 5, "abc");
    fresh.style(3, {{"height", StyleInput::num(100)}, {"textAlignVertical", StyleInput::str(c.align)}});
    fresh.insert(1, 3);
    EXPECT_EQ(only(fresh.step(), "SetTextLayout"), (Lines{c.expected})) << c.align;
  }
}

TEST_F(TextFrames, AParagraphWhoseBoxChangesWidthIsLaidOutAgain) {
  style(1, {{"flexDirection", StyleInput::str("column")}});
  paragraph(3, 5, "aaaa bbbb cccc");
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 800 18"}));
  // Narrower than the text: three lines.
  EXPECT_TRUE(events::handle_event(nullptr, core, messages::RootSize{{30, 600}}));
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 3 box 0 0 30 53"}));
}

}  // namespace
}  // namespace qel_core::frame

namespace qel_core::frame {
namespace {

// A text that shrinks to fit: 14-point characters of the fixed-advance
// system are 7 wide and lines 17.5 tall, both in proportion to the size.
struct FittedText : TextFrames {
  void set(messages::PropKind kind, messages::PropPayload value) {
    messages::PropValue v;
    v.kind = messages::to_byte(kind);
    v.payload = std::move(value);
    apply({messages::SetNativeProp{3, std::move(v)}});
  }
  float shown_size() { return block(3).layout_params->styled.runs.front().style.size; }
};

TEST_F(FittedText, ATitleTooWideForItsBoxTakesTheLargestScaleThatFitsInNineTests) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "abcde fghij");  // two lines of five in 35, 35 tall
  style(3, {{"width", StyleInput::num(35)}, {"height", StyleInput::num(18)}});
  set(messages::PropKind::AdjustsFontSizeToFit, true);
  insert(1, 3);
  const int builds = text_system->counts.builds;
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 2 box 0 0 35 18"}));
  // Two lines of 17.5 × s fit 18 (with the half point) up to s = 0.5286;
  // the search ends within a step of 0.9 / 128 below it.
  EXPECT_GE(shown_size(), 14.0f * 0.52f);
  EXPECT_LE(shown_size(), 14.0f * 0.5286f);
  EXPECT_EQ(block(3).params->styled.runs.front().style.size, 14.0f) << "the element's own params stay";
  // Nine fit tests, each one build without a line limit, then the layout
  // itself; the measuring layout of the layout stage is built once too.
  EXPECT_LE(text_system->counts.builds - builds, 11);
  // The same box and text: nothing is laid out or sent.
  const int before = text_system->counts.builds;
  core.tree().invalidate_node(key(3), 0x8);
  EXPECT_TRUE(only(step(), "SetTextLayout").empty());
  EXPECT_EQ(text_system->counts.builds, before);
  // New fonts (or a new pixel ratio) fit the same box and text again.
  state::invalidate_text_layouts(core);
  EXPECT_EQ(only(step(), "SetTextLayout").size(), 1u);
  EXPECT_LE(shown_size(), 14.0f * 0.5286f);
  // A colour change fits again and keeps the scale.
  style(3, {{"width", StyleInput::num(35)}, {"height", StyleInput::num(18)}, {"color", StyleInput::str("blue")}});
  EXPECT_EQ(only(step(), "SetTextLayout").size(), 1u);
  EXPECT_LE(shown_size(), 14.0f * 0.5286f);
  EXPECT_EQ(block(3).layout_params->styled.runs.front().style.color, 0x0000FFFFu);
}

TEST_F(FittedText, TheSmallestScaleIsATenthAndSwitchingFittingOffRestoresTheSize) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "abcdefghijabcdefghijabcdefghijabcdefghij");  // 280 wide
  style(3, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(1)}});
  set(messages::PropKind::AdjustsFontSizeToFit, true);
  set(messages::PropKind::MinimumFontScale, 0.05);
  insert(1, 3);
  (void)step();
  EXPECT_FLOAT_EQ(shown_size(), 1.4f) << "it fits nowhere: laid out at the smallest scale, 0.1";
  set(messages::PropKind::AdjustsFontSizeToFit, false);
  EXPECT_EQ(only(step(), "SetTextLayout").size(), 1u);
  EXPECT_EQ(shown_size(), 14.0f);
}

TEST_F(FittedText, TextThatFitsKeepsItsSize) {
  style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  paragraph(3, 5, "abc");
  style(3, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(20)}});
  set(messages::PropKind::AdjustsFontSizeToFit, true);
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 100 20"}));
  EXPECT_EQ(shown_size(), 14.0f);
  EXPECT_EQ(block(3).layout_params, block(3).params);
}

}  // namespace
}  // namespace qel_core::frame
