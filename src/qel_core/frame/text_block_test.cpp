#include "qel_core/frame/text_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::frame {
namespace {

using commands::testing::pv;
using commands::testing::shared;
using commands::testing::sub_pv;
using messages::PropKind;
using records::EventKind;
using style::StyleInput;
using testing::CoreFixture;
using Lines = std::vector<std::string>;

constexpr std::uint64_t bit(EventKind kind) { return std::uint64_t{1} << records::to_byte(kind); }

std::uint64_t event_word(const text::TextSpan& span) {
  std::uint64_t word = 0;
  std::memcpy(&word, span.identity, sizeof word);
  return word;
}

// Text of the fixed-advance system: 14-point characters are 7 wide, lines
// 17.5 tall.
struct Paragraphs : CoreFixture {
  Paragraphs() { style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}}); }

  layout::TextContext& block(records::NodeId id) {
    return *layout::text_context(core.tree().layout_tree(), *core.tree().element(key(id)).layout);
  }
  const text::StyledText& styled(records::NodeId id) { return block(id).params->styled; }
  void set_class(records::NodeId id, const char* classes) {
    apply({messages::SetNativeProp{id, pv(PropKind::Class, shared(classes))}});
  }
  // "Hello " then the span 7 holding "world", in text 3.
  void hello_world() {
    create(3, testing::kTextKind);
    create_text(5, "Hello ");
    insert(3, 5);
    create(7, testing::kTextKind);
    create_text(9, "world");
    insert(7, 9);
    insert(3, 7);
  }
};

struct TextBlocks : ::testing::Test, Paragraphs {};

// Which nested texts make press and hover regions, and with which events.
// Measured sizes go up to whole device pixels (the width only, never
// below the measured one) or, with terminal cells, to whole cells.
TEST(TextRoundingTest, SizesGoUpToWholeDevicePixelsOrCells) {
  struct Case {
    const char* name;
    TextRounding rounding;
    text::TextSize measured;
    text::TextSize expected;
  };
  const Case cases[] = {
      {"126 device pixels at 1.25", {1.25f}, {100.4f, 17.3f}, {100.8f, 17.3f}},
      {"a hair above a whole pixel goes to the next one", {1}, {100.0008f, 10}, {101, 10}},
      {"a whole width stays", {1}, {100, 10}, {100, 10}},
      {"nothing wide stays 0", {2}, {0, 0}, {0, 0}},
      {"terminal cells of 8 x 16", {1, 8, 16}, {17, 15}, {24, 16}},
  };
  for (const Case& c : cases) {
    const text::TextSize got = round_text_size(c.measured, c.rounding);
    EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_FLOAT_EQ(got.height, c.expected.height) << c.name;
    EXPECT_GE(got.width, c.measured.width) << c.name;
  }
}

