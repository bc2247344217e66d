#include "qel_core/frame/lists/anchoring.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/tree/parent_viewport.h"

namespace qel_core::frame::lists {
namespace {

namespace ee = messages;

constexpr records::NodeId kView = 2;

// A vertical scroll view 400 points high over 30 rows of 40 points.
struct AnchoringTest : ::testing::Test, testing::CoreFixture {
  records::NodeId next_row = 100;
  std::vector<records::NodeId> rows;

  void SetUp() override {
    create(kView, messages::element_kind::kScroll);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    for (int i = 0; i < 30; ++i) rows.push_back(add_row(40));
    (void)step();
  }
  records::NodeId add_row(float height, std::optional<records::NodeId> before = std::nullopt) {
    const records::NodeId id = next_row;
    next_row += 2;
    create(id);
    style(id, {{"height", style::StyleInput::num(height)}});
    if (before) {
      insert_before(kView, id, *before);
    } else {
      insert(kView, id);
    }
    return id;
  }
  void scroll_to(float y) { ASSERT_TRUE(events::handle_event(nullptr, core, ee::ScrollOffset{{0, y}, kView, 1})); }
  tree::ScrollViewRecord& scroll() { return *core.tree().element_mut(key(kView)).scroll_view(); }
  float offset() { return tree::reported_offset(scroll()).second; }
};

// The row at 480 is the first one visible at offset 500: a 100-point row
// inserted above it moves it, and the offset with it, by 100; the UI
// thread is asked to shift by as much (`ScrollBy`).
TEST_F(AnchoringTest, ContentInsertedAboveKeepsTheVisibleRowStill) {
  scroll_to(500);
  (void)step();
  EXPECT_FLOAT_EQ(offset(), 500) << "nothing moved";
  EXPECT_TRUE(core.scroll_requests.empty());
  (void)add_row(100, rows[0]);
  // The watch step's scroll requests hand the pending shift on.
  std::optional<std::vector<records::ViewUpdate>> batch = frame::watch_step(core);
  ASSERT_TRUE(batch);
  std::vector<float> shifts;
  for (const records::ViewUpdate& u : *batch) {
    if (const auto* by = u.get_if<records::ScrollBy>(); by && by->node == kView) shifts.push_back(by->dy);
  }
  EXPECT_FLOAT_EQ(offset(), 600);
  EXPECT_EQ(shifts, std::vector<float>{100});
  EXPECT_TRUE(core.scroll_requests.empty());
  EXPECT_EQ(scroll().pending_kind, tree::kNoPendingScroll);
  EXPECT_FLOAT_EQ(core.tree().element(key(rows[12])).frame[1], 580) << "the anchor row";
}

// What each view anchors on, and what growth above it does to the offset:
// a row starting below the top is its own anchor; a view at 0 is never
// anchored, so its content grows downwards; horizontal views are not
// anchored.
TEST_F(AnchoringTest, OnlyScrolledVerticalViewsAreAnchored) {
  struct Case {
    const char* name;
    float offset;
    bool horizontal;
    float after;
  };
  const Case cases[] = {
      {"first visible row partly above the top", 500, false, 530},
      {"first visible row starts at the top", 520, false, 550},
      {"at the start", 0, false, 0},
      {"horizontal", 500, true, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll().horizontal = c.horizontal;
    scroll_to(c.offset);
    (void)step();
    core.scroll_requests.clear();
    scroll().pending_kind = tree::kNoPendingScroll;
    style(rows[0], {{"height", style::StyleInput::num(70)}});
    (void)step();
    EXPECT_FLOAT_EQ(offset(), c.after);
    style(rows[0], {{"height", style::StyleInput::num(40)}});
    scroll_to(c.offset);
    (void)step();
  }
}

// The offset never passes the end of the content (content less the view),
// nor the start.
TEST_F(AnchoringTest, TheAdjustedOffsetStaysInsideTheContent) {
  scroll_to(790);
  (void)step();
  // Rows above the anchor (at 760) shrink by 200: the anchor and the
  // offset move up by 200, short of the content's end (1000 - 400).
  for (int i = 0; i < 5; ++i) style(rows[i], {{"height", style::StyleInput::num(0)}});
  (void)step();
  EXPECT_FLOAT_EQ(offset(), 590);
  // The anchor (now at 560) moves down by 100 while the rows below it go:
  // the content ends at 700, so the offset stops at 700 - 400.
  scroll_to(590);
  (void)step();
  for (std::size_t i = 20; i < rows.size(); ++i) remove(kView, rows[i]);
  style(rows[5], {{"height", style::StyleInput::num(140)}});
  (void)step();
  EXPECT_FLOAT_EQ(offset(), 300);
  // Content shorter than the view: the offset goes back to the start.
  scroll_to(300);
  (void)step();
  for (std::size_t i = 11; i < 20; ++i) remove(kView, rows[i]);
  style(rows[5], {{"height", style::StyleInput::num(40)}});
  (void)step();
  EXPECT_FLOAT_EQ(offset(), 0);
}

}  // namespace
}  // namespace qel_core::frame::lists
