// The anchor state a placement hands on: what counts as a change, the
// bounds-window flag, and the popup size limit that only lives while the
// overlay keeps the anchor rectangle it was recorded for.
#include "qel_core/overlay/anchor_state.h"

#include <gtest/gtest.h>

#include <limits>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/overlay/bounds.h"

namespace qel_core::overlay::anchor_state_test {
namespace {

using frame::testing::CoreFixture;

constexpr records::NodeId kOverlay = 5;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::array<float, 4> kRect{10, 20, 30, 40};

tree::AnchorState at_node(records::NodeId id, std::array<float, 4> rect = kRect,
                          std::uint8_t side = tree::kSideBottom) {
  return {tree::kAnchoredToNode, id, rect, side};
}

// A core with one overlay inserted under node 1. Creating the element as an overlay is what gives
// it the record that these tests read and write.
struct AnchorStateStore : ::testing::Test, CoreFixture {
  AnchorStateStore() {
    create(kOverlay, messages::element_kind::kOverlay);
    insert(1, kOverlay);
  }
  // Looked up afresh on each call; `at` throws if the overlay has no record.
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  bool store(const tree::AnchorState& s) { return store_anchor_state(core, key(kOverlay), s); }
};

TEST_F(AnchorStateStore, OnlyAChangedAnchorIsStored) {
  struct Case {
    const char* name;
    tree::AnchorState next;
    bool stored;
  };
  // Every row is compared with node 3, kRect and the bottom side, and differs in one respect at
  // most. The rectangle row keeps box and side, so the change of kind alone counts.
  const Case cases[] = {
      {"the same node, box and side", at_node(3), false},
      {"another node", at_node(4), true},
      {"a moved box", at_node(3, {11, 20, 30, 40}), true},
      {"another side", at_node(3, kRect, tree::kSideTop), true},
      {"the same box as a rectangle", {tree::kAnchoredToRect, 0, kRect, tree::kSideBottom}, true},
      {"no anchor", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)store(at_node(3));
    // Cleared after the setup store, which may have set it itself.
    core.layout_needed = false;
    EXPECT_EQ(store(c.next), c.stored);
    EXPECT_EQ(core.layout_needed, c.stored) << "a change has the overlay placed again";
    EXPECT_EQ(record().anchored_state.kind, c.next.kind);
    EXPECT_EQ(record().anchor_state.has_value(), c.next.anchored()) << "the placed anchor mirrors it";
  }
  // Relies on the last row having removed the anchor; two unanchored states with the same window
  // flag are equal.
  EXPECT_FALSE(store({})) << "still no anchor";
  EXPECT_TRUE(store(at_node(3, {kNaN, 20, 30, 40})));
  EXPECT_TRUE(store(at_node(3, {kNaN, 20, 30, 40}))) << "a NaN never equals itself";
  EXPECT_FALSE(store_anchor_state(core, key(1), at_node(3))) << "the root has no overlay record";
}

TEST_F(AnchorStateStore, ThePopupLimitLastsWhileTheAnchorRectangleHolds) {
  struct Case {
    const char* name;
    tree::AnchorState next;
    bool kept;
  };
  // The first row turns the overlay to the top so that something is stored at all, yet the
  // rectangle stays kRect and the limit survives. In the second, y goes from 20 to 21, which is
  // enough to drop it.
  const Case cases[] = {
      {"the anchor box did not move", at_node(3, kRect, tree::kSideTop), true},
      {"the anchor box moved", at_node(3, {10, 21, 30, 40}), false},
      {"the anchor went away", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)store(at_node(3));
    // Recorded for kRect, the rectangle the setup store has just placed.
    record().popup_limit = {true, kRect, {100, 50}};
    // An earlier row may have raised the flag, so it is lowered before the store under test.
    core.dispatcher.flags().overlay_refresh = false;
    EXPECT_TRUE(store(c.next));
    EXPECT_EQ(record().popup_limit.set, c.kept);
    EXPECT_EQ(core.dispatcher.flags().overlay_refresh, !c.kept) << "a dropped limit asks for a frame";
  }
}

TEST_F(AnchorStateStore, TheBoundsWindowExistsWhilePlacedInAWindowWithBounds) {
  record().bounds_id = 7;
  (void)store(at_node(3));
  // An id alone is not enough: window 7 has no bounds entry yet.
  EXPECT_FALSE(record().bounds_window_exists);
  (void)set_window_bounds(core, 7, tree::BoundsEntry{0, tree::kBoundsSizeOnly, {300, 200, 0, 0}});
  EXPECT_TRUE(store(at_node(3))) << "only the flag changed";
  EXPECT_TRUE(record().bounds_window_exists);
  // Terminal settings override the entry for window 7, which is still present, so the flag falls
  // and the unchanged anchor is stored again.
  core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  EXPECT_TRUE(store(at_node(3)));
  EXPECT_FALSE(record().bounds_window_exists) << "terminal cells have no bounds window";
}

}  // namespace
}  // namespace qel_core::overlay::anchor_state_test
