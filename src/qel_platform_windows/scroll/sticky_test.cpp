// Sticky views follow their scroll view's offset on the UI thread.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::scroll {
namespace {

namespace vu = qel_core::records;
using Translate = std::array<float, 2>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The raw offset is extra + position - start, clamped between 0 and end - start, whichever way
// round those lie. With 100 to 300 the bounds are 0 and 200, so position 400 gives 300 and is cut
// to 200. With 100 to 40 they are -60 and 0, so position 50 keeps its -50 while 400 is cut to 0.
// The extra is added before clamping: 30 + 150 - 100 = 80.
TEST(StickyOffsets, TheOffsetIsThePositionPastStartKeptWithinTheSpan) {
  struct Case {
    const char* what;
    float position, start, end, extra;
    float offset;
  } cases[] = {
      {"before the start", 50, 100, 300, 0, 0},
      {"inside the range", 150, 100, 300, 0, 50},
      {"past the end", 400, 100, 300, 0, 200},
      {"an end before the start: [end - start, 0]", 50, 100, 40, 0, -50},
      {"an end before the start, scrolled past", 400, 100, 40, 0, 0},
      {"an animated extra moves the sticking point", 150, 100, 300, 30, 80},
      {"a NaN span holds the view at 0", 150, 100, kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(sticky_offset(c.position, c.start, c.end, c.extra), c.offset) << c.what;
  }
  // Checked apart from the table because NaN equals nothing, itself included. Both clamp
  // comparisons are false for a NaN offset, so it passes through; only a NaN span is turned into
  // 0.
  EXPECT_TRUE(std::isnan(sticky_offset(kNaN, 100, 300, 0))) << "a NaN offset stays NaN";
}

// A scroll view (2) whose header (3) sits inside a row (4) of its content.
class StickyViews : public ::testing::Test {
 protected:
  // The table must hold the same views as the tree, since a lookup through it never walks the
  // children. The header is a grandchild of the scroll view, so the subtree search has to go past
  // the direct children to reach it.
  StickyViews() {
    root = window.make_root();
    scroll_view = view::new_view(2, view::ViewKind::Scroll);
    scroll_view->scroll = std::make_unique<view::ScrollState>();
    view::insert_child(*root, *scroll_view, nullptr);
    row = view::testing::add_child(*scroll_view, 4);
    header = view::testing::add_child(*row, 3);
    views = {{2, scroll_view}, {3, header}, {4, row}};
  }
  // The leading empty slot makes each test that uses this list also pass through the skip for
  // entries without a value.
  void stick(std::optional<vu::StickyEntry> entry) { scroll_view->scroll->sticky = {std::nullopt, entry}; }

  view::testing::TestWindow window{1};
  view::ViewRef root, scroll_view, row, header;
  mount::ViewTable views;
};

// The cases share one header and run without a reset, which works because each translate is
// absolute and replaces both components. The vertical inset case gives 170 - 20 - 100 = 50, and
// the horizontal one 160 - 10 - 100 = 50 with y back at 0.
TEST_F(StickyViews, AVerticalViewMovesAlongYAndAHorizontalOneAlongX) {
  struct Case {
    const char* what;
    bool horizontal;
    view::Vec2 offset;
    std::array<float, 4> insets;  // top, left, bottom, right
    Translate translate;
  } cases[] = {
      {"vertical at 50", false, {0, 50}, {}, {0, 0}},
      {"vertical at 150", false, {0, 150}, {}, {0, 50}},
      {"vertical at 400", false, {0, 400}, {}, {0, 200}},
      {"the leading inset is not scrolled content", false, {0, 170}, {20, 0, 0, 0}, {0, 50}},
      {"horizontal at 150 with a left inset", true, {160, 0}, {0, 10, 0, 0}, {50, 0}},
  };
  stick(vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300});
  for (const Case& c : cases) {
    scroll_view->scroll->horizontal = c.horizontal;
    scroll_view->scroll->offset = c.offset;
    scroll_view->scroll->config.insets = c.insets;
    apply_sticky_offsets(nullptr, &views, *scroll_view);
    EXPECT_EQ(header->side->translate, c.translate) << c.what;
  }
}

TEST_F(StickyViews, ADeepViewIsFoundInTheSubtreeWhileTheTableIsBusy) {
  stick(vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300});
  scroll_view->scroll->offset = {0, 150};
  // A null table selects the search from the scroll view down: the direct children hold only row
  // 4, so the depth-first pass finds header 3 below it.
  apply_sticky_offsets(nullptr, nullptr, *scroll_view);
  EXPECT_EQ(header->side->translate, (Translate{0, 50}));
}

