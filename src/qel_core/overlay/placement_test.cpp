// Placing an overlay against its anchor inside its window's bounds: side,
// flip, alignment, device pixels, and the onPosition report sent only when
// the outcome changes.
#include "qel_core/overlay/placement.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::overlay::placement_test {
namespace {

using frame::testing::CoreFixture;

constexpr records::NodeId kOverlay = 5;
constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(records::EventKind::Position);

// A 200 x 100 overlay on the bottom side, start aligned, 4 from its anchor,
// in a window whose bounds are (8, 8, 784, 584).
struct OverlayPlace : ::testing::Test, CoreFixture {
  // Bounds run from 8 to 792 across and 8 to 592 down, which is what the expected rooms and flips
  // in these tests are worked out from.
  OverlayPlace() {
    create(kOverlay, messages::element_kind::kOverlay);
    insert(1, kOverlay);
    tree::OverlayRecord& r = record();
    r.option6 = tree::kSideBottom;
    r.option7 = 0;
    r.option8 = 4;
    r.bounds_id = kMainWindow;
    (void)set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsRect, {8, 8, 784, 584}});
  }
  // Looks the record up afresh on each call, and `at` throws when the overlay has none.
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  std::array<float, 2> place_at(std::array<float, 4> anchor, std::array<float, 4> rect = {0, 0, 200, 100}) {
    return place(core, key(kOverlay), tree::PlacedAnchor{anchor, true}, rect);
  }
  // Reads the queue without emptying it, so the count grows over a test. It takes each queued
  // event for an element event carrying a field list; `std::get` throws on another kind.
  std::vector<records::FieldList> reports() {
    std::vector<records::FieldList> out;
    for (const state::ScriptEvent& e : core.script_events) {
      const auto& event = std::get<records::ElementEvent>(e.record);
      EXPECT_EQ(event.target, kOverlay);
      out.push_back(std::get<records::FieldList>(event.payload));
    }
    return out;
  }
};

// The room on a side runs from the anchor's edge plus the gap of 4 to the edge of the bounds. With
// the anchor at y 50 the overlay starts at 50 + 20 + 4 = 74 and has 592 - 74 = 518 below. At y 560
// only 592 - 584 = 8 is left, less than its height of 100, so it goes above: 560 - 4 - 100 = 456,
// with 556 - 8 = 548 of room.
TEST_F(OverlayPlace, BelowTheAnchorWhenThereIsRoomElseFlippedAbove) {
  struct Case {
    const char* name;
    float anchor_y;
    std::array<float, 2> origin;
    std::uint8_t side;
    std::array<float, 2> available;
  };
  const Case cases[] = {
      {"room below", 50, {50, 74}, tree::kSideBottom, {784, 518}},
      {"no room below", 560, {50, 456}, tree::kSideTop, {784, 548}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_at({50, c.anchor_y, 80, 20}), c.origin);
    EXPECT_EQ(record().side, c.side);
    EXPECT_EQ(record().available, c.available);
    // The record keeps the chosen origin together with the laid-out size, not the rectangle that
    // was passed in.
    EXPECT_EQ(record().bounds, (std::array<float, 4>{c.origin[0], c.origin[1], 200, 100}));
  }
}

TEST_F(OverlayPlace, TheOriginLandsOnDevicePixels) {
  core.device_scale = 1.5f;
  // 10.3333 at scale 1.5 is a hair under 15.5 device pixels and is expected on pixel 16, which is
  // 10.6667 in window coordinates.
  const std::array<float, 2> origin = place_at({10.3333f, 50, 80, 20});
  EXPECT_NEAR(origin[0], 16.0f / 1.5f, 1e-5);
  EXPECT_FLOAT_EQ(origin[0] * 1.5f, 16.0f);
  EXPECT_NEAR(snap_coordinate(10.3333f, 1.5f), 10.6667f, 1e-4);
  EXPECT_EQ(snap_coordinate(10.25f, 0), 10.0f) << "no scale counts as 1; a half rounds up only from .5";
}

