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
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  std::array<float, 2> place_at(std::array<float, 4> anchor, std::array<float, 4> rect = {0, 0, 200, 100}) {
    return place(core, key(kOverlay), tree::PlacedAnchor{anchor, true}, rect);
  }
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
    EXPECT_EQ(record().bounds, (std::array<float, 4>{c.origin[0], c.origin[1], 200, 100}));
  }
}

TEST_F(OverlayPlace, TheOriginLandsOnDevicePixels) {
  core.device_scale = 1.5f;
  const std::array<float, 2> origin = place_at({10.3333f, 50, 80, 20});
  EXPECT_NEAR(origin[0], 16.0f / 1.5f, 1e-5);
  EXPECT_FLOAT_EQ(origin[0] * 1.5f, 16.0f);
  EXPECT_NEAR(snap_coordinate(10.3333f, 1.5f), 10.6667f, 1e-4);
  EXPECT_EQ(snap_coordinate(10.25f, 0), 10.0f) << "no scale counts as 1; a half rounds up only from .5";
}

TEST_F(OverlayPlace, APositionListenerHearsTheOutcomeOnceUntilItChanges) {
  listen(kOverlay, kPositionKind);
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
  EXPECT_EQ(reports().size(), 1u);
  // The anchor moved: the new outcome is reported.
  place_at({60, 50, 80, 20});
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(*reports()[1].find<records::RectF>("bounds"), (records::RectF{60, 74, 200, 100}));
}

TEST_F(OverlayPlace, WithoutBoundsTheLaidOutOriginStays) {
  record().bounds_id = 77;  // no table entry and no such window
  EXPECT_EQ(place_at({50, 50, 80, 20}, {3, 4, 200, 100}), (std::array<float, 2>{3, 4}));
  EXPECT_EQ(record().side, tree::kNoSide);
}

TEST_F(OverlayPlace, EndAlignmentFollowsTheDirection) {
  record().option7 = 2;
  EXPECT_EQ(place_at({300, 50, 80, 20}), (std::array<float, 2>{180, 74})) << "right edges line up";
  core.tree().element_mut(key(kOverlay)).class_state.resolved_direction = tree::classes::kRightToLeft;
  EXPECT_EQ(place_at({300, 50, 80, 20}), (std::array<float, 2>{300, 74})) << "left edges line up";
}

}  // namespace
}  // namespace qel_core::overlay::placement_test
