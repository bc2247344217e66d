// Presses outside overlays, through the core's handling of a pressed point
// and of the three press reports: which overlays are told, in what order
// against the press itself, and when the press is swallowed.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/events/press_outside.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/event_test_support.h"

namespace qel_core::core::inline events {
namespace {

namespace ee = engine_event;
namespace ev = element_event;
using event_kind::EventKind;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kPressOutside = 59;
constexpr std::uint8_t kPressDown = 13;

// Under the root: the trigger 3, overlay 5 holding 7 and overlay 9 holding
// 11; both overlays listen for presses outside them.
struct Overlays : testing::EventFixture {
  Overlays() {
    create(3);
    insert(1, 3);
    listen(3, kPressDown);
    for (const auto& [overlay, inside] : {std::pair{5, 7}, std::pair{9, 11}}) {
      create(overlay, element_kind::kOverlay);
      create(inside);
      insert(overlay, inside);
      insert(1, overlay);
      listen(overlay, kPressOutside);
      listen(inside, kPressDown);
    }
    lay_out();
    EXPECT_EQ(core.tree().overlays().stack.size(), 2u);
  }
  void option(node_id::NodeId overlay, std::uint8_t sub_kind, std::int64_t value) {
    apply({op_record::SetNativeProp{
        overlay, commands::testing::sub_pv(prop_value::PropKind::PopoverGroup, sub_kind, value)}});
  }
  void lets_presses_through(node_id::NodeId overlay) { option(overlay, 14, 1); }
  // A press down on `target` at (40, 50) in the window; the deliveries it made.
  Lines press(node_id::NodeId target, std::uint8_t flag = 0) {
    script.delivered.clear();
    ev::Point point;
    point.page_position = {40, 50};
    point.flag = flag;
    EXPECT_TRUE(send(target, EventKind::PressDown, point));
    return script.lines();
  }
  Lines report(ee::EngineEvent event) {
    script.delivered.clear();
    EXPECT_TRUE(send(std::move(event)));
    return script.lines();
  }
};

struct PressOutside : ::testing::Test, Overlays {};

TEST_F(PressOutside, APressInsideAnOverlayTellsTheOtherOneWhichSwallowsThePress) {
  EXPECT_EQ(press(11), (Lines{"PressOutside 5"}));
  const ev::EventPayload& data = script.delivered.front().payload;
  EXPECT_EQ(data, (ev::EventPayload{ev::FieldList{{{"pagePosition", ev::PointF{40, 50}}}}}));
}

TEST_F(PressOutside, ThePressGoesOnAfterTheNoticesWhenEveryNotifiedOverlayLetsPressesThrough) {
  lets_presses_through(5);
  EXPECT_EQ(press(11), (Lines{"PressOutside 5", "PressDown 11", "PressDown 9", "PressDown 1"}));
  // A press outside both: 9 lets nothing through, so both are told and the
  // press ends there.
  EXPECT_EQ(press(3), (Lines{"PressOutside 5", "PressOutside 9"}));
  lets_presses_through(9);
  EXPECT_EQ(press(3), (Lines{"PressOutside 5", "PressOutside 9", "PressDown 3", "PressDown 1"}));
}

TEST_F(PressOutside, OverlaysThatAreNotToldAreLeftOut) {
  struct Case {
    const char* name;
    std::function<void(Overlays&)> arrange;
    node_id::NodeId target;
    std::uint8_t flag;
    Lines expected;
  };
  const Case cases[] = {
      {"a press whose point is flagged", [](Overlays&) {}, 3, 1, {"PressDown 3", "PressDown 1"}},
      {"the overlay's trigger", [](Overlays& f) { f.option(5, 13, (std::int64_t{1} << 32) | 3); }, 3, 0,
       {"PressOutside 9"}},
      {"a closing overlay neither hears nor swallows",
       [](Overlays& f) {
         f.option(5, 15, 1);
         f.option(9, 15, 1);
       },
       3, 0, {"PressDown 3", "PressDown 1"}},
      {"an overlay that stopped listening",
       [](Overlays& f) {
         f.apply({op_record::SetEventListening{9, kPressOutside, 0}});
         f.lets_presses_through(5);
       },
       11, 0, {"PressOutside 5", "PressDown 11", "PressDown 9", "PressDown 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlays f;
    c.arrange(f);
    EXPECT_EQ(f.press(c.target, c.flag), c.expected);
  }
}

TEST_F(PressOutside, ThePressReportsTellTheOverlaysOfTheirScope) {
  EXPECT_EQ(report(ee::PressPosition{{1, 2}}), (Lines{"PressOutside 5", "PressOutside 9"}));
  EXPECT_EQ(script.delivered.back().payload, (ev::EventPayload{ev::FieldList{{{"pagePosition", ev::PointF{1, 2}}}}}));
  EXPECT_EQ(report(ee::NodePointerPosition{{1, 2}, 7}), (Lines{"PressOutside 9"}));
  EXPECT_EQ(report(ee::NodePointerPosition{{1, 2}, 99}), Lines{});
  EXPECT_EQ(report(ee::PopupPressPosition{{1, 2}, node_id::kRootNode}), (Lines{"PressOutside 5", "PressOutside 9"}));
  EXPECT_EQ(report(ee::PopupPressPosition{{1, 2}, 77}), Lines{});
  // Reports never stand for a press of their own.
  EXPECT_EQ(script.of(EventKind::PressDown, 3).size(), 0u);
}

TEST_F(PressOutside, WithoutShownOverlaysNothingIsCollected) {
  for (node_id::NodeId overlay : {5, 9}) {
    remove(1, overlay);
    release(overlay);
  }
  lay_out();
  EXPECT_TRUE(core.tree().overlays().stack.empty());
  EXPECT_EQ(press(3), (Lines{"PressDown 3", "PressDown 1"}));
  EXPECT_EQ(report(ee::PressPosition{{1, 2}}), Lines{});
}

}  // namespace
}  // namespace qel_core::core::events