TEST_F(OverlayPlace, APositionListenerHearsTheOutcomeOnceUntilItChanges) {
  listen(kOverlay, kPositionKind);
  // reports() reads all that is queued, so events from before the first placement must go or they
  // would be counted.
  core.script_events.clear();
  place_at({50, 50, 80, 20});
  std::vector<records::FieldList> sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].fields.size(), 3u);
  EXPECT_EQ(sent[0].fields[0].key, kPlacementField) << "placement, bounds and available, in that order";
  EXPECT_EQ(sent[0].fields[1].key, kBoundsField);
  EXPECT_EQ(sent[0].fields[2].key, kAvailableField);
  EXPECT_EQ(*sent[0].find<std::string>("placement"), "bottom");
  EXPECT_EQ(*sent[0].find<records::RectF>("bounds"), (records::RectF{50, 74, 200, 100}));
  EXPECT_EQ(*sent[0].find<records::SizeF>("available"), (records::SizeF{784, 518}));
  // Nothing changed: no second report.
  place_at({50, 50, 80, 20});
  // The queue still holds the first report, so a count of 1 means that the second placement added
  // nothing.
  EXPECT_EQ(reports().size(), 1u);
  // The anchor moved: the new outcome is reported.
  place_at({60, 50, 80, 20});
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(*reports()[1].find<records::RectF>("bounds"), (records::RectF{60, 74, 200, 100}));
}

TEST_F(OverlayPlace, WithoutBoundsTheLaidOutOriginStays) {
  record().bounds_id = 77;  // no table entry and no such window
  // The laid-out origin is away from zero here, so an origin that was kept can be told from one
  // that was reset.
  EXPECT_EQ(place_at({50, 50, 80, 20}, {3, 4, 200, 100}), (std::array<float, 2>{3, 4}));
  EXPECT_EQ(record().side, tree::kNoSide);
}

TEST_F(OverlayPlace, EndAlignmentFollowsTheDirection) {
  // End alignment puts the overlay's right edge on the anchor's, 300 + 80 = 380, so it starts at
  // 380 - 200 = 180. Right to left, the end is the left edge and the overlay starts at 300.
  record().option7 = 2;
  EXPECT_EQ(place_at({300, 50, 80, 20}), (std::array<float, 2>{180, 74})) << "right edges line up";
  core.tree().element_mut(key(kOverlay)).class_state.resolved_direction = tree::classes::kRightToLeft;
  EXPECT_EQ(place_at({300, 50, 80, 20}), (std::array<float, 2>{300, 74})) << "left edges line up";
}

// An item of the overlay lined up with the anchor: its middle meets the
// anchor's, whatever side the overlay prefers.
TEST_F(OverlayPlace, AnAlignedItemMeetsTheAnchorsMiddle) {
  constexpr records::NodeId kItem = 9;
  create(kItem);
  insert(kOverlay, kItem);
  tree::ElementNode& item = core.tree().element_mut(key(kItem));
  item.mounted = true;
  // No layout runs in this test, so the item's rectangle is set by hand. The overlay is laid out
  // at (0, 0), which puts the item's middle 40 + 10 = 50 below the overlay's top.
  item.window_rect = {0, 40, 200, 20};
  record().option12 = kItem;
  // The anchor's middle is at 300 + 10 = 310, so the overlay's top goes to 310 - 50 = 260. It
  // covers the anchor, and the gap of 4 plays no part.
  EXPECT_EQ(place_at({50, 300, 80, 20}), (std::array<float, 2>{50, 260}));
  EXPECT_EQ(record().side, tree::kSideBottom);
  EXPECT_EQ(record().available, (std::array<float, 2>{784, 584})) << "the whole bounds";
  // The middle is at 13 here, which would put the top at -37; the bounds begin at 8.
  EXPECT_EQ(place_at({50, 8, 80, 10}), (std::array<float, 2>{50, 8})) << "held inside the bounds";
  // The item's middle is now 10 + 20 = 30 below the overlay's top, hence 310 - 30 = 280.
  core.tree().element_mut(key(kItem)).window_rect = {0, 10, 200, 40};
  EXPECT_EQ(place_at({50, 300, 80, 20}), (std::array<float, 2>{50, 280})) << "a moved item is measured again";
  record().option12 = 99;
  // With no item to line up, the bottom side applies again: 300 + 20 + 4 = 324.
  EXPECT_EQ(place_at({50, 300, 80, 20}), (std::array<float, 2>{50, 324})) << "no such item: the side rules";
}

