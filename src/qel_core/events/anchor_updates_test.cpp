// Overlay anchors that change behind the overlay code: external anchors
// reported by id, and scroll views that move the elements overlays are
// anchored to, through the core's handling of the reports.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/events/anchor_updates.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/event_test_support.h"

namespace qel_core::core::inline events {
namespace {

namespace ee = engine_event;
using style::StyleInput;
using Lines = std::vector<std::string>;


struct AnchorUpdates : ::testing::Test, testing::EventFixture {
  void SetUp() override {
    style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  }
  void box(node_id::NodeId id, node_id::NodeId parent, std::uint8_t kind = frame::testing::kViewKind) {
    create(id, kind);
    style(id, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(20)}});
    insert(parent, id);
  }
  // An overlay with a 40 x 30 box, anchored to `anchor` (0: none given).
  void overlay(node_id::NodeId id, node_id::NodeId anchor) {
    create(id, element_kind::kOverlay);
    box(id + 1, id);
    insert(1, id);
    if (anchor != 0) {
      apply({op_record::SetNativeProp{
          id, commands::testing::sub_pv(prop_value::PropKind::PopoverGroup, 1, std::int64_t{anchor})}});
    }
  }
  overlay::OverlayRecord& record(node_id::NodeId id) { return core.tree().overlays().records.at(key(id)); }
  std::vector<overlay::ExternalAnchorEntry>& external() { return core.tree().overlays().external_anchors; }
  bool& refresh() { return core.dispatcher.flags().overlay_refresh; }
  std::vector<std::int32_t> ids() {
    std::vector<std::int32_t> out;
    for (const auto& e : external()) out.push_back(e.id);
    return out;
  }
};

TEST_F(AnchorUpdates, TheSameAnchorRectangleTwiceChangesNothing) {
  overlay(5, 0);
  lay_out();
  record(5).external_anchor = 4;
  EXPECT_TRUE(send(ee::ExternalAnchorArea{4, true, {200, 100, 50, 10}}));
  EXPECT_TRUE(refresh());
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 200 110 100 20"}));
  refresh() = false;
  EXPECT_TRUE(send(ee::ExternalAnchorArea{4, true, {200, 100, 50, 10}}));
  EXPECT_FALSE(refresh());
  EXPECT_EQ(only(step(), "SetFrame 5"), Lines{});
  // A point under the same id replaces the rectangle (the kinds differ).
  EXPECT_TRUE(send(ee::ExternalAnchorPoint{4, true, {200, 100}}));
  EXPECT_TRUE(refresh());
  ASSERT_EQ(external().size(), 1u);
  EXPECT_TRUE(external()[0].anchor.point);
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 200 100 100 20"}));
}

TEST_F(AnchorUpdates, ExternalAnchorsAreSetChangedAndRemovedById) {
  const auto set = [&](std::int32_t id, bool present) {
    return anchor_updates::set_external_anchor(
        core, id, present ? std::optional{overlay::ExternalAnchor{false, {1, 2, 3, 4}}} : std::nullopt);
  };
  EXPECT_TRUE(set(1, true));
  EXPECT_TRUE(set(2, true));
  EXPECT_TRUE(set(3, true));
  EXPECT_FALSE(refresh()) << "no overlay is placed against them";
  EXPECT_FALSE(set(2, true));
  // The last entry fills the gap, and every other id is still found.
  EXPECT_TRUE(set(2, false));
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_FALSE(set(2, false));
  EXPECT_FALSE(set(3, true));
  EXPECT_TRUE(set(1, false));
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{3}));
  // A NaN never equals itself: the report counts as a change.
  const overlay::ExternalAnchor nan{false, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}};
  EXPECT_TRUE(anchor_updates::set_external_anchor(core, 5, nan));
  EXPECT_TRUE(anchor_updates::set_external_anchor(core, 5, nan));
  // The main window's rectangle is anchor 1.
  EXPECT_TRUE(send(ee::ExternalAnchor{true, {0, 0, 10, 10}}));
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{3, 5, 1}));
  EXPECT_TRUE(send(ee::ExternalAnchor{false, {}}));
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{3, 5}));
}

// Scroll view 3 holds the anchor 9 of overlay 5 above content that lets
// it scroll by 100; anchor 13, outside it, holds overlay 11.
TEST_F(AnchorUpdates, AScrollThatMovesTheOffsetPlacesTheOverlaysAnchoredInsideItAgain) {
  box(3, 1, element_kind::kScroll);
  box(9, 3);
  create(19);
  style(19, {{"height", StyleInput::num(100)}});
  insert(3, 19);
  box(13, 1);
  overlay(5, 9);
  overlay(11, 13);
  lay_out();
  ASSERT_TRUE(record(5).anchor_state.has_value());
  ASSERT_TRUE(record(11).anchor_state.has_value());
  refresh() = false;

  EXPECT_TRUE(send(ee::ScrollOffset{{0, 15}, 3, 1}));
  EXPECT_FALSE(record(5).anchor_state.has_value());
  EXPECT_TRUE(record(11).anchor_state.has_value()) << "anchored outside the scrolled view";
  EXPECT_TRUE(refresh());
  lay_out();
  ASSERT_TRUE(record(5).anchor_state.has_value());
  refresh() = false;

  // The same offset again touches no overlay.
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 15}, 3, 2}));
  EXPECT_TRUE(record(5).anchor_state.has_value());
  EXPECT_FALSE(refresh());
  // Nor does a scroll of another view.
  box(15, 1, element_kind::kScroll);
  lay_out();
  refresh() = false;
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 30}, 15, 1}));
  EXPECT_TRUE(record(5).anchor_state.has_value());
  EXPECT_FALSE(refresh());
}

}  // namespace
}  // namespace qel_core::core::events