// A paragraph selects with the pointer when its text's `selectable` setting
// is on or its style says `userSelect: "text"`; a later change reaches the
// paragraph without any other change to the text.
TEST_F(TextBlocks, AParagraphIsSelectableByItsSettingOrItsStyle) {
  struct Case {
    const char* name;
    const char* classes;  // on the text
    int setting;          // `selectable`: -1 unset
    bool selectable;
  };
  const Case cases[] = {
      {"a plain text", nullptr, -1, false},
      {"select-text", "select-text", -1, true},
      {"select-none", "select-none", -1, false},
      {"select-auto", "select-auto", -1, false},
      {"the setting on", nullptr, 1, true},
      {"the setting off", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paragraphs f;
    f.hello_world();
    if (c.classes) f.set_class(3, c.classes);
    if (c.setting >= 0) f.apply({messages::SetNativeProp{3, pv(PropKind::Selectable, c.setting == 1)}});
    f.insert(1, 3);
    (void)f.step();
    EXPECT_EQ(f.block(3).params->selectable, c.selectable);
  }
  SCOPED_TRACE("changed after the first frame");
  Paragraphs f;
  f.hello_world();
  f.insert(1, 3);
  (void)f.step();
  ASSERT_FALSE(f.block(3).params->selectable);
  f.apply({messages::SetNativeProp{3, pv(PropKind::Selectable, true)}});
  (void)f.step();
  EXPECT_TRUE(f.block(3).params->selectable);
  f.apply({messages::SetNativeProp{3, pv(PropKind::Selectable, false)}});
  f.set_class(3, "select-text");
  (void)f.step();
  EXPECT_TRUE(f.block(3).params->selectable);
  f.set_class(3, "");
  (void)f.step();
  EXPECT_FALSE(f.block(3).params->selectable);
}

TEST_F(TextBlocks, PressableAndHoverTrackingSpansMakeRegionsOverTheirText) {
  struct Case {
    const char* name;
    bool press;
    const char* classes;
    std::size_t regions;
    std::uint64_t has;
    std::uint64_t lacks;
  };
  const Case cases[] = {
      {"a press listener", true, nullptr, 1, bit(EventKind::Press), bit(EventKind::MouseEnter)},
      {"a press listener with hover classes", true, "hover:underline", 1,
       bit(EventKind::Press) | bit(EventKind::MouseEnter) | bit(EventKind::MouseLeave), bit(EventKind::PressDown)},
      {"a press listener with pressed classes", true, "active:underline", 1,
       bit(EventKind::Press) | bit(EventKind::PressDown) | bit(EventKind::PressUp), bit(EventKind::MouseEnter)},
      {"hover classes alone", false, "hover:underline", 1, bit(EventKind::MouseEnter) | bit(EventKind::MouseLeave),
       bit(EventKind::Press)},
      {"neither", false, "underline", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paragraphs f;
    f.hello_world();
    if (c.press) f.listen(7, records::to_byte(EventKind::Press));
    if (c.classes) f.set_class(7, c.classes);
    f.insert(1, 3);
    (void)f.step();
    const std::vector<text::TextSpan>& spans = f.styled(3).spans;
    ASSERT_EQ(spans.size(), c.regions);
    if (c.regions == 0) continue;
    EXPECT_EQ(spans[0].start, 6u);
    EXPECT_EQ(spans[0].end, 11u);
    EXPECT_EQ(spans[0].node, 7u);
    EXPECT_EQ(event_word(spans[0]) & c.has, c.has);
    EXPECT_EQ(event_word(spans[0]) & c.lacks, 0u);
    EXPECT_EQ(spans[0].flags, c.press ? 1 : 0);
  }
}

TEST_F(TextBlocks, ASpanInsideAPressableSpanMakesNoRegionOfItsOwn) {
  hello_world();
  listen(7, records::to_byte(EventKind::Press));
  create(11, testing::kTextKind);
  create_text(13, "!");
  insert(11, 13);
  set_class(11, "hover:underline");
  insert(7, 11);
  insert(1, 3);
  (void)step();
  const std::vector<text::TextSpan>& spans = styled(3).spans;
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].node, 7u);
  EXPECT_EQ(spans[0].end, 12u) << "the outer region covers the inner text";
  // A region marked not accessible is no accessibility element of its own.
  apply({messages::SetNativeProp{7, sub_pv(PropKind::AccessibilityGroup, 3, false)}});
  (void)step();
  ASSERT_EQ(styled(3).spans.size(), 1u);
  EXPECT_EQ(styled(3).spans[0].flags, 0);
}

// The `href` of a nested text links the text it holds; set, changed or
// cleared later, it builds the paragraph again.
TEST_F(TextBlocks, ANestedTextsLinkTargetLinksItsTextInTheParagraph) {
  constexpr std::uint8_t kHref = 19;
  auto href = [&](records::NodeId id, messages::PropValue v) { apply({messages::SetNativeProp{id, std::move(v)}}); };
  auto targets = [&] {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> out;
    for (const text::TextLink& l : styled(3).links) out.emplace_back(l.start, l.end, l.target ? *l.target : "<none>");
    return out;
  };
  using Links = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;
  hello_world();
  // "Hello world" then the span 11 holding "!" inside span 7.
  create(11, testing::kTextKind);
  create_text(13, "!");
  insert(11, 13);
  insert(7, 11);
  href(7, sub_pv(PropKind::AccessibilityGroup, kHref, shared("https://a.example/?q=\"x\"")));
  insert(1, 3);
  (void)step();
  EXPECT_EQ(targets(), (Links{{6, 12, "https://a.example/?q=\"x\""}}));
  EXPECT_FALSE(core.tree().element(key(7)).accessibility()) << "a link target makes no accessibility record";
  // A link inside a link comes first; the outer one still covers it.
  href(11, sub_pv(PropKind::AccessibilityGroup, kHref, shared("#inner")));
  (void)step();
  EXPECT_EQ(targets(), (Links{{11, 12, "#inner"}, {6, 12, "https://a.example/?q=\"x\""}}));
  // A changed target reaches the paragraph; none or an empty one links
  // nothing.
  href(7, sub_pv(PropKind::AccessibilityGroup, kHref, shared("https://b.example/")));
  (void)step();
  EXPECT_EQ(targets(), (Links{{11, 12, "#inner"}, {6, 12, "https://b.example/"}}));
  href(11, sub_pv(PropKind::AccessibilityGroup, kHref, shared("")));
  href(7, sub_pv(PropKind::AccessibilityGroup, kHref, std::monostate{}));
  (void)step();
  EXPECT_EQ(targets(), Links{});
}