TEST_F(StickyViews, TheSameOffsetAgainMarksNothing) {
  stick(vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300});
  scroll_view->scroll->offset = {0, 150};
  apply_sticky_offsets(nullptr, &views, *scroll_view);
  // Taken after the first call, which really moves the header to 50. The second call computes the
  // same translate and goes on to the next entry before it stores or marks anything.
  const std::uint64_t stamp = header->change_epoch;
  window.clear();
  apply_sticky_offsets(nullptr, &views, *scroll_view);
  EXPECT_EQ(header->change_epoch, stamp);
  EXPECT_TRUE(window.requests.empty());
}

TEST_F(StickyViews, AnAnimatedEntryReadsItsValueAndAMissingOneCountsZero) {
  graph::AnimationGraph graph;
  graph::set_sample(graph, 7, graph::pack_number(30));
  scroll_view->scroll->offset = {0, 150};
  stick(vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300, .animated = true, .animated_value = 7});
  apply_sticky_offsets(&graph, &views, *scroll_view);
  EXPECT_EQ(header->side->translate, (Translate{0, 80}));
  apply_sticky_offsets(nullptr, &views, *scroll_view);
  EXPECT_EQ(header->side->translate, (Translate{0, 50})) << "a busy graph gives no extra";
  // Value 8 has no sample in the graph, so the extra falls back to 0 and the offset is 150 - 100 =
  // 50.
  stick(vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300, .animated = true, .animated_value = 8});
  apply_sticky_offsets(&graph, &views, *scroll_view);
  EXPECT_EQ(header->side->translate, (Translate{0, 50}));
}

// Through the surface: a sticky list placed by a batch, offsets followed by
// the scroll code, animated extras by the frame updates.
TEST(StickySurface, BatchesScrollingAndAnimatedValuesMoveTheStickyView) {
  surface::Surface surface;
  {
    // The inner block ends both mutable borrows before the batches run; while the mount table is
    // mutably borrowed, sticky views are searched in the subtree instead.
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    surface.root_view = mount::make_window_root(*state, *tables, 1, {});
  }
  std::vector<vu::ViewUpdate> batch{vu::CreateView{2, view::ViewKind::Scroll}, vu::InsertView{std::nullopt, 1, 2},
                                    vu::CreateView{3, view::ViewKind::Plain}, vu::InsertView{std::nullopt, 2, 3}};
  surface::apply_view_updates(surface, batch);
  // The borrow ends with this statement, so the reference relies on the view staying in the mount
  // table.
  view::View& scroll_view = *surface.mount_table.borrow()->views.at(2);
  view::View& header = *surface.mount_table.borrow()->views.at(3);
  scroll_view.scroll->offset = {0, 150};
  std::vector<vu::ViewUpdate> sticky{vu::SetStickyList{
      2, {vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300, .animated = true, .animated_value = 7}}}};
  surface::apply_view_updates(surface, sticky);
  EXPECT_EQ(header.side->translate, (Translate{0, 50}));
  EXPECT_EQ(surface.graph.borrow()->sticky_nodes, std::vector<vu::NodeId>{2});
  set_offset(surface, scroll_view, 0, 400);
  EXPECT_EQ(header.side->translate, (Translate{0, 200}));
  // Back to 150 so the extra can show: at 400 the sum -20 + 400 - 100 = 280 would still be clamped
  // to 200, whereas here it is 30.
  set_offset(surface, scroll_view, 0, 150);
  graph::set_sample(*surface.graph.borrow_mut(), 7, graph::pack_number(-20));
  surface::run_frame_updates(surface);
  EXPECT_EQ(header.side->translate, (Translate{0, 30}));
  std::vector<vu::ViewUpdate> plain{
      vu::SetStickyList{2, {vu::StickyEntry{.key = 1, .header = 3, .start = 100, .end = 300}}}};
  surface::apply_view_updates(surface, plain);
  EXPECT_TRUE(surface.graph.borrow()->sticky_nodes.empty()) << "no animated entry is left";
}

}  // namespace
}  // namespace qel_platform_windows::scroll
