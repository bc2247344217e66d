// Presses outside overlays, through the core's handling of a pressed point
// and of the three press reports: which overlays are told, in what order
// against the press itself, and when the press is swallowed.
#include "qel_core/events/press_outside.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/event_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::events {
namespace {

namespace ee = messages;
namespace ev = records;
using records::EventKind;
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
      create(overlay, messages::element_kind::kOverlay);
      create(inside);
      insert(overlay, inside);
      insert(1, overlay);
      listen(overlay, kPressOutside);
      listen(inside, kPressDown);
    }
    lay_out();
    EXPECT_EQ(core.tree().overlays().stack.size(), 2u);
  }
  void option(records::NodeId overlay, std::uint8_t sub_kind, std::int64_t value) {
    apply({messages::SetNativeProp{overlay,
                                   commands::testing::sub_pv(messages::PropKind::PopoverGroup, sub_kind, value)}});
  }
  void lets_presses_through(records::NodeId overlay) { option(overlay, 14, 1); }
  // A press down on `target` at (40, 50) in the window; the deliveries it made.
  Lines press(records::NodeId target, std::uint8_t flag = 0) {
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
    records::NodeId target;
    std::uint8_t flag;
    Lines expected;
  };
  const Case cases[] = {
      {"a press whose point is flagged", [](Overlays&) {}, 3, 1, {"PressDown 3", "PressDown 1"}},
      {"the overlay's trigger",
       [](Overlays& f) { f.option(5, 13, (std::int64_t{1} << 32) | 3); },
       3,
       0,
       {"PressOutside 9"}},
      {"a closing overlay neither hears nor swallows",
       [](Overlays& f) {
         f.option(5, 15, 1);
         f.option(9, 15, 1);
       },
       3,
       0,
       {"PressDown 3", "PressDown 1"}},
      {"an overlay that stopped listening",
       [](Overlays& f) {
         f.apply({messages::SetEventListening{9, kPressOutside, 0}});
         f.lets_presses_through(5);
       },
       11,
       0,
       {"PressOutside 5", "PressDown 11", "PressDown 9", "PressDown 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlays f;
    c.arrange(f);
    EXPECT_EQ(f.press(c.target, c.flag), c.expected);
  }
}

// A press on the element an overlay hangs from is that element's, not a
// press outside the overlay: the trigger option 13 names, or, while option
// 13 was never given, the element its placement names by id. Overlay 5 is
// the one arranged; 9 is told of every press here, as a control. Node 13
// stands elsewhere, 15 inside the trigger 3.
TEST_F(PressOutside, APressOnTheElementAnOverlayHangsFromIsNotOutsideIt) {
  constexpr std::int64_t kNode = std::int64_t{1} << 32;
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::int64_t>> options;  // of overlay 5
    records::NodeId target;
    bool five_told;
  };
  const Case cases[] = {
      {"placed against 3 by id", {{1, 3}}, 3, false},
      {"placed against 3 as its trigger", {{4, 3}}, 3, false},
      {"placed between 3 and 13", {{5, (std::int64_t{13} << 32) | 3}}, 3, false},
      {"a press inside the element it is placed against", {{1, 3}}, 15, false},
      {"placed against 13, the press on 3", {{1, 13}}, 3, true},
      {"the trigger 3 names it, placed against 13: the press on 13", {{1, 13}, {13, kNode | 3}}, 13, true},
      {"the trigger 3 names it, placed against 13: the press on 3", {{1, 13}, {13, kNode | 3}}, 3, false},
      {"option 13 given as none: the placement's element is not its own", {{1, 3}, {13, 0}}, 3, true},
      {"placed where it sits, under the root", {}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlays f;
    f.create(13);
    f.insert(1, 13);
    f.create(15);
    f.insert(3, 15);
    for (const auto& [sub_kind, value] : c.options) f.option(5, sub_kind, value);
    f.lets_presses_through(5);
    f.lets_presses_through(9);
    f.lay_out();
    ASSERT_EQ(f.core.tree().overlays().stack.size(), 2u);
    Lines told;
    for (const std::string& line : f.press(c.target)) {
      if (line.starts_with("PressOutside")) told.push_back(line);
    }
    EXPECT_EQ(told, c.five_told ? (Lines{"PressOutside 5", "PressOutside 9"}) : (Lines{"PressOutside 9"}));
  }
}

TEST_F(PressOutside, ThePressReportsTellTheOverlaysOfTheirScope) {
  EXPECT_EQ(report(ee::PressPosition{{1, 2}}), (Lines{"PressOutside 5", "PressOutside 9"}));
  EXPECT_EQ(script.delivered.back().payload, (ev::EventPayload{ev::FieldList{{{"pagePosition", ev::PointF{1, 2}}}}}));
  EXPECT_EQ(report(ee::NodePointerPosition{{1, 2}, 7}), (Lines{"PressOutside 9"}));
  EXPECT_EQ(report(ee::NodePointerPosition{{1, 2}, 99}), Lines{});
  EXPECT_EQ(report(ee::PopupPressPosition{{1, 2}, records::kRootNode}), (Lines{"PressOutside 5", "PressOutside 9"}));
  EXPECT_EQ(report(ee::PopupPressPosition{{1, 2}, 77}), Lines{});
  // Reports never stand for a press of their own.
  EXPECT_EQ(script.of(EventKind::PressDown, 3).size(), 0u);
}

// A press report that an overlay swallows takes the press events of the
// gesture it began (sent after the report, as a button's events are) off
// the pressed node and its ancestors; the gesture ends with its Press, a
// second press-down or an event elsewhere, and later presses go on.
TEST_F(PressOutside, APressAReportSwallowedKeepsItsGesturesPressEventsFromThePressedNodes) {
  using Gesture = std::vector<std::pair<records::NodeId, EventKind>>;
  struct Case {
    const char* name;
    bool passes_through;  // both overlays let presses through
    Gesture gesture;
    Lines expected;
  };
  const Gesture click{{3, EventKind::PressDown}, {3, EventKind::PressUp}, {3, EventKind::Press}};
  const Case cases[] = {
      {"a click: swallowed, then the next click goes on",
       false,
       {click[0], click[1], click[2], click[0], click[2]},
       {"PressDown 3", "PressDown 1", "Press 3", "Press 1"}},
      {"a long press on an ancestor of the hit node", false, {{1, EventKind::LongPress}, {1, EventKind::Press}}, {}},
      {"released off the node, then a new press-down",
       false,
       {click[0], click[1], click[0], click[2]},
       {"PressDown 3", "PressDown 1", "Press 3", "Press 1"}},
      {"a press on another node ends the gesture",
       false,
       {{11, EventKind::PressDown}, click[2]},
       {"PressDown 11", "PressDown 9", "PressDown 1", "Press 3", "Press 1"}},
      {"overlays that let presses through",
       true,
       {click[0], click[2]},
       {"PressDown 3", "PressDown 1", "Press 3", "Press 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlays f;
    for (records::NodeId id : {1, 3}) {
      f.listen(id, records::to_byte(EventKind::Press));
      f.listen(id, records::to_byte(EventKind::LongPress));
    }
    if (c.passes_through) {
      f.lets_presses_through(5);
      f.lets_presses_through(9);
    }
    EXPECT_EQ(f.report(ee::NodePointerPosition{{40, 50}, 3}), (Lines{"PressOutside 5", "PressOutside 9"}));
    f.script.delivered.clear();
    for (const auto& [target, kind] : c.gesture) {
      EXPECT_TRUE(f.send(target, kind, ev::PointerClick{.page_position = {40, 50}, .click_count = 1}));
    }
    EXPECT_EQ(f.script.lines(), c.expected);
  }
}

// A press released off the node it began on sends no press event when the
// node hears only Press: the end of that press ends the gesture it began,
// so the node's next press reaches it; the end of a press elsewhere leaves
// the gesture as it was.
TEST_F(PressOutside, TheEndOfASwallowedPressLetsTheNextPressOnItsNodeThrough) {
  struct Case {
    const char* name;
    records::NodeId ended;
    Lines expected;
  };
  for (const Case& c : {Case{"the press on 3 ended", 3, {"Press 3", "Press 1"}},
                        Case{"another press ended", 11, {}}}) {
    SCOPED_TRACE(c.name);
    Overlays f;
    for (records::NodeId id : {1, 3}) f.listen(id, records::to_byte(EventKind::Press));
    EXPECT_EQ(f.report(ee::NodePointerPosition{{40, 50}, 3}), (Lines{"PressOutside 5", "PressOutside 9"}));
    EXPECT_EQ(f.report(ee::NodePressEnd{c.ended}), Lines{});
    // The overlays close: the next press is reported to nobody.
    for (records::NodeId overlay : {5, 9}) {
      f.remove(1, overlay);
      f.release(overlay);
    }
    f.lay_out();
    f.script.delivered.clear();
    EXPECT_TRUE(f.send(3, EventKind::Press, ev::PointerClick{.page_position = {40, 50}, .click_count = 1}));
    EXPECT_EQ(f.script.lines(), c.expected);
  }
}

// Overlay 5 swallows presses outside it, 9 lets them through: a press in
// 5 (on 7) reaches 7, one in 9 (on 11) does not.
TEST_F(PressOutside, APressReportInsideTheSwallowingOverlayKeepsItsPress) {
  lets_presses_through(9);
  listen(7, records::to_byte(EventKind::Press));
  listen(11, records::to_byte(EventKind::Press));
  for (const auto& [node, told, expected] :
       {std::tuple{records::NodeId{7}, Lines{"PressOutside 9"}, Lines{"Press 7", "Press 5", "Press 1"}},
        std::tuple{records::NodeId{11}, Lines{"PressOutside 5"}, Lines{}}}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(report(ee::NodePointerPosition{{40, 50}, node}), told);
    script.delivered.clear();
    EXPECT_TRUE(send(node, EventKind::Press, ev::PointerClick{.click_count = 1}));
    EXPECT_EQ(script.lines(), expected);
  }
}

TEST_F(PressOutside, WithoutShownOverlaysNothingIsCollected) {
  for (records::NodeId overlay : {5, 9}) {
    remove(1, overlay);
    release(overlay);
  }
  lay_out();
  EXPECT_TRUE(core.tree().overlays().stack.empty());
  EXPECT_EQ(press(3), (Lines{"PressDown 3", "PressDown 1"}));
  EXPECT_EQ(report(ee::PressPosition{{1, 2}}), Lines{});
}

}  // namespace
}  // namespace qel_core::events