TEST_F(TextBlocks, AVisibleSpanBackgroundGivesItsRunsABackgroundBox) {
  hello_world();
  style(7, {{"backgroundColor", StyleInput::str("#ff0000")},
            {"borderRadius", StyleInput::num(4)},
            {"paddingTop", StyleInput::num(2)},
            {"paddingBottom", StyleInput::num(3)}});
  insert(1, 3);
  (void)step();
  const std::vector<text::TextRun>& runs = styled(3).runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].style.inline_background) << "the text outside the span has none";
  ASSERT_TRUE(runs[1].style.inline_background);
  const text::InlineBackground& bg = *runs[1].style.inline_background;
  EXPECT_EQ(bg.background, 0xFF0000FFu);
  EXPECT_EQ(bg.radius, 4.0f);
  EXPECT_EQ(bg.node, 7u);
  EXPECT_EQ(bg.padding_top, 2.0f);
  EXPECT_EQ(bg.padding_bottom, 3.0f);
  // A transparent colour draws nothing: no box.
  style(7, {{"backgroundColor", StyleInput::str("transparent")}});
  (void)step();
  ASSERT_FALSE(styled(3).runs.empty());
  for (const text::TextRun& run : styled(3).runs)
    EXPECT_FALSE(run.style.inline_background) << std::hex << run.style.inline_background->background;
}

// A span's inline margins are boxes of no height before and after its
// text; right to left, the left margin comes after.
TEST_F(TextBlocks, InlineMarginsLeaveRoomBeforeAndAfterTheSpanInTheParagraphsDirection) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    Paragraphs f;
    if (rtl) f.apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
    f.hello_world();
    f.style(7, {{"marginLeft", StyleInput::num(4)}, {"marginRight", StyleInput::num(8)}});
    f.insert(1, 3);
    (void)f.step();
    const text::StyledText& s = f.styled(3);
    EXPECT_EQ(s.text, "Hello \xEF\xBF\xBCworld\xEF\xBF\xBC");
    ASSERT_EQ(s.inline_objects.size(), 2u);
    EXPECT_EQ(s.inline_objects[0].position, 6u);
    EXPECT_EQ(s.inline_objects[0].width, rtl ? 8.0f : 4.0f);
    EXPECT_EQ(s.inline_objects[1].position, 12u);
    EXPECT_EQ(s.inline_objects[1].width, rtl ? 4.0f : 8.0f);
    EXPECT_EQ(s.inline_objects[0].height, 0.0f);
    EXPECT_TRUE(s.attachments.empty()) << "spacers are no attachments";
    // Copying skips the room.
    EXPECT_EQ(text::plain_text(s).value_or(s.text), "Hello world");
  }
}

TEST_F(TextBlocks, StartAndEndAlignmentsFollowTheDirectionLeftAndRightStay) {
  struct Case {
    const char* align;
    bool rtl;
    std::uint8_t resolved;
  };
  const Case cases[] = {
      {"left", false, 1}, {"right", false, 3}, {"left", true, 1},
      {"right", true, 3}, {"center", true, 2}, {"justify", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.align) + (c.rtl ? " rtl" : " ltr"));
    Paragraphs f;
    if (c.rtl) f.apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
    f.paragraph(3, 5, "abc");
    f.style(3, {{"textAlign", StyleInput::str(c.align)}});
    f.insert(1, 3);
    (void)f.step();
    EXPECT_EQ(f.styled(3).text_align, c.resolved);
    EXPECT_EQ(f.styled(3).base_direction, c.rtl ? 1 : 0);
  }
}

// An attachment's vertical alignment and, on the baseline, the baseline of
// its own first line go to the text layout by the attachment's offset.
TEST_F(TextBlocks, AttachmentsCarryTheirAlignmentOrTheirFirstBaseline) {
  create(3, testing::kTextKind);
  create_text(5, "ab");
  insert(3, 5);
  // A view holding a line of text sits on the paragraph's baseline by it.
  create(7);
  paragraph(9, 11, "x");
  insert(7, 9);
  insert(3, 7);
  // A box in the middle of the line.
  create(13);
  style(13, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(10)}, {"verticalAlign", StyleInput::str("middle")}});
  insert(3, 13);
  // A plain box on the baseline has no text: no baseline.
  box(15, 6, 6);
  insert(3, 15);
  insert(1, 3);
  (void)step();
  const text::PlaceholderAlign& maps = block(3).placeholder_align;
  EXPECT_EQ(maps.modes, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{3, 3}}));
  // The fixed-advance system's baseline is 0.8 of the 17.5 line.
  EXPECT_EQ(maps.baselines, (std::vector<std::pair<std::uint32_t, float>>{{2, 17.5f * 0.8f}}));
  EXPECT_EQ(styled(3).attachments.size(), 3u);
}

