#include "qel_core/frame/input_text_block.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/layout/text_context.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::frame {
namespace {

using messages::PropKind;
using style::StyleInput;
namespace props = commands::testing;

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The lengths in characters of the lines that the inserted line feeds
// make; empty when nothing was inserted.
std::vector<std::size_t> broken_lines(const std::string& text) {
  const std::optional<std::string> broken = break_long_stretches(text);
  std::vector<std::size_t> out;
  if (!broken) return out;
  EXPECT_EQ(code_points(*broken), code_points(text) + std::count(broken->begin(), broken->end(), '\n') -
                                      std::count(text.begin(), text.end(), '\n'))
      << "only line feeds are added";
  std::size_t start = 0;
  for (std::size_t at = broken->find('\n'); at != std::string::npos; at = broken->find('\n', start)) {
    out.push_back(code_points(std::string_view(*broken).substr(start, at - start)));
    start = at + 1;
  }
  out.push_back(code_points(std::string_view(*broken).substr(start)));
  return out;
}

TEST(InputTextBlock, LongUnbrokenStretchesBreakEveryThousandAndTwentyFourCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> lines;
  };
  const Case cases[] = {
      {"3,000 letters", repeat("a", 3000), {1024, 1024, 952}},
      {"1,025 letters: the last one stays", repeat("a", 1025), {}},
      {"1,024 letters", repeat("a", 1024), {}},
      {"two-byte letters count as one", repeat("\xC3\xA9", 3000), {1024, 1024, 952}},
      {"words break on their own", repeat("abcdefghi ", 400), {}},
      // The first stretch ends after the space, its 1,025th character;
      // the second is counted afresh.
      {"a stretch after a break opportunity", repeat("a", 1024) + " " + repeat("b", 1500), {1025 + 1024, 476}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(broken_lines(c.text), c.lines);
  }
}

constexpr records::NodeId kInput = 2;
constexpr css::PackedColor kPlaceholderRed = 0xFF0000FFu;

struct InputBlock : ::testing::Test, testing::CoreFixture {
  void SetUp() override {
    create(kInput, messages::element_kind::kInput);
    insert(1, kInput);
  }
  void prop(messages::PropValue value) { apply({messages::SetNativeProp{kInput, std::move(value)}}); }
  void value(const char* text) { prop(props::pv(PropKind::InputValue, props::shared(text))); }
  void multiline(bool on) { prop(props::pv(PropKind::Multiline, on)); }
  layout::TextContext& block() {
    layout::TextContext* b = layout::text_context(core.tree().layout_tree(), *core.tree().element(key(kInput)).layout);
    EXPECT_NE(b, nullptr);
    return *b;
  }
  const text::StyledText& shown() { return block().params->styled; }
  const tree::InputRecord& input() { return *core.tree().element(key(kInput)).input(); }
  std::string frame_of(records::NodeId id) {
    const std::vector<std::string> frames = only(step(), fmt::format("SetFrame {} ", id));
    return frames.empty() ? std::string() : frames.back();
  }
};

// What an input shows: its value, else its placeholder in the placeholder
// colour; what the field reports replaces the value and has the ordinary
// colour again. Nothing at all is the filler alone.
TEST_F(InputBlock, ShowsItsTextElseItsPlaceholderInThePlaceholderColour) {
  style(kInput, {{"placeholderColor", StyleInput::str("red")}, {"color", StyleInput::str("blue")}});
  (void)step();
  EXPECT_EQ(shown().text, kEmptyLineFiller);
  EXPECT_FALSE(input().placeholder_shown) << "an empty placeholder is no placeholder";

  prop(props::pv(PropKind::Placeholder, props::shared("Name")));
  (void)step();
  EXPECT_EQ(shown().text, "Name");
  ASSERT_FALSE(shown().runs.empty());
  EXPECT_EQ(shown().runs[0].style.color, kPlaceholderRed);
  EXPECT_TRUE(input().placeholder_shown);

  messages::TextInputValue typed{std::string("Ann"), kInput};
  ASSERT_TRUE(events::handle_event(nullptr, core, messages::EngineEvent(typed)));
  (void)step();
  EXPECT_EQ(shown().text, "Ann");
  EXPECT_NE(shown().runs[0].style.color, kPlaceholderRed);
  EXPECT_FALSE(input().placeholder_shown);
  ASSERT_TRUE(block().sample);
  EXPECT_EQ(block().sample->params->styled.text, kInputSampleText);
}

// A multi-line input gives an empty last line its height with the filler;
// a single-line one neither wraps nor needs it, and keeps any length on
// one line.
TEST_F(InputBlock, TheFillerEndsAnEmptyLastLineOfAMultiLineInputOnly) {
  struct Case {
    const char* name;
    bool multiline;
    const char* value;
    std::string text;
    std::uint8_t no_wrap;
  };
  const std::string filler(kEmptyLineFiller);
  const Case cases[] = {
      {"multi-line, ends with a line feed", true, "a\n", "a\n" + filler, 0},
      {"multi-line, empty", true, "", filler, 0},
      {"multi-line, plain", true, "ab", "ab", 0},
      {"single-line, ends with a line feed", false, "a\n", "a\n", 1},
      {"single-line, empty", false, "", filler, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    multiline(c.multiline);
    value(c.value);
    (void)step();
    EXPECT_EQ(shown().text, c.text);
    EXPECT_EQ(shown().no_wrap, c.no_wrap);
  }
  multiline(true);
  value(repeat("x", 3000).c_str());
  (void)step();
  EXPECT_EQ(std::count(shown().text.begin(), shown().text.end(), '\n'), 2);
  multiline(false);
  (void)step();
  EXPECT_EQ(std::count(shown().text.begin(), shown().text.end(), '\n'), 0) << "a single line is kept whole";
}

// The same value again leaves the block and the layout alone; a new one
// is measured anew, and so is the switch between a placeholder and a
// value that happens to read the same.
TEST_F(InputBlock, OnlyAChangeReplacesTheBlockAndMeasuresAgain) {
  value("abc");
  (void)step();
  const text::SharedTextParams first = block().params;
  const int builds = text_system->counts.builds;
  value("abc");
  (void)step();
  EXPECT_EQ(block().params, first);
  EXPECT_EQ(text_system->counts.builds, builds) << "nothing was measured again";
  value("abcd");
  (void)step();
  EXPECT_NE(block().params, first);
  EXPECT_GT(text_system->counts.builds, builds);

  prop(props::pv(PropKind::Placeholder, props::shared("abcd")));
  value("");
  (void)step();
  EXPECT_TRUE(input().placeholder_shown);
  EXPECT_EQ(shown().text, "abcd");
}

// Without a width an input is as wide as twenty zeros (7 points each at
// 14 points) within its space, and as high as what it shows: a line, or
// one per line of a multi-line text.
TEST_F(InputBlock, AnInputIsMeasuredFromItsSampleAndItsText) {
  create(4);
  style(4, {{"flexDirection", StyleInput::str("row")}, {"alignItems", StyleInput::str("flex-start")}});
  insert(1, 4);
  remove(1, kInput);
  insert(4, kInput);
  EXPECT_EQ(frame_of(kInput), "SetFrame 2 0 0 140 18");
  multiline(true);
  value("one\ntwo");
  EXPECT_EQ(frame_of(kInput), "SetFrame 2 0 0 140 35");
  value("one\n");
  EXPECT_TRUE(frame_of(kInput).empty()) << "the filler keeps the empty last line";
  style(kInput, {{"width", StyleInput::num(60)}});
  EXPECT_EQ(frame_of(kInput), "SetFrame 2 0 0 60 35");
}

// An input's text inherits the text style of the elements above it: a
// font size set on an ancestor measures it again.
TEST_F(InputBlock, AnAncestorsFontSizeReachesTheInput) {
  create(4);
  insert(1, 4);
  remove(1, kInput);
  insert(4, kInput);
  value("abc");
  (void)step();
  ASSERT_EQ(shown().runs[0].style.size, 14.0f);
  style(4, {{"fontSize", StyleInput::num(20)}});
  (void)step();
  EXPECT_EQ(shown().runs[0].style.size, 20.0f);
  EXPECT_EQ(block().sample->params->styled.runs[0].style.size, 20.0f);
}

// An input's layout node without its text block, or a key that names no
// element, is a broken invariant of the core.
TEST_F(InputBlock, AMissingTextBlockOrElementStopsTheThread) {
  (void)step();
  core.tree().layout_tree().node_mut(*core.tree().element(key(kInput)).layout).set_measure(nullptr);
  EXPECT_DEATH(update_input_text_block(core, key(kInput)),
               "internal error: entered unreachable code: text block without text context");
  EXPECT_DEATH(update_input_text_block(core, 0xFFFFFFF0u), "invalid key");
}

// An input with an `onContentSizeChange` handler reports the size of its
// text when it changes: on one line, or at its content width when it is
// multi-line; new text in an unchanged box reports too; while the
// placeholder shows, the size of an empty text. The same size is not
// reported again.
TEST_F(InputBlock, ContentSizeChangesAreReportedWithTheirWidthAndHeight) {
  listen(kInput, records::to_byte(records::EventKind::ContentSizeChange));
  style(kInput, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(40)}, {"padding", StyleInput::num(5)}});
  using Size = std::pair<double, double>;
  const auto reported = [&] {
    (void)step();
    std::vector<Size> out;
    for (const records::ElementEvent& e : core.dispatcher.outgoing_events()) {
      if (e.kind != records::EventKind::ContentSizeChange || e.target != kInput) continue;
      const auto& fields = std::get<records::FieldList>(e.payload).fields;
      EXPECT_EQ(fields.size(), 2u);
      EXPECT_EQ(fields[0].key, "width");
      EXPECT_EQ(fields[1].key, "height");
      out.emplace_back(std::get<double>(fields[0].value), std::get<double>(fields[1].value));
    }
    core.dispatcher.outgoing_events().clear();
    return out;
  };
  value("abc");
  EXPECT_EQ(reported(), (std::vector<Size>{{21, 17.5}})) << "three characters of 7 on one line";
  value("abcd");
  EXPECT_EQ(reported(), (std::vector<Size>{{28, 17.5}})) << "new text, the same box";
  value("abcd");
  EXPECT_TRUE(reported().empty());
  multiline(true);
  value("one\ntwo");
  std::vector<Size> sizes = reported();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().second, 35) << "two lines";
  EXPECT_LE(sizes.back().first, 90) << "within the content width";
  prop(props::pv(PropKind::Placeholder, props::shared("Placeholder")));
  value("");
  sizes = reported();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].second, 17.5) << "an empty text's line";
  EXPECT_LT(sizes[0].first, 77) << "not the width of the placeholder's eleven characters";
}

}  // namespace
}  // namespace qel_core::frame
