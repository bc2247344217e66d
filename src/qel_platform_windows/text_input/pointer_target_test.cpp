// Selecting text with the pointer in one selectable text view: the drag
// thresholds, clicks by words and paragraphs, Shift, and drags past the
// text's ends. The text is laid out by hand: glyphs 10 DIPs wide, lines
// 20 DIPs high.
#include "qel_platform_windows/text_input/pointer_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qel_core/records/event_kind.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::text_input {
namespace {

using P = FieldPointerPhase;
using Range = std::pair<std::uint32_t, std::uint32_t>;
constexpr std::array<std::uint8_t, 4> kNoKeys{0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> kShift{1, 0, 0, 0};

// "hello world" on the first line, "second line" on the second.
constexpr std::string_view kText = "hello world\nsecond line";

class SelectableTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = surface::make_surface();
    view = view::new_view(3, view::ViewKind::Text);
    view->frame = {0, 0, 300, 60};
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = std::string(kText);
    params->selectable = true;
    qel_core::text::TextRun run;
    run.end = 23;
    params->styled.runs.push_back(run);
    params_ = params;
    auto lines = std::make_shared<text::TextLines>();
    const std::uint32_t starts[] = {0, 12};
    const std::uint32_t counts[] = {11, 11};
    for (std::size_t li = 0; li < 2; ++li) {
      text::PlacedRun r;
      for (std::uint32_t i = 0; i < counts[li]; ++i) {
        r.glyphs.push_back(1);
        r.advances.push_back(10);
        r.offsets.push_back({});
        r.positions.push_back(starts[li] + i);
      }
      r.baseline_y = 16 + 20.0f * static_cast<float>(li);
      lines->run_ranges.push_back({lines->runs.size(), lines->runs.size() + 1});
      lines->runs.push_back(std::move(r));
      lines->lines_.push_back({.start = starts[li], .end = li == 0 ? 12u : 23u, .left = 0,
                               .top = 20.0f * static_cast<float>(li), .width = 110, .height = 20});
    }
    view->text = view::TextContent{.params = params, .layout = lines, .box = {0, 0, 300, 60}};
    view->text->selection.emplace();
    target.kind = PointerTargetKind::SelectableText;
    target.view = view;
  }
  void TearDown() override { selectable_view::set_selection_owner(nullptr); }

  bool at(P phase, float x, float y, std::uint32_t clicks = 1, const std::array<std::uint8_t, 4>& keys = kNoKeys) {
    return pointer_event(target, *surface, phase, x, y, clicks, keys);
  }
  std::optional<Range> selection() const { return view->text->selection->range; }
  // Gives the text a span with a Press handler over "world".
  void make_world_a_link() {
    auto params = std::make_shared<qel_core::text::TextParams>(*params_);
    qel_core::text::TextSpan span;
    const std::uint16_t press = 1;  // Press
    std::memcpy(span.identity, &press, sizeof press);
    span.start = 6;
    span.end = 11;
    params->styled.spans.push_back(span);
    view->text->params = params;
  }

  surface::SurfaceRef surface;
  view::ViewRef view;
  std::shared_ptr<const qel_core::text::TextParams> params_;
  PointerTarget target;
};

TEST_F(SelectableTextTest, ADragSelectsOnlyPastItsThresholdAndOnALinkPastTen) {
  struct Case {
    const char* name;
    bool link;
    float press_x;  // on the first line
    float drag;     // DIPs to the right
    bool selects;
  };
  const Case cases[] = {
      {"3 DIPs is no drag", false, 12, 3, false},
      {"4 DIPs selects", false, 12, 4, true},
      {"on a link 9 DIPs is still a press", true, 62, 9, false},
      {"on a link 11 DIPs selects", true, 62, 11, true},
      {"beside a link the short threshold holds", true, 12, 4, true},
      {"the right half of a link's last letter is on the link", true, 108, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.link) make_world_a_link();
    const bool on_link = c.link && c.press_x > 60 && c.press_x < 110;
    // A press on pressable text leaves the press to its handlers.
    EXPECT_EQ(at(P::Down, c.press_x, 10), !on_link);
    EXPECT_FALSE(selection());
    EXPECT_EQ(at(P::Move, c.press_x + c.drag, 10), c.selects);
    EXPECT_EQ(selection().has_value(), c.selects);
    EXPECT_EQ(at(P::Up, c.press_x + c.drag, 10), c.selects) << "the release answers whether it dragged";
  }
}

TEST_F(SelectableTextTest, ClicksSelectWordsAndParagraphsAndDragsExtendByThem) {
  // A double click in "hello" takes the word; dragging into "world" takes
  // that word whole too.
  at(P::Down, 22, 10, 2);
  EXPECT_EQ(selection(), (Range{0, 5}));
  at(P::Move, 72, 10, 2);
  EXPECT_EQ(selection(), (Range{0, 11}));
  at(P::Up, 72, 10, 2);
  // A triple click on the second line takes its paragraph.
  at(P::Down, 22, 30, 3);
  EXPECT_EQ(selection(), (Range{12, 23}));
  at(P::Up, 22, 30, 3);
  // Shift extends the selection: from its end for a point before its
  // start, else from its start.
  at(P::Down, 22, 10, 1, kShift);
  EXPECT_EQ(selection(), (Range{2, 23}));
  at(P::Up, 22, 10, 1, kShift);
  at(P::Down, 72, 30, 1, kShift);
  EXPECT_EQ(selection(), (Range{2, 19}));
  at(P::Up, 72, 30, 1, kShift);
  // A click clears it; Shift without a selection selects nothing yet, and
  // its drag extends from the press.
  at(P::Down, 22, 10);
  EXPECT_FALSE(selection());
  at(P::Up, 22, 10);
  EXPECT_TRUE(at(P::Down, 72, 30, 1, kShift));
  EXPECT_FALSE(selection());
  EXPECT_EQ(selectable_view::selection_owner().get(), nullptr) << "an empty selection owns nothing";
  EXPECT_TRUE(at(P::Move, 92, 30, 1, kShift)) << "a Shift press drags at once";
  EXPECT_EQ(selection(), (Range{19, 21}));
}