// An attachment whose vertical alignment changes after the first layout:
// its text block is laid out again in the same frame with the new one, and
// again when it goes back to the baseline. A view that stands in no text
// queues no block.
TEST_F(TextBlocks, AnAttachmentsAlignmentChangedAtRunTimeReachesItsBlock) {
  create(3, testing::kTextKind);
  create_text(5, "ab");
  insert(3, 5);
  create(13);
  insert(3, 13);
  create(17);
  insert(1, 17);
  insert(1, 3);
  auto align = [&](records::NodeId id, const char* value) {
    style(id, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(10)}, {"verticalAlign", StyleInput::str(value)}});
  };
  align(13, "baseline");
  (void)step();
  ASSERT_TRUE(block(3).placeholder_align.modes.empty());
  using Modes = std::vector<std::pair<std::uint32_t, std::uint8_t>>;
  struct Case {
    const char* value;
    Modes modes;
  };
  for (const Case& c : {Case{"middle", {{2, 3}}}, Case{"baseline", {}}}) {
    SCOPED_TRACE(c.value);
    align(13, c.value);
    const std::vector<std::uint32_t>& queued = core.tree().dirty_text_blocks();
    EXPECT_NE(std::find(queued.begin(), queued.end(), key(3)), queued.end());
    (void)step();
    EXPECT_EQ(block(3).placeholder_align.modes, c.modes);
  }
  align(17, "middle");
  EXPECT_TRUE(core.tree().dirty_text_blocks().empty()) << "17 stands in no text";
}

TEST_F(TextBlocks, AnAttachmentsCopyTextStandsForItInTheCopiedText) {
  create(3, testing::kTextKind);
  create_text(5, "see ");
  insert(3, 5);
  box(7, 8, 8);
  insert(3, 7);
  insert(1, 3);
  (void)step();
  EXPECT_EQ(text::range_text(styled(3), 0, 5), "see ");
  // Set later, the copy text builds the paragraph again.
  apply({messages::SetNativeProp{7, pv(PropKind::CopyText, shared("[picture]"))}});
  (void)step();
  ASSERT_EQ(styled(3).attachments.size(), 1u);
  ASSERT_TRUE(styled(3).attachments[0].text);
  EXPECT_EQ(text::range_text(styled(3), 0, 5), "see [picture]");
}

TEST_F(TextBlocks, NoWrapClassesKeepTheParagraphOnOneLine) {
  paragraph(3, 5, "aaaa bbbb cccc");
  style(3, {{"width", StyleInput::num(40)}});
  set_class(3, "text-nowrap");
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 40 18"}));
  EXPECT_EQ(styled(3).no_wrap, 1);
  set_class(3, "text-wrap");
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 3 box 0 0 40 53"}));
}

// The text's shadow and selection colour travel with its layout, and a
// change of the shadow alone sends the layout again.
TEST_F(TextBlocks, TheTextShadowAndSelectionColourGoWithTheLayout) {
  paragraph(3, 5, "aaaa");
  style(3, {{"width", StyleInput::num(40)},
            {"textShadow", StyleInput::str("1px 2px 3px #ff0000")},
            {"selectionColor", StyleInput::str("#00ff0080")}});
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"),
            (Lines{"SetTextLayout 3 lines 1 box 0 0 40 18 shadow ff0000ff 1 2 3 selection 00ff0080"}));
  style(3, {{"width", StyleInput::num(40)},
            {"textShadow", StyleInput::str("4px 0px 0px currentColor")},
            {"color", StyleInput::str("#0000ff")},
            {"selectionColor", StyleInput::str("#00ff0080")}});
  EXPECT_EQ(only(step(), "SetTextLayout"),
            (Lines{"SetTextLayout 3 lines 1 box 0 0 40 18 shadow 0000ffff 4 0 0 selection 00ff0080"}));
}

