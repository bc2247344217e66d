#include "qel_base/roving/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_base::roving {
namespace {

std::string keys_of(std::span<const KeyRow> table) {
  std::string out;
  for (const KeyRow& row : table) {
    if (!out.empty()) out += ' ';
    out += std::string(row.keystroke) + ":" + std::to_string(static_cast<int>(row.action));
    EXPECT_EQ(row.flag, 1);
  }
  return out;
}

TEST(RovingKeyTable, FollowsKindAndOrientation) {
  const std::string vertical_ends = "up:0 down:1 home:2 end:3";
  const std::string horizontal_ends = "left:0 right:1 home:2 end:3";
  struct Case {
    RovingKind kind;
    uint8_t orientation;
    std::string keys;
  } cases[] = {
      {RovingKind::Tabs, kVertical, vertical_ends},
      {RovingKind::Tabs, kHorizontal, horizontal_ends},
      {RovingKind::ToggleGroup, kNoAxis, "left:0 up:0 right:1 down:1 home:2 end:3"},
      {RovingKind::RadioGroup, kVertical, "up:0 down:1"},
      {RovingKind::RadioGroup, kHorizontal, "left:0 right:1"},
      {RovingKind::RadioGroup, kNoAxis, "left:0 up:0 right:1 down:1"},
      {RovingKind::Toolbar, kHorizontal, horizontal_ends},
      {RovingKind::Toolbar, kVertical, vertical_ends},
      {RovingKind::Toolbar, kNoAxis, vertical_ends},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of(key_table(c.kind, c.orientation)), c.keys)
        << static_cast<int>(c.kind) << "/" << static_cast<int>(c.orientation);
}

TEST(RovingKeyTable, RightToLeftSwapsTheArrows) {
  const KeyRow left{"left", 1, RovingAction::Previous};
  const KeyRow home{"home", 1, RovingAction::First};
  EXPECT_EQ(row_keystroke(left, true), "right");
  EXPECT_EQ(row_keystroke(left, false), "left");
  EXPECT_EQ(row_keystroke(home, true), "home");
}

// Three enabled items with ids 1, 2, 3.
std::vector<ItemView> three() { return {{1, true, false}, {2, true, false}, {3, true, false}}; }

TEST(RovingMove, WrapsSkipsDisabledAndStaysPut) {
  std::vector<ItemView> gap = three();
  gap[1].enabled = false;
  std::vector<ItemView> none = three();
  for (ItemView& item : none) item.enabled = false;
  struct Case {
    std::vector<ItemView> items;
    std::optional<uint64_t> focused;
    RovingAction action;
    std::optional<size_t> target;
  } cases[] = {
      {three(), 3, RovingAction::Next, 0},       // right from the third goes to the first
      {three(), 1, RovingAction::Previous, 2},   // left from the first goes to the third
      {three(), 1, RovingAction::First, std::nullopt},  // already there: nothing written
      {three(), 3, RovingAction::Last, std::nullopt},
      {three(), 2, RovingAction::First, 0},
      {gap, 1, RovingAction::Next, 2},  // the disabled middle is skipped
      {gap, 3, RovingAction::Previous, 0},
      {gap, 2, RovingAction::Next, 0},  // focus on a disabled item: as if absent
      {gap, 2, RovingAction::Previous, 2},
      {three(), std::nullopt, RovingAction::Next, 0},
      {three(), std::nullopt, RovingAction::Previous, 2},
      {none, 1, RovingAction::Next, std::nullopt},
      {{}, std::nullopt, RovingAction::First, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(move_target(c.items, c.focused, c.action), c.target)
        << (c.focused ? static_cast<int>(*c.focused) : -1) << " action " << static_cast<int>(c.action);
  // Disabled ends: home and end go to the enabled ones.
  std::vector<ItemView> ends = three();
  ends[0].enabled = false;
  ends[2].enabled = false;
  ends.insert(ends.begin() + 2, ItemView{4, true, false});
  EXPECT_EQ(move_target(ends, 2, RovingAction::Last), 2u);
  EXPECT_EQ(move_target(ends, 4, RovingAction::First), 1u);
}

TEST(RovingTabStop, EntersWhereTheKindSays) {
  std::vector<ItemView> items = three();
  items[2].selected = true;
  // The focused item wins while enabled.
  EXPECT_EQ(tab_stop(items, RovingKind::Tabs, 2, std::nullopt), 2u);
  // Otherwise the first enabled selected item, not in a toolbar.
  EXPECT_EQ(tab_stop(items, RovingKind::Tabs, std::nullopt, 1), 3u);
  EXPECT_EQ(tab_stop(items, RovingKind::RadioGroup, std::nullopt, std::nullopt), 3u);
  // A toolbar enters at the last focused item.
  EXPECT_EQ(tab_stop(items, RovingKind::Toolbar, std::nullopt, 2), 2u);
  EXPECT_EQ(tab_stop(items, RovingKind::Toolbar, std::nullopt, std::nullopt), 1u);
  // A disabled selected or last focused item is passed over.
  items[2].enabled = false;
  EXPECT_EQ(tab_stop(items, RovingKind::ToggleGroup, std::nullopt, std::nullopt), 1u);
  items[1].enabled = false;
  EXPECT_EQ(tab_stop(items, RovingKind::Toolbar, 2, 2), 1u);
  items[0].enabled = false;
  EXPECT_EQ(tab_stop(items, RovingKind::Toolbar, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(tab_stop({}, RovingKind::Tabs, std::nullopt, std::nullopt), std::nullopt);
}

TEST(RovingRepair, HandsTheFocusToANeighbour) {
  std::vector<ItemView> items = three();
  EXPECT_EQ(repair_target(items, 2), std::nullopt);  // enabled: nothing to repair
  items[1].enabled = false;
  EXPECT_EQ(repair_target(items, 2), 2u);  // the next one after it
  items[1].enabled = true;
  items[2].enabled = false;
  EXPECT_EQ(repair_target(items, 3), 1u);  // the last: the nearest before it
  items[0].enabled = items[1].enabled = false;
  EXPECT_EQ(repair_target(items, 3), std::nullopt);
  EXPECT_EQ(repair_target(items, 9), std::nullopt);
  EXPECT_EQ(repair_target(items, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qel_base::roving
