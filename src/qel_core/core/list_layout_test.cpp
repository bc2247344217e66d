/*
 * Runs the list pass through whole watch steps on a list 300 wide and 500 high, with 1000 items
 * estimated at 50 each. The tests read the content sizes from the returned batch and the window
 * and bindings from the list's own pass record.
 */
#include "qel_core/core/list_layout.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core {
namespace {

namespace vu = view_update;

constexpr std::uint8_t kListKind = 4;
constexpr node_id::NodeId kList = 2;

struct ListLayoutTest : ::testing::Test, frame::testing::CoreFixture {
  void SetUp() override {
    create(kList, kListKind);
    style(kList, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(500)}});
    insert(1, kList);
    list().set_count(1000);
    list().set_estimated_size(50);
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }

  // The content sizes of the list in one watch step's batch.
  std::vector<std::pair<float, float>> content_sizes() {
    std::vector<std::pair<float, float>> sizes;
    std::optional<std::vector<vu::ViewUpdate>> out = frame::watch_step(core);
    // A step without output gives the same empty result as a batch without content sizes.
    if (!out) return sizes;
    for (const vu::ViewUpdate& u : *out) {
      if (const auto* s = u.get_if<vu::SetContentSize>(); s && s->node == kList) sizes.emplace_back(s->width, s->height);
    }
    return sizes;
  }
};

TEST_F(ListLayoutTest, TheFrameSizesTheWindowAndSendsTheContentSizeOnce) {
  // The height is 1000 items times 50; the width is the list's own.
  EXPECT_EQ(content_sizes(), (std::vector<std::pair<float, float>>{{300, 50000}}));
  EXPECT_FLOAT_EQ(list().viewport, 500);
  ASSERT_TRUE(list().pass.window);
  EXPECT_EQ(*list().pass.window, (list::ItemRange{0, 30}));
  // A viewport of 500 shows ten rows of 50.
  EXPECT_EQ(list().pass.bindings.size(), 10u);
  EXPECT_EQ(core.dispatcher.pending_lists(), (std::vector<node_id::NodeId>{kList}));

  // Nothing changed: the pass returns before doing anything.
  EXPECT_FALSE(layout_list(core, *core.tree().find(kList), list(), false));
  // Forcing runs the pass again, but extent and width match what was sent, so no size follows.
  EXPECT_TRUE(layout_list(core, *core.tree().find(kList), list(), true));
  EXPECT_TRUE(content_sizes().empty());

  // More items: a new content size.
  list().set_count(2000);
  EXPECT_EQ(content_sizes(), (std::vector<std::pair<float, float>>{{300, 100000}}));
}

TEST_F(ListLayoutTest, ScrollingMovesTheWindowAndBindsAhead) {
  (void)content_sizes();
  list().set_scroll_offset(40, true);
  (void)content_sizes();
  ASSERT_TRUE(list().pass.window);
  // Moving forward by 40: bindings reach 160 past the visible end (540).
  std::uint32_t last = 0;
  for (const list::RowBinding& b : list().pass.bindings) last = std::max(last, b.item);
  // 540 plus 160 is 700, which is 14 rows of 50, so the last index is 13.
  EXPECT_EQ(last, 13u);
}

}  // namespace
}  // namespace qel_core::core