// A block asked the same question again answers from the size it kept:
// the same width, or no width, with the same rounding; another width, a
// new rounding or new text measures again.
TEST_F(TextBlocks, ASizeAskedForAgainComesFromTheBlockWithoutAMeasure) {
  paragraph(3, 5, "Hello world");
  insert(1, 3);
  (void)step();
  layout::TextContext& kept = block(3);
  const TextRounding whole{1};
  int measures = text_system->counts.measures;
  const auto measured_since = [&] { return text_system->counts.measures - std::exchange(measures, text_system->counts.measures); };
  const text::TextSize first = text_block_size(*text_system, kept, text::kAtWidth, 50, whole);
  EXPECT_EQ(measured_since(), 1);
  struct Case {
    const char* name;
    std::uint32_t mode;
    float width;
    TextRounding rounding;
    int measures;
  };
  const Case cases[] = {
      {"the same width", text::kAtWidth, 50, whole, 0},
      {"another width", text::kAtWidth, 60, whole, 1},
      {"that width again", text::kAtWidth, 60, whole, 0},
      {"no width", text::kUnconstrained, 0, whole, 1},
      {"no width again, whatever width is passed", text::kUnconstrained, 7, whole, 0},
      {"another scale", text::kUnconstrained, 0, TextRounding{1.25f}, 1},
      {"terminal cells", text::kUnconstrained, 0, TextRounding{1, 8, 16}, 1},
  };
  for (const Case& c : cases) {
    (void)text_block_size(*text_system, kept, c.mode, c.width, c.rounding);
    EXPECT_EQ(measured_since(), c.measures) << c.name;
  }
  EXPECT_EQ(text_block_size(*text_system, kept, text::kAtWidth, 50, whole).width, first.width);
  apply({messages::SetText{"Hello", 5}});
  (void)step();
  // The step measured the new text; at 50 it is one line, where the old
  // text broke into two.
  EXPECT_LT(text_block_size(*text_system, block(3), text::kAtWidth, 50, whole).height, first.height)
      << "new text forgets the kept size";
}

// A measure at a width inside the range the kept measure covers (from its
// widest line up to the width it was made at, or any width above its widest
// line for a measure without width) takes the kept size: greedy lines
// break the same way there. Text placed by the width (centred, or on the
// right of a right-to-left paragraph) and text holding right-to-left
// characters measure again.
TEST_F(TextBlocks, AWidthAtWhichTheLinesBreakAlikeTakesTheKeptSize) {
  struct Case {
    const char* name;
    const char* text;
    const char* align;
    bool rtl;
    float after;  // the width asked for after the one without width, less the widest line
    int measures;
  };
  const Case cases[] = {
      {"wider than the line", "aaaa bbbb", nullptr, false, 20, 0},
      {"just as wide as the line", "aaaa bbbb", nullptr, false, 0, 0},
      {"narrower: the lines break again", "aaaa bbbb", nullptr, false, -1, 1},
      {"left-aligned", "aaaa bbbb", "left", false, 20, 0},
      {"centred", "aaaa bbbb", "center", false, 20, 1},
      {"justified", "aaaa bbbb", "justify", false, 20, 1},
      {"the start side of a right-to-left paragraph", "aaaa bbbb", nullptr, true, 20, 1},
      {"right-to-left characters", "\u05e9\u05dc\u05d5\u05dd aaaa", "left", false, 20, 1},
  };
  const TextRounding whole{1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paragraphs f;
    if (c.rtl) f.apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
    f.paragraph(3, 5, c.text);
    if (c.align) f.style(3, {{"textAlign", StyleInput::str(c.align)}});
    f.insert(1, 3);
    (void)f.step();
    layout::TextContext& kept = f.block(3);
    const float line = text_block_size(*f.text_system, kept, text::kUnconstrained, 0, whole).width;
    const int before = f.text_system->counts.measures;
    (void)text_block_size(*f.text_system, kept, text::kAtWidth, line + c.after, whole);
    EXPECT_EQ(f.text_system->counts.measures - before, c.measures);
  }
  // Measured at 60 with its widest line narrower, the kept size serves
  // from that line up to 60, not above.
  paragraph(3, 5, "aaaa bbbb cccc");
  insert(1, 3);
  (void)step();
  layout::TextContext& kept = block(3);
  const text::TextSize at60 = text_block_size(*text_system, kept, text::kAtWidth, 60, whole);
  ASSERT_LT(at60.width, 60);
  int measures = text_system->counts.measures;
  const auto measured_since = [&] {
    return text_system->counts.measures - std::exchange(measures, text_system->counts.measures);
  };
  EXPECT_EQ(text_block_size(*text_system, kept, text::kAtWidth, at60.width, whole), at60);
  EXPECT_EQ(measured_since(), 0);
  (void)text_block_size(*text_system, kept, text::kAtWidth, 61, whole);
  EXPECT_EQ(measured_since(), 1) << "wider than the measure: more may fit on a line";
}