// The word under a double press is the word of the letter under the
// pointer, even on that letter's right half, where the nearest caret lies
// after it; past a line's end the press is on its line break, so a triple
// press there takes that line, not the next.
TEST_F(SelectableTextTest, ADoublePressTakesTheWordOfTheLetterUnderIt) {
  struct Case {
    const char* what;
    float x, y;
    std::uint32_t clicks;
    Range range;
  };
  const Case cases[] = {
      {"the right half of hello's last letter", 48, 10, 2, {0, 5}},
      {"the left half of the blank after it", 52, 10, 2, {5, 6}},
      {"past the first line's end: its line break, a blank", 200, 10, 2, {11, 12}},
      {"a triple press past the first line's end", 200, 10, 3, {0, 11}},
      {"a triple press on the second line", 5, 30, 3, {12, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at(P::Down, c.x, c.y, c.clicks);
    EXPECT_EQ(selection(), c.range);
    at(P::Up, c.x, c.y, c.clicks);
  }
}

// A drag back from a double-pressed word extends word by word and keeps
// the pressed word: its end stays the anchor.
TEST_F(SelectableTextTest, DraggingLeftFromAPressedWordExtendsByWords) {
  at(P::Down, 72, 10, 2);
  ASSERT_EQ(selection(), (Range{6, 11}));
  EXPECT_TRUE(at(P::Move, 22, 10, 2));
  EXPECT_EQ(selection(), (Range{0, 11}));
  EXPECT_TRUE(at(P::Move, 68, 10, 2));
  EXPECT_EQ(selection(), (Range{6, 11})) << "back on the pressed word";
  EXPECT_TRUE(at(P::Move, 52, 10, 2));
  EXPECT_EQ(selection(), (Range{5, 11})) << "the blank before it";
  EXPECT_TRUE(at(P::Up, 52, 10, 2));
}

TEST_F(SelectableTextTest, DraggingPastTheTextsEndsSelectsToThem) {
  at(P::Down, 52, 10);
  at(P::Move, 52, 100);
  EXPECT_EQ(selection(), (Range{5, 23})) << "below the last line: to the end";
  at(P::Move, 52, -5);
  EXPECT_EQ(selection(), (Range{0, 5})) << "above the first line: to the start";
  EXPECT_TRUE(at(P::Up, 52, -5));
  EXPECT_FALSE(at(P::Move, 80, 10)) << "after the release a move selects nothing";
  EXPECT_EQ(selection(), (Range{0, 5}));
}

TEST_F(SelectableTextTest, AViewWithoutItsSelectionStateAnswersFalse) {
  view->text->selection.reset();
  EXPECT_FALSE(at(P::Down, 12, 10));
  EXPECT_FALSE(at(P::Move, 80, 10));
  EXPECT_FALSE(is_selectable_text(*view));
}

// One view's selection is the thread's only one: selecting in another
// view clears it.
TEST_F(SelectableTextTest, ASelectionInAnotherViewClearsThisOne) {
  at(P::Down, 22, 10, 2);
  ASSERT_TRUE(selection());
  view::ViewRef other = view::new_view(4, view::ViewKind::Text);
  other->text = view::TextContent{.params = view->text->params, .layout = view->text->layout};
  other->text->selection.emplace();
  selectable_view::set_selection(*other, Range{0, 3});
  EXPECT_FALSE(selection());
  EXPECT_FALSE(view->text->selection->active);
  EXPECT_EQ(selectable_view::selection_owner().get(), other.get());
}

TEST(TextHitIndex, APointFindsTheNearestCaretOnItsLine) {
  const std::u16string text = qel_util::utf::utf8_to_utf16_lossy(kText);
  text::TextLines lines;
  text::PlacedRun r;
  for (std::uint32_t i = 0; i < 11; ++i) {
    r.advances.push_back(10);
    r.glyphs.push_back(1);
    r.offsets.push_back({});
    r.positions.push_back(i);
  }
  lines.runs.push_back(r);
  lines.run_ranges.push_back({0, 1});
  lines.lines_.push_back({.start = 0, .end = 12, .left = 0, .top = 0, .width = 110, .height = 20});
  struct Case {
    float x, y;
    bool inside;
    std::uint32_t position;
    std::uint32_t glyph = 0;  // when inside
  };
  const Case cases[] = {
      {3, 10, true, 0, 0},  {7, 10, true, 1, 0},  // the right half: the caret after the glyph under it
      {54, 10, true, 5, 5}, {10, 10, true, 1, 1},  // a glyph's left edge is that glyph's
      {200, 10, false, 11},  // past the line's end: before its line break
      {-5, 10, false, 0},    {12, -3, false, 1},  // above: the first line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    const text::TextHit hit = text::hit_index(lines, text, c.x, c.y);
    EXPECT_EQ(hit.inside, c.inside);
    EXPECT_EQ(hit.position, c.position);
    if (c.inside) {
      EXPECT_EQ(hit.glyph, c.glyph);
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::text_input
