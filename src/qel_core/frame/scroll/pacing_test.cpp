#include "qel_core/frame/scroll/pacing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::scroll {
namespace {

using records::NodeId;
using style::StyleInput;


StyleInput N(float v) { return StyleInput::num(v); }

// A scroll view (2) of 200 x 400 under the root, mounted, whose content
// cell (6) starts with a spacer (4) of 1000: what follows it lies
// off-screen. A cell ends the cull pass's scope, so its content mounts
// within the frame's mount budget and past it waits for paced attaching.
struct Pacing : ::testing::Test, testing::CoreFixture {
  Pacing() {
    // A clock that stands still: the budget is the count alone, unless a
    // case moves the start of the frame's work back.
    previous_clock = records::set_thread_clock(records::ClockSetting{
        true, std::make_shared<records::ManualClock>(records::to_steady(records::Instant{10, 0}))});
    create(2, messages::element_kind::kScroll);
    style(2, {{"width", N(200)}, {"height", N(400)}});
    create(6, messages::element_kind::kCell);
    style(6, {{"flexShrink", N(0)}});
    create(4);
    style(4, {{"height", N(1000)}, {"flexShrink", N(0)}});
    insert(6, 4);
    insert(2, 6);
    insert(1, 2);
    (void)step();
  }
  ~Pacing() override { records::set_thread_clock(std::move(previous_clock)); }
  records::ClockSetting previous_clock;
  // `count` children of 10 appended to the content view, ids from `first`,
  // after the frame's free mounts were spent.
  std::vector<NodeId> append_rows(NodeId first, int count) {
    core.tree().set_mount_count(kMountBudget);
    std::vector<NodeId> ids;
    for (int i = 0; i < count; ++i) {
      const NodeId id = first + static_cast<NodeId>(2 * i);
      create(id);
      style(id, {{"height", N(10)}, {"flexShrink", N(0)}});
      insert(6, id);
      ids.push_back(id);
    }
    return ids;
  }
  // The children of the content view whose views a frame inserts, in order.
  std::vector<NodeId> frame_inserts() {
    std::vector<NodeId> out;
    std::optional<std::vector<records::ViewUpdate>> batch = watch_step(core);
    if (!batch) return out;
    for (const records::ViewUpdate& u : *batch) {
      const auto* insert = u.get_if<records::InsertView>();
      if (insert && insert->parent == 6) out.push_back(insert->child);
    }
    return out;
  }
  static std::vector<NodeId> slice(const std::vector<NodeId>& ids, std::size_t from, std::size_t count) {
    return {ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }
};

// Off-screen elements mount 32 a frame, nearest first; the frame of a
// mounted one reaches its new view.
TEST_F(Pacing, OffScreenElementsMountWithinTheFrameBudgetNearestFirst) {
  const std::vector<NodeId> rows = append_rows(100, 100);
  EXPECT_EQ(core.tree().pending_attach().size(), 100u);
  EXPECT_EQ(frame_inserts(), slice(rows, 0, 32));
  EXPECT_EQ(core.tree().pending_attach().size(), 68u);
  EXPECT_TRUE(core.frame_needed) << "the rest asks for the next frame";
  EXPECT_EQ(frame_inserts(), slice(rows, 32, 32));
  EXPECT_EQ(frame_inserts(), slice(rows, 64, 32));
  EXPECT_EQ(frame_inserts(), slice(rows, 96, 4));
  EXPECT_TRUE(core.tree().pending_attach().empty());
  // Within the cull pass's band a mounted row keeps its view, placed.
  const tree::ElementNode& row = core.tree().element(key(rows[40]));
  EXPECT_TRUE(row.mounted);
  EXPECT_EQ(row.frame[1], 1000.0f + 40 * 10);
}

// Visible elements mount at once and use none of the budget; the
// off-screen ones then get the whole budget.
TEST_F(Pacing, VisibleElementsNeverWait) {
  std::vector<NodeId> visible;
  core.tree().set_mount_count(kMountBudget);
  for (NodeId id : {50, 52, 54}) {
    create(id);
    style(id, {{"height", N(10)}, {"flexShrink", N(0)}});
    insert_before(6, id, 4);
    visible.push_back(id);
  }
  const std::vector<NodeId> rows = append_rows(100, 50);
  std::vector<NodeId> expected = visible;
  const std::vector<NodeId> first = slice(rows, 0, 32);
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(frame_inserts(), expected);
  EXPECT_EQ(core.work_count, 32u);
}

// Without pacing by distance every waiting element counts as visible.
TEST_F(Pacing, WithoutDistancesEverythingMountsInOneFrame) {
  core.pace_by_distance = false;
  const std::vector<NodeId> rows = append_rows(100, 100);
  EXPECT_EQ(frame_inserts(), rows);
}

// An op batch started by something else than a frame tick may mount more;
// a second one within the same tick mounts no off-screen element.
TEST_F(Pacing, TheBudgetFollowsWhatStartedTheOpBatch) {
  const std::vector<NodeId> rows = append_rows(100, 400);
  reset_work_budget(core, BudgetStart::Untimed);
  core.frame_resets_held = true;
  EXPECT_EQ(frame_inserts().size(), 384u);
  reset_work_budget(core, BudgetStart::SameTick);
  core.frame_resets_held = true;
  EXPECT_TRUE(frame_inserts().empty());
  reset_work_budget(core, BudgetStart::FrameTick);
  core.frame_resets_held = true;
  EXPECT_EQ(frame_inserts(), slice(rows, 384, 16));
  reset_work_budget(core, BudgetStart::SameTick);
  EXPECT_EQ(core.work_count, 0u) << "nothing waits: the further op batch has its budget";
}

// Off-screen elements stop when the frame's time is used up, whatever the
// count allows.
TEST_F(Pacing, TheTimeBudgetStopsOffScreenMounting) {
  (void)append_rows(100, 10);
  reset_work_budget(core, BudgetStart::FrameTick);
  core.work_start = records::monotonic_now();
  core.work_budget = records::Duration{};
  core.frame_resets_held = true;
  EXPECT_TRUE(frame_inserts().empty());
  EXPECT_EQ(core.tree().pending_attach().size(), 10u);
}

// Waiting entries whose element left its place, or went, are dropped.
TEST_F(Pacing, EntriesThatNoLongerWaitAreDropped) {
  const std::vector<NodeId> rows = append_rows(100, 3);
  remove(6, rows[0]);
  remove(6, rows[1]);
  release(rows[1]);
  EXPECT_EQ(frame_inserts(), (std::vector<NodeId>{rows[2]}));
  EXPECT_TRUE(core.tree().pending_attach().empty());
  // Put back as a scroll view's own child it is the cull pass's: culled,
  // not waiting.
  insert(2, rows[0]);
  EXPECT_TRUE(core.tree().element(key(rows[0])).culled);
  EXPECT_FALSE(core.tree().element(key(rows[0])).attach_pending);
}

// Distances from the visible area: below it, inside it once scrolled, no
// size, and inside a scroll view that zooms.
TEST_F(Pacing, DistancesCountFromTheVisibleArea) {
  const std::vector<NodeId> rows = append_rows(100, 1);
  create(10);
  style(10, {{"height", N(10)}, {"width", N(0)}, {"flexShrink", N(0)}});
  insert(6, 10);
  // Lay the waiting elements out without mounting them.
  core.tree().pending_attach().clear();
  (void)step();
  tree::ScrollViewRecord& scroll = *core.tree().element_mut(key(2)).scroll_view();
  struct Case {
    const char* name;
    float scrolled;
    float zoom_max;
    NodeId element;
    float distance;
  };
  const Case cases[] = {
      {"600 below the visible area", 0, 1, rows[0], 600},
      {"scrolled to show it", 700, 1, rows[0], 0},
      {"scrolled past it", 1500, 1, rows[0], 490},
      {"no width", 0, 1, 10, 0},
      {"directly inside a zooming view", 0, 4, rows[0], 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll.reported_y = c.scrolled;
    scroll.position_valid = true;
    tree::ElementNode& view = core.tree().element_mut(key(2));
    auto& settings = tree::node_extra_mut(view).scroll_settings;
    if (!settings) settings = std::make_unique<tree::ScrollSettings>();
    settings->maximum_zoom_scale = c.zoom_max;
    EXPECT_EQ(attach_distance(core, key(c.element)), c.distance);
  }
}

}  // namespace
}  // namespace qel_core::frame::scroll
