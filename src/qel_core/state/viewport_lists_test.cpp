#include "qel_core/state/viewport_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::state {
namespace {

constexpr records::NodeId kList = 2;

// A list of 100 items of 50 points in a viewport of 500: offsets 0 to 4500.
struct ListScroll : ::testing::Test, frame::testing::CoreFixture {
  void SetUp() override {
    create(kList, messages::element_kind::kList);
    insert(1, kList);
    list().set_count(100);
    list().set_estimated_size(50);
    list().viewport = 500;
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }
};

// A move to a target places the list's offset at the target with the
// frame's adjustments, within its range; an adjustment moves it by its
// delta, within its range. Either marks the list for a new window and lists
// the element once for the scroll requests.
TEST_F(ListScroll, TheListsOffsetFollowsTheCoresScrolls) {
  struct Move {
    float value;
    std::uint8_t mode;
    float delta;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    float offset;
  };
  const Case cases[] = {
      {"a move to a target", {{300, tree::kMoveToTarget, 0}}, 300},
      {"past the end", {{10000, tree::kMoveToTarget, 0}}, 4500},
      {"before the start", {{-50, tree::kMoveToTarget, 0}}, 0},
      {"an adjustment, then a move that keeps it", {{0, tree::kAdjustOnly, 20}, {300, tree::kMoveToTarget, 0}}, 320},
      {"two adjustments add up", {{0, tree::kAdjustOnly, 20}, {0, tree::kAdjustOnly, 30}}, 250},
      {"an adjustment past the end", {{0, tree::kAdjustOnly, 9000}}, 4500},
  };
  const std::uint32_t key = *core.tree().find(kList);
  for (const Case& c : cases) {
    list().scroll_offset = 200;
    list().dirty = false;
    core.scroll_requests.clear();
    core.tree().element_mut(key).scroll_view()->pending_kind = tree::kNoPendingScroll;
    for (const Move& m : c.moves) adjust_scroll(core, key, m.value, m.mode, m.delta);
    EXPECT_EQ(list().scroll_offset, c.offset) << c.name;
    EXPECT_TRUE(list().dirty) << c.name;
    EXPECT_EQ(core.scroll_requests, std::vector<std::uint32_t>{key}) << c.name;
  }
}

// An explicit range whose minimum lies above its maximum, or with a bound
// that is not a number, holds its minimum (or the bound that is a number).
TEST_F(ListScroll, ARangeThatHoldsNoOffsetGivesItsMinimum) {
  struct Case {
    float min, max, offset;
  };
  const Case cases[] = {{100, 50, 100}, {std::nanf(""), 80, 80}, {60, std::nanf(""), 60}};
  const std::uint32_t key = *core.tree().find(kList);
  list().explicit_range = true;
  for (const Case& c : cases) {
    list().range_min = c.min;
    list().range_max = c.max;
    core.tree().element_mut(key).scroll_view()->pending_kind = tree::kNoPendingScroll;
    adjust_scroll(core, key, 1000, tree::kMoveToTarget, 0);
    EXPECT_EQ(list().scroll_offset, c.offset) << c.min << " " << c.max;
  }
}

// A scroll view that windows a list (the list lays out in its viewport)
// marks that list for a new window when the core scrolls it.
TEST_F(ListScroll, AScrollOfAViewportMarksTheListsItWindows) {
  create(3, messages::element_kind::kScroll);
  insert(1, 3);
  const std::uint32_t view = *core.tree().find(3);
  core.tree().element_mut(view).scroll_view()->nested_lists = {*core.tree().find(kList)};
  list().dirty = false;
  adjust_scroll(core, view, 0, tree::kAdjustOnly, 15);
  EXPECT_TRUE(list().dirty);
  EXPECT_EQ(list().scroll_offset, 0) << "the list's own offset stays";
}

}  // namespace
}  // namespace qel_core::state
