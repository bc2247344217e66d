#include "qel_core/tree/classes/class_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/tree/paint_records.h"

namespace qel_core::tree::classes {
namespace {

using commands::testing::pv;
using frame::testing::CoreFixture;
using messages::PropKind;

void classes(CoreFixture& f, records::NodeId id, const std::string& text) {
  f.apply({messages::SetNativeProp{id, pv(PropKind::Class, commands::testing::shared(text.c_str()))}});
}

// Sets a node's mode: "none" and "auto" through its classes, the two box
// modes through its inline style; "" leaves it unset.
void set_mode(CoreFixture& f, records::NodeId id, std::string_view mode) {
  if (mode == "box-none" || mode == "box-only") {
    f.style(id, {{"pointerEvents", style::StyleInput::str(mode)}});
  } else if (!mode.empty()) {
    classes(f, id, "pointer-events-" + std::string(mode));
  }
}

// The walk on a chain root > 2 > 4 > 6, 2 receiving `inherited`: what it
// answers and which of 2, 4 and 6 keep the descendant-mode flag.
TEST(ClassModeTest, TheWalkAnswersWhetherAModeOtherThanNoneIsSetWhereNoneReachesIt) {
  struct Case {
    const char* name;
    std::uint8_t inherited;
    std::vector<std::string_view> modes;  // of 2, 4, 6
    bool answer;
    std::vector<bool> flags;  // of 2, 4, 6
  };
  const Case cases[] = {
      {"under none, a child that sets auto", kModeNone, {"", "auto", ""}, true, {true, false, false}},
      {"under none, a child that sets none", kModeNone, {"", "none", ""}, false, {false, false, false}},
      {"under none, nothing set", kModeNone, {"", "", ""}, false, {false, false, false}},
      {"under none, auto further down", kModeNone, {"", "", "auto"}, true, {true, true, false}},
      {"under none, box-only below a none", kModeNone, {"", "none", "box-only"}, true, {true, true, false}},
      {"a box-none node under none answers for itself", kModeNone, {"box-none", "auto", ""}, true,
       {false, false, false}},
      {"below box-none the children take auto: an override does not count", kModeNotSet, {"box-none", "", "auto"},
       false, {false, false, false}},
      {"below box-only a none of its own starts again", kModeNotSet, {"box-only", "none", "auto"}, true,
       {true, true, false}},
      {"no mode above: a none node with auto below", kModeNotSet, {"none", "auto", ""}, true, {true, false, false}},
      {"no mode anywhere", kModeNotSet, {"", "", ""}, false, {false, false, false}},
  };
  const records::NodeId ids[] = {2, 4, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    for (records::NodeId id : ids) f.create(id);
    f.insert(1, 2);
    f.insert(2, 4);
    f.insert(4, 6);
    for (int i = 0; i < 3; ++i) set_mode(f, ids[i], c.modes[i]);
    EXPECT_EQ(propagate_class_mode(f.core.tree(), f.key(2), c.inherited), c.answer);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.core.tree().element(f.key(ids[i])).descendant_mode, c.flags[i]) << "node " << ids[i];
    }
  }
}

// The frame update resolves the hit-test modes from the modes the classes
// set: a `none` layer with a child that takes the pointer again is
// hit-tested as box-none, so that the child stays reachable; once the
// child sets nothing, the layer is `none` as a whole and the paint record
// of each changed element carries its new mode.
TEST(ClassModeTest, TheFrameUpdateHitTestsANoneLayerAsBoxNoneWhileAChildTakesThePointerAgain) {
  CoreFixture f;
  for (records::NodeId id : {2u, 4u, 6u}) f.create(id);
  f.insert(1, 2);
  f.insert(2, 4);
  f.insert(2, 6);
  classes(f, 2, "pointer-events-none");
  classes(f, 6, "pointer-events-auto");
  frame::frame_update(f.core);
  const auto hit = [&](records::NodeId id) { return f.core.tree().element(f.key(id)).hit_mode; };
  EXPECT_TRUE(f.core.tree().element(f.key(2)).descendant_mode);
  EXPECT_EQ(hit(2), kModeBoxNone) << "the layer passes the pointer to its children";
  EXPECT_EQ(hit(4), kModeNone) << "a child that sets nothing inherits none";
  EXPECT_EQ(hit(6), kModeAuto);
  EXPECT_EQ(tree::node_paint_record(f.core.tree().element(f.key(2)))->pointer_events, kModeBoxNone);

  classes(f, 6, "p-1");
  frame::frame_update(f.core);
  EXPECT_FALSE(f.core.tree().element(f.key(2)).descendant_mode);
  EXPECT_EQ(hit(2), kModeNone) << "nothing below takes the pointer: the layer is none as a whole";
  EXPECT_EQ(hit(4), kModeAuto) << "covered by the layer, which leaves its whole subtree out";
  EXPECT_EQ(tree::node_paint_record(f.core.tree().element(f.key(2)))->pointer_events, kModeNone);
}

// Elements that set no mode of their own take the mode of where they are
// put: one inserted into a `none` layer that passes the pointer to a
// child is not hit, and one moved out of such a layer is hit again,
// without any style change to resolve the modes.
TEST(ClassModeTest, AnElementThatSetsNoModeTakesTheModeOfWhereItIsInserted) {
  struct Case {
    const char* name;
    records::NodeId parent;  // 2: the layer, 1: the page
    records::NodeId child;   // 8: a new element, 4: the layer's plain child
    std::uint8_t hit;
  };
  const Case cases[] = {
      {"a new element inserted into the layer", 2, 8, kModeNone},
      {"the layer's plain child moved to the page", 1, 4, kModeAuto},
      {"a new element inserted into the page", 1, 8, kModeAuto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    for (records::NodeId id : {2u, 4u, 6u, 8u}) f.create(id);
    f.insert(1, 2);
    f.insert(2, 4);
    f.insert(2, 6);
    classes(f, 2, "pointer-events-none");
    classes(f, 6, "pointer-events-auto");
    classes(f, 8, "p-1");
    frame::frame_update(f.core);
    ASSERT_EQ(f.core.tree().element(f.key(2)).hit_mode, kModeBoxNone);
    ASSERT_EQ(f.core.tree().element(f.key(4)).hit_mode, kModeNone);
    f.insert(c.parent, c.child);
    frame::frame_update(f.core);
    EXPECT_EQ(f.core.tree().element(f.key(c.child)).hit_mode, c.hit);
    EXPECT_EQ(tree::node_paint_record(f.core.tree().element(f.key(c.child)))->pointer_events, c.hit);
    EXPECT_EQ(f.core.tree().element(f.key(2)).hit_mode, kModeBoxNone) << "the layer still passes the pointer on";
  }
}

}  // namespace
}  // namespace qel_core::tree::classes