// Fit mode: once the script sized the overlay to the room it was told of,
// the overlay is placed with its content's extent, cut to its side's room.
TEST_F(OverlayPlace, InFitModeTheContentsExtentChoosesTheSide) {
  layout::LayoutTree& layout = core.tree().layout_tree();
  layout::LayoutNode& node = layout.node_mut(*core.tree().element(key(kOverlay)).layout);
  // Changes a copy of the style and hands the node a new shared one, so the record it held before
  // is left as it was.
  const auto height_style = [&](float v) {
    layout::LayoutStyleRecord style = *node.style;
    style.layout.size.height = qel_layout::Length::px(v);
    node.style = layout::SharedLayoutStyle::make(style);
  };
  struct Case {
    const char* name;
    bool fit;
    float style_height;
    float laid_out_height;
    float y;
  };
  // Below the anchor at y 400 there are 168 points, above it 388.
  const Case cases[] = {
      {"not in fit mode: too tall for either side", false, 518, 518, 8},
      {"the content needs 300: it fits above", true, 518, 518, 96},
      {"laid out shorter than told: its own height", true, 518, 200, 196},
      {"a height the script was not told of", true, 400, 518, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record().fit = c.fit;
    // Set again for each case, because every placement works on the same record and may leave its
    // own fit values behind.
    record().fit_extents = {784, 518};
    record().fit_available.reset();
    // place_at passes no text measuring, so the content's height of 300 is supplied here.
    record().fit_measured = 300;
    height_style(c.style_height);
    EXPECT_EQ(place_at({50, 400, 80, 20}, {0, 0, 200, c.laid_out_height})[1], c.y);
  }
}

TEST_F(OverlayPlace, TheFirstReportToAListenerSwitchesFitModeOn) {
  place_at({50, 50, 80, 20});
  EXPECT_FALSE(record().fit) << "nobody heard the room";
  listen(kOverlay, kPositionKind);
  // The anchor has to move: with the same outcome no event would be queued, and fit mode would
  // stay off even with a listener.
  place_at({60, 50, 80, 20});
  EXPECT_TRUE(record().fit);
  EXPECT_EQ(record().fit_extents, (std::array<float, 2>{784, 518}));
}

// On terminal cells the overlay keeps a cell clear round its box, and one
// without an anchor is kept inside its window.
TEST_F(OverlayPlace, OnTerminalCellsTheOverlayKeepsItsClearance) {
  // A cell is 8 wide and 16 high, so the clearance is 8 at the left and right and 16 above and
  // below.
  core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  layout::LayoutTree& layout = core.tree().layout_tree();
  layout.node_mut(*core.tree().element(key(kOverlay)).layout).layout.size = {20, 10};
  (void)set_window_bounds(core, kMainWindow, std::nullopt);
  // With the window's bounds entry removed, these 80 x 48 are the limits. The first case ends at
  // 63 + 20 = 83, so it moves to 80 - 8 - 20 = 52. The last moves down from 0 to 16, where it ends
  // with its clearance at 42, inside 48.
  core.window_size = {80, 48};
  record().option9_seen = false;
  struct Case {
    const char* name;
    std::array<float, 4> rect;
    std::array<float, 2> origin;
  };
  const Case cases[] = {
      {"3 past the right edge: back by 3 and a cell", {63, 20, 20, 10}, {52, 20}},
      {"inside with its clearance: stays", {20, 20, 20, 10}, {20, 20}},
      {"above the top: down to a cell clear", {20, 0, 20, 10}, {20, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place(core, key(kOverlay), std::nullopt, c.rect), c.origin);
    EXPECT_EQ(record().anchored_state.kind, tree::kAnchoredToRect) << "its own box stands for the anchor";
  }
  // Off terminal cells nothing pulls an overlay without an anchor back inside, so the same
  // rectangle keeps its 63.
  core.settings.terminal.reset();
  EXPECT_EQ(place(core, key(kOverlay), std::nullopt, {63, 20, 20, 10}), (std::array<float, 2>{63, 20}));
  EXPECT_EQ(record().anchored_state.kind, tree::kNotAnchored);
}

}  // namespace
}  // namespace qel_core::overlay::placement_test