// A layout change of the text element alone (its margin) clears its layout
// cache, not its block's size: the layout pass measures nothing again.
TEST_F(TextBlocks, ARelayoutWithTheSameTextMeasuresNothing) {
  paragraph(3, 5, "Hello world");
  style(3, {{"width", StyleInput::num(100)}});
  insert(1, 3);
  (void)step();
  const int measures = text_system->counts.measures;
  style(3, {{"width", StyleInput::num(100)}, {"marginTop", StyleInput::num(5)}});
  const Lines frames = only(step(), "SetFrame 3");
  ASSERT_EQ(frames.size(), 1u) << "the text moved";
  EXPECT_EQ(text_system->counts.measures, measures);
}

// `text-pretty`: a paragraph whose last line would be under a quarter of
// its width is laid out narrower, with as many lines and a longer last one.
struct PrettyText : TextBlocks {
  void pretty_paragraph(const char* content) {
    paragraph(3, 5, content);
    style(3, {{"width", StyleInput::num(100)}});
    set_class(3, "text-pretty");
    insert(1, 3);
  }
  std::vector<float> shown_line_widths() {
    std::vector<float> widths;
    for (const text::LineBox& line : block(3).layout->lines()) widths.push_back(line.width);
    return widths;
  }
};

TEST_F(PrettyText, AShortLastLineIsAvoidedInAtMostNineProbes) {
  // At 100, 14 characters a line: "aaaa bbbb cccc" and a lone "d".
  const int line_layouts = text_system->counts.line_layouts;
  pretty_paragraph("aaaa bbbb cccc d");
  const Lines lines = only(step(), "SetTextLayout");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(shown_line_widths(), (std::vector<float>{63, 42})) << "aaaa bbbb / cccc d";
  const float width = block(3).layout_box.width;
  EXPECT_LT(width, 98.0f);
  EXPECT_GE(width, 63.0f);
  ASSERT_TRUE(block(3).balance);
  EXPECT_EQ(block(3).balance->chosen_width, width);
  // One line layout to count the lines, nine probes at most, the display
  // layout and the layout stage's own.
  EXPECT_LE(text_system->counts.line_layouts - line_layouts, 1 + 9 + 2);
  // The same width again probes nothing and sends nothing.
  const int before = text_system->counts.line_layouts;
  core.tree().invalidate_node(key(3), 0x8);
  EXPECT_TRUE(only(step(), "SetTextLayout").empty());
  EXPECT_EQ(text_system->counts.line_layouts, before);
}

TEST_F(PrettyText, ALastLineLongEnoughKeepsTheWidth) {
  pretty_paragraph("aaaa bbbb cccc dddd");
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 2 box 0 0 100 35"}));
  EXPECT_EQ(shown_line_widths(), (std::vector<float>{98, 28}));
}

TEST_F(PrettyText, NewTextAtTheSameWidthIsSearchedAgain) {
  pretty_paragraph("aaaa bbbb cccc dddd");
  (void)step();
  EXPECT_EQ(block(3).layout_box.width, 100.0f);
  apply({messages::SetText{"aaaa bbbb cccc d", 5}});
  (void)step();
  EXPECT_EQ(shown_line_widths(), (std::vector<float>{63, 42}));
  // Switched off, the paragraph takes its whole width again.
  set_class(3, "");
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 2 box 0 0 100 35"}));
  EXPECT_FALSE(block(3).balance);
}

// A block measured before its first build measures the thread's shared
// empty paragraph, not a record of its own.
TEST(MeasureLayout, ABlockWithoutParamsStartsFromTheSharedEmptyParagraph) {
  text::FixedAdvanceTextSystem system;
  layout::TextContext first, second;
  const text::TextSize size = measure_text_block(system, first, text::kUnconstrained, 0);
  EXPECT_EQ(size.width, 0.0f);
  (void)ensure_measure_layout(system, second);
  const text::SharedTextParams empty = *text::empty_run_slot();
  EXPECT_EQ(first.params, empty);
  EXPECT_EQ(second.params, empty);
}

// Font settings flow down the tree with the other text values: a view's
// variant flags (a class or its style) and feature settings reach the runs
// of the text below it, a span's own replace them for its text, and taking
// them away from the view sets the text again without them.
TEST_F(TextBlocks, FontSettingsReachTheTextBelowTheNodeThatSetsThem) {
  create(2);
  insert(1, 2);
  hello_world();
  insert(2, 3);
  struct Case {
    const char* name;
    const char* view_classes;
    const char* style_name;  // of the view's one style property, when it has one
    const char* style_value;
    const char* span_classes;
    std::uint8_t variant;       // of "Hello "
    std::uint8_t span_variant;  // of "world"
    bool features;              // "Hello " has feature settings
  };
  const Case cases[] = {
      {"a class on the view", "tabular-nums", nullptr, nullptr, "", style::kTabularNums, style::kTabularNums, false},
      {"the view's style", "", "fontVariant", "small-caps", "", style::kSmallCaps, style::kSmallCaps, false},
      {"a span's own variant", "tabular-nums", nullptr, nullptr, "oldstyle-nums", style::kTabularNums,
       style::kOldstyleNums, false},
      {"feature settings", "", "fontFeatureSettings", "\"ss01\" 1", "", 0, 0, true},
      {"taken away again", "", nullptr, nullptr, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    set_class(2, c.view_classes);
    // The span's colour keeps its run apart from the text before it.
    set_class(7, (std::string("text-red-500 ") + c.span_classes).c_str());
    if (c.style_name) {
      style(2, {{c.style_name, StyleInput::str(c.style_value)}});
    } else {
      style(2, {});
    }
    (void)step();
    const std::vector<text::TextRun>& runs = styled(3).runs;
    ASSERT_EQ(runs.size(), 2u) << c.name;
    EXPECT_EQ(runs[0].style.variant, c.variant) << c.name;
    EXPECT_EQ(runs[1].style.variant, c.span_variant) << c.name;
    EXPECT_EQ(runs[0].style.font_features != 0, c.features) << c.name;
  }
}

// The estimate of a text's size: 0.55 em a character below U+2E80, an em
// above; lines at line feeds and, wrapping, each time the width is full;
// a line as high as "x" in the only run's style (12.5 for size 10 here),
// else the tallest line height of the runs, 16.8 without runs.
TEST(TextEstimate, SizesComeFromTheFontSizeWithoutALayoutOfTheText) {
  const auto runs = [](std::string text, std::vector<std::pair<std::size_t, float>> pieces, std::uint8_t no_wrap = 0,
                       std::uint32_t line_limit = 0) {
    text::StyledText styled;
    std::size_t at = 0;
    for (const auto& [length, size] : pieces) {
      text::TextRunStyle style;
      style.size = size;
      text::push_run(styled, text.substr(at, length), style);
      at += length;
    }
    styled.no_wrap = no_wrap;
    styled.line_limit = line_limit;
    return styled;
  };
  text::StyledText no_runs;
  no_runs.text = "ab\ncd";
  struct Case {
    const char* name;
    text::StyledText styled;
    std::uint32_t mode;
    float width;
    text::TextSize expected;
  };
  const Case cases[] = {
      {"five letters of size 10: 27.5 wide", runs("hello", {{5, 10}}), text::kUnconstrained, 0, {28, 12.5f}},
      {"two lines without runs", no_runs, text::kUnconstrained, 0, {16, 34}},
      {"a wide character is an em of the largest run", runs("\u4E2D" "ab", {{3, 20}, {2, 10}}),
       text::kUnconstrained, 0, {42, 24}},
      {"wrapped at the width: 55 over 20 is three lines", runs("abcdefghij", {{10, 10}}), text::kAtWidth, 20,
       {20, 37.5f}},
      {"the line limit cuts the lines", runs("abcdefghij", {{10, 10}}, 0, 2), text::kAtWidth, 20, {20, 25}},
      {"no wrapping: one line, no wider than the width", runs("abcdefghij", {{10, 10}}, 1), text::kAtWidth, 20,
       {20, 12.5f}},
      {"a NaN width cuts nothing and wraps nothing", runs("abcdefghij", {{10, 10}}), text::kAtWidth, NAN,
       {55, 12.5f}},
      {"a width of 0 wraps nothing", runs("abcdefghij", {{10, 10}}), text::kAtWidth, 0, {0, 12.5f}},
      {"a line feed ends a line", runs("ab\n", {{3, 10}}), text::kUnconstrained, 0, {11, 25}},
  };
  for (const Case& c : cases) {
    text::FixedAdvanceTextSystem system;
    const text::TextSize got = estimate_text_size(system, c.styled, c.mode, c.width, TextRounding{1});
    EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_FLOAT_EQ(got.height, c.expected.height) << c.name;
    // Only the one-letter probe is ever laid out, never measured at a width.
    EXPECT_LE(system.counts.builds, 1) << c.name;
  }
}

// The probe letter is laid out once per style; in terminal layout its
// height goes up to whole cells.
TEST(TextEstimate, TheProbeIsLaidOutOncePerStyleAndOnWholeCells) {
  text::FixedAdvanceTextSystem system;
  text::StyledText styled;
  text::TextRunStyle style;
  style.size = 10;
  text::push_run(styled, "abc", style);
  (void)estimate_text_size(system, styled, text::kUnconstrained, 0, TextRounding{1});
  (void)estimate_text_size(system, styled, text::kAtWidth, 5, TextRounding{1});
  EXPECT_EQ(system.counts.builds, 1) << "the same style: the kept height";
  // The kept height serves any rounding: on cells and off them again.
  EXPECT_FLOAT_EQ(estimate_text_size(system, styled, text::kUnconstrained, 0, TextRounding{1, 8, 16}).height, 16)
      << "12.5 on cells of 16";
  EXPECT_FLOAT_EQ(estimate_text_size(system, styled, text::kUnconstrained, 0, TextRounding{1, 8, 10}).height, 20)
      << "12.5 on cells of 10";
  EXPECT_FLOAT_EQ(estimate_text_size(system, styled, text::kUnconstrained, 0, TextRounding{1}).height, 12.5f)
      << "off cells";
  EXPECT_EQ(system.counts.builds, 1);
}

// A paragraph without a view (here culled, far down a scroll view) is
// sized by estimate: no layout is measured for it and the block says it
// was estimated. Mounted, it is measured and laid out at its real size.
TEST_F(TextBlocks, AParagraphWithoutAViewIsEstimatedAndMeasuredOnceShown) {
  create(2, messages::element_kind::kScroll);
  style(2, {{"width", StyleInput::num(300)}, {"height", StyleInput::num(100)}});
  insert(1, 2);
  create(4);
  style(4, {{"height", StyleInput::num(2000)}});
  insert(2, 4);
  paragraph(3, 5, "Hello world");
  insert(2, 3);
  (void)step();
  const tree::ElementNode& n = core.tree().element(key(3));
  ASSERT_FALSE(n.mounted) << "far below the visible area";
  const int measures = text_system->counts.measures;
  apply({messages::SetText{"Hello there world", 5}});
  (void)step();
  EXPECT_TRUE(block(3).estimate);
  EXPECT_TRUE(block(3).estimated);
  EXPECT_EQ(text_system->counts.measures, measures) << "no measure of the text while it is estimated";
  // Measured at the scroll view's width: 17 characters of 0.55 × 14, one
  // line as high as "x" at 14 (17.5).
  EXPECT_FLOAT_EQ(block(3).measured.size.width, std::ceil(17 * 0.55f * 14));
  EXPECT_FLOAT_EQ(block(3).measured.size.height, 17.5f);

  ASSERT_TRUE(events::handle_event(nullptr, core, messages::ScrollOffset{{0, 1950}, 2, 1}));
  (void)step();
  (void)step();
  ASSERT_TRUE(core.tree().element(key(3)).mounted);
  EXPECT_FALSE(block(3).estimate);
  EXPECT_FALSE(block(3).estimated);
  EXPECT_GT(text_system->counts.measures, measures);
  // 17 characters of 7 at the real measure.
  EXPECT_FLOAT_EQ(block(3).measured.size.width, 119);
}

// A measure records the widths at which its lines hold apart from the
// exact question it answers, so that a measure without a width in between
// does not lose them: at 60 and then at any width from its widest line up
// to 60 nothing is measured again.
TEST_F(TextBlocks, TheWidthRangeOutlivesAnotherQuestion) {
  paragraph(3, 5, "aaaa bbbb cccc");
  insert(1, 3);
  (void)step();
  layout::TextContext& kept = block(3);
  const TextRounding whole{1};
  const text::TextSize at60 = text_block_size(*text_system, kept, text::kAtWidth, 60, whole);
  ASSERT_LT(at60.width, 60);
  EXPECT_EQ(kept.width_range.min_width, at60.width);
  EXPECT_EQ(kept.width_range.max_width, 60);
  int measures = text_system->counts.measures;
  EXPECT_EQ(text_block_size(*text_system, kept, text::kAtWidth, 59, whole), at60);
  EXPECT_EQ(kept.measured.mode, text::kAtWidth);
  EXPECT_EQ(kept.measured.width, 59) << "the block cache answers the last question";
  EXPECT_EQ(text_block_size(*text_system, kept, text::kAtWidth, 60, whole), at60);
  EXPECT_EQ(text_system->counts.measures, measures);
  // Without a width the range ends at 60: measured, and recorded open
  // upwards, which then answers a question without a width again.
  const text::TextSize natural = text_block_size(*text_system, kept, text::kUnconstrained, 0, whole);
  EXPECT_EQ(text_system->counts.measures, ++measures);
  EXPECT_EQ(text_block_size(*text_system, kept, text::kAtWidth, 500, whole), natural);
  EXPECT_EQ(text_block_size(*text_system, kept, text::kUnconstrained, 0, whole), natural);
  EXPECT_EQ(text_system->counts.measures, measures);
}

}  // namespace
}  // namespace qel_core::frame
