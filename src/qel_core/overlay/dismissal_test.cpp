// The windows overlays are placed in and the dismissal state the overlay
// step keeps, through the frame update: a modal's window, a nested
// overlay's host, hidden overlays, moves between windows, Escape and the
// outside-press lists.
#include "qel_core/overlay/dismissal.h"
#include "qel_core/overlay/bounds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/key_routing.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/measure.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::overlay::dismissal_test {
namespace {

using frame::testing::CoreFixture;
using style::StyleInput;

constexpr std::uint8_t kCancelKind = static_cast<std::uint8_t>(records::EventKind::Cancel);
constexpr std::uint8_t kPressOutsideKind = static_cast<std::uint8_t>(records::EventKind::PressOutside);
constexpr records::NodeId kModal = 3;
constexpr records::NodeId kOverlay = 5;
constexpr records::NodeId kInner = 7;
constexpr records::NodeId kOther = 9;

// root > modal; root > overlay > inner overlay; root > other overlay.
struct WindowTree : CoreFixture {
  WindowTree() {
    create(kModal, messages::element_kind::kModal);
    insert(1, kModal);
    create(kOverlay, messages::element_kind::kOverlay);
    create(kInner, messages::element_kind::kOverlay);
    create(kOther, messages::element_kind::kOverlay);
    insert(1, kOverlay);
    insert(kOverlay, kInner);
    insert(1, kOther);
  }
  tree::OverlayState& overlays() { return core.tree().overlays(); }
  std::optional<records::NodeId> window(records::NodeId id) { return overlays().records.at(key(id)).bounds_id; }
  void hide(records::NodeId id) { style(id, {{"display", StyleInput::str("none")}}); }
  void frame() {
    core.dispatcher.flags().overlay_refresh = true;
    step();
  }
};

struct OverlayWindows : ::testing::Test, WindowTree {};

TEST_F(OverlayWindows, EachShownOverlayTakesTheWindowOfItsModalOrOfTheOverlayItIsIn) {
  frame();
  EXPECT_EQ(window(kOverlay), kMainWindow);
  EXPECT_EQ(window(kInner), kMainWindow) << "nested: the outer overlay's window";
  remove(1, kOther);
  insert(kModal, kOther);
  frame();
  EXPECT_EQ(window(kOther), kModal);
  hide(kOverlay);
  frame();
  EXPECT_EQ(window(kOverlay), std::nullopt) << "a hidden overlay is not placed";
  EXPECT_EQ(window(kInner), std::nullopt) << "nor one inside it";
}

TEST_F(OverlayWindows, AnOverlayMovedToAnotherWindowGoesOutFirstAndThenOnTop) {
  frame();
  const auto at = [&](records::NodeId id) {
    const std::vector<std::uint32_t>& stack = overlays().stack;
    return std::find(stack.begin(), stack.end(), key(id)) - stack.begin();
  };
  ASSERT_LT(at(kOverlay), at(kOther)) << "placed in the order they were made";
  listen(kOverlay, static_cast<std::uint8_t>(records::EventKind::Position));
  frame();
  core.script_events.clear();
  remove(1, kOverlay);
  insert(kModal, kOverlay);
  const std::vector<std::string> lines = step();
  const auto last = [&](std::string_view prefix) {
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].starts_with(prefix)) at = static_cast<std::ptrdiff_t>(i);
    }
    return at;
  };
  ASSERT_GE(last("InsertView 5 in 3"), 0);
  EXPECT_LT(last("RemoveView 5"), last("InsertView 5 in 3")) << "out of its old place first";
  EXPECT_EQ(lines[static_cast<std::size_t>(last("InsertView 5 in 3"))], "InsertView 5 in 3")
      << "then last among the modal's views, on top";
  EXPECT_EQ(window(kOverlay), kModal);
  EXPECT_EQ(core.script_events.size(), 1u) << "its reports start again in the new window";
  EXPECT_GT(at(kOverlay), at(kOther)) << "above the overlay placed after it";
  EXPECT_EQ(window(kInner), kModal) << "the overlay inside it moved along";
  EXPECT_FALSE(overlays().placements_changed) << "raised by the move, taken by the key step of the same frame";
}

TEST_F(OverlayWindows, AnOverlayWithOnCancelWantsEscapeUnlessAModalIsOpenInItsWindow) {
  struct Case {
    const char* name;
    bool modal_open;
    bool overlay_in_modal;
    bool dismiss_disabled;
    bool wanted;
  };
  const Case cases[] = {
      {"a plain open overlay", false, false, false, true},
      {"a modal open in its window", true, false, false, false},
      {"the overlay is in the open modal's own window", true, true, false, true},
      {"dismissal is off", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree w;
    w.listen(kOther, kCancelKind);
    if (!c.modal_open) w.hide(kModal);
    if (c.overlay_in_modal) {
      w.remove(1, kOther);
      w.insert(kModal, kOther);
    }
    w.frame();
    w.overlays().records.at(w.key(kOther)).dismiss_disabled = c.dismiss_disabled;
    w.overlays().dismissal_stale = true;
    w.frame();
    EXPECT_EQ(w.overlays().escape_wanted, c.wanted);
    EXPECT_EQ(w.overlays().second_escape, c.wanted) << "no overlay keeps itself open";
  }
}

TEST_F(OverlayWindows, ClosingTheOverlayTakesEscapeAwayAtTheNextFrame) {
  listen(kOther, kCancelKind);
  hide(kModal);
  frame();
  ASSERT_TRUE(overlays().escape_wanted);
  hide(kOther);
  frame();
  EXPECT_FALSE(overlays().escape_wanted);
}

// A closing overlay (option 15) turns its dismissal off: it no longer
// wants Escape nor lists its window for outside presses, and both come
// back when it opens again.
TEST_F(OverlayWindows, AClosingOverlayLetsEscapeAndOutsidePressesGoUntilItOpensAgain) {
  listen(kOther, kCancelKind);
  listen(kOther, kPressOutsideKind);
  hide(kModal);
  frame();
  ASSERT_TRUE(overlays().escape_wanted);
  ASSERT_EQ(overlays().outside_press_windows.size(), 1u);
  auto closing = [&](std::int64_t on) {
    apply({messages::SetNativeProp{kOther, commands::testing::sub_pv(messages::PropKind::PopoverGroup, 15, on)}});
    frame();
  };
  closing(1);
  EXPECT_TRUE(overlays().records.at(key(kOther)).dismiss_disabled);
  EXPECT_FALSE(overlays().escape_wanted);
  EXPECT_TRUE(overlays().outside_press_windows.empty());
  closing(0);
  EXPECT_TRUE(overlays().escape_wanted);
  EXPECT_EQ(overlays().outside_press_windows.size(), 1u);
}

// The two other dismissal options, as the overlay prop sets them: presses
// that go on to what lies under the pointer (14) leave the window off the
// outside-press window list and keep Escape; an overlay kept open after
// Escape (16) still wants Escape but does not raise the second flag.
TEST(DismissalOptions, PassingPressesAndKeepingOpenEachTurnOffTheirOwnPart) {
  struct Case {
    const char* name;
    std::uint8_t option;
    bool escape, second;
    std::size_t windows;
  };
  const Case cases[] = {
      {"presses pass on", 14, true, true, 0},
      {"kept open after Escape", 16, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree w;
    w.listen(kOther, kCancelKind);
    w.listen(kOther, kPressOutsideKind);
    w.hide(kModal);
    w.frame();
    ASSERT_TRUE(w.overlays().second_escape);
    ASSERT_EQ(w.overlays().outside_press_windows.size(), 1u);
    const auto set = [&](std::int64_t on) {
      w.apply({messages::SetNativeProp{kOther, commands::testing::sub_pv(messages::PropKind::PopoverGroup, c.option, on)}});
      w.frame();
    };
    set(1);
    EXPECT_EQ(w.overlays().escape_wanted, c.escape);
    EXPECT_EQ(w.overlays().second_escape, c.second);
    EXPECT_EQ(w.overlays().outside_press_windows.size(), c.windows);
    set(0);
    EXPECT_TRUE(w.overlays().escape_wanted && w.overlays().second_escape) << "cleared, both flags come back";
    EXPECT_EQ(w.overlays().outside_press_windows.size(), 1u);
  }
}

TEST_F(OverlayWindows, OutsidePressesListTheOverlaysTheirWindowsAndAnchorsWhileOneListens) {
  frame();
  EXPECT_TRUE(overlays().outside_press.empty()) << "no overlay listens for outside presses";
  listen(kOther, kPressOutsideKind);
  frame();
  const tree::RoleList& inside = overlays().outside_press;
  const auto has = [&](records::NodeId id) {
    return std::find(inside.begin(), inside.end(), std::pair{key(id), id}) != inside.end();
  };
  EXPECT_TRUE(has(kOverlay) && has(kInner) && has(kOther)) << "every placed overlay counts as inside";
  EXPECT_TRUE(has(1)) << "the listening overlay's window, which is also its anchor here";
  EXPECT_EQ(overlays().outside_press_windows, (tree::RoleList{{key(1), 1}}));
  EXPECT_TRUE(std::is_sorted(inside.begin(), inside.end()));
  EXPECT_NE(core.tree().element(key(kOther)).overlay_roles & tree::kRoleOutsidePress, 0);
  EXPECT_NE(core.tree().element(key(1)).overlay_roles & tree::kRoleOutsidePressWindow, 0);
  overlays().records.at(key(kOther)).window_press_disabled = true;
  overlays().dismissal_stale = true;
  frame();
  EXPECT_TRUE(overlays().outside_press_windows.empty());
  EXPECT_EQ(core.tree().element(key(1)).overlay_roles & tree::kRoleOutsidePressWindow, 0);
}

TEST_F(OverlayWindows, EscapesKeyCommandIsTheCoresOwnAndOtherActionsAreNot) {
  listen(kOther, kCancelKind);
  hide(kModal);
  frame();
  const auto command = [](double action) {
    records::FieldList fields;
    fields.fields.push_back({std::string(events::kKeyCommandAction), action});
    return records::ElementEvent{std::move(fields), records::kRootNode, records::EventKind::KeyCommand};
  };
  EXPECT_TRUE(events::take_escape_command(nullptr, core, command(tree::kDismissOverlayAction)));
  EXPECT_FALSE(events::take_escape_command(nullptr, core, command(3))) << "the script's own binding";
  records::ElementEvent elsewhere = command(tree::kDismissOverlayAction);
  elsewhere.target = kOther;
  EXPECT_FALSE(events::take_escape_command(nullptr, core, elsewhere)) << "only the root's key command";
}

TEST(TouchFirst, ThePlatformValueAndTheFormByteDecide) {
  struct Case {
    std::uint8_t platform;
    std::uint8_t form;
    bool touch;
  };
  const std::vector<Case> cases = {
      {0, 0, false}, {2, 0, true},  {3, 7, true},  {4, 0, true},  {5, 4, true},
      {5, 5, true},  {5, 6, false}, {5, 0, false}, {1, 5, true},  {1, 4, false},
  };
  for (const Case& c : cases) {
    ambient::AmbientEnvironment env;
    env.platform_flags[ambient::kPlatformFlagIndex] = c.platform;
    env.platform_flags[1] = c.form;
    EXPECT_EQ(touch_first(env), c.touch) << int(c.platform) << " " << int(c.form);
  }
}

TEST_F(OverlayWindows, OnATouchFirstPlatformTheAnchorsOfShownOverlaysAreListed) {
  // kOther anchors to its nearest laid-out ancestor, the root; the others
  // stand at a point and have no anchor element.
  overlays().records.at(key(kOther)).anchor_kind = 0;
  frame();
  EXPECT_TRUE(overlays().touch_anchors.empty()) << "a desktop platform lists none";
  core.environment.platform_flags[ambient::kPlatformFlagIndex] = 2;
  overlays().touch_anchors_stale = true;
  frame();
  EXPECT_EQ(overlays().touch_anchors, (tree::RoleList{{key(1), 1}}));
  EXPECT_NE(core.tree().element(key(1)).overlay_roles & tree::kRoleTouchAnchor, 0);
  hide(kOther);
  frame();
  EXPECT_TRUE(overlays().touch_anchors.empty()) << "a hidden overlay's anchor leaves the list";
  EXPECT_EQ(core.tree().element(key(1)).overlay_roles & tree::kRoleTouchAnchor, 0);
}

// root > box at (50, 40) > anchor (100 x 20) and overlay 5 > its 40 x 30
// content; root > modal 3. The overlay is anchored below the anchor.
constexpr records::NodeId kBox = 11;
constexpr records::NodeId kAnchor = 13;
constexpr records::NodeId kContent = 15;
struct BoxedOverlay : ::testing::Test, CoreFixture {
  BoxedOverlay() {
    create(kModal, messages::element_kind::kModal);
    insert(1, kModal);
    create(kBox);
    style(kBox, {{"marginLeft", StyleInput::num(50)},
                 {"marginTop", StyleInput::num(40)},
                 {"width", StyleInput::num(100)},
                 {"height", StyleInput::num(100)}});
    insert(1, kBox);
    create(kAnchor);
    style(kAnchor, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(20)}});
    insert(kBox, kAnchor);
    create(kOverlay, messages::element_kind::kOverlay);
    create(kContent);
    style(kContent, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(30)}});
    insert(kOverlay, kContent);
    insert(kBox, kOverlay);
    apply({messages::SetNativeProp{
        kOverlay, commands::testing::sub_pv(messages::PropKind::PopoverGroup, 1, std::int64_t{kAnchor})}});
  }
  // The view updates of the next frame that name `id` as the child.
  std::vector<std::string> moves_of(records::NodeId id) {
    std::vector<std::string> out;
    const std::string inserted = fmt::format("InsertView {} ", id), removed = fmt::format("RemoveView {}", id);
    for (const std::string& line : step()) {
      if (line.starts_with(inserted) || line == removed) out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> frames_of(const std::vector<std::string>& lines, records::NodeId id) {
    return CoreFixture::only(lines, fmt::format("SetFrame {} ", id));
  }
};

// A placed overlay's view stands in its window's view, last, and its frame
// is its place in the window: not in the box's view, whose clipping and
// moves are not its own. Hidden it leaves that view; shown it comes back on
// top; when the box leaves the tree, the overlay's view leaves the window's
// with it.
TEST_F(BoxedOverlay, APlacedOverlaysViewStandsInItsWindowsViewWhateverItsParentDoes) {
  const std::vector<std::string> first = step();
  const std::vector<std::string> inserts = CoreFixture::only(first, "InsertView 5 ");
  ASSERT_FALSE(inserts.empty());
  EXPECT_EQ(inserts.back(), "InsertView 5 in 1");
  EXPECT_EQ(frames_of(first, kOverlay), std::vector<std::string>{"SetFrame 5 50 60 40 30"})
      << "below the anchor, in the window's coordinates";
  EXPECT_EQ(frames_of(first, kContent), std::vector<std::string>{"SetFrame 15 0 0 40 30"});
  // What lies inside the overlay is measured from its window position.
  const auto origin = tree::absolute_origin(core.tree(), core.root_key, key(kContent));
  ASSERT_TRUE(origin);
  EXPECT_EQ(*origin, (std::array<float, 2>{50, 60}));
  const std::optional<tree::WindowRect> rect = tree::node_window_rect(core.tree(), key(kContent));
  ASSERT_TRUE(rect);
  EXPECT_EQ(std::pair(rect->origin_x, rect->origin_y), std::pair(50.0f, 60.0f));
  const std::optional<tree::NodeRect> in_root = tree::node_rect_in_root(core.tree(), key(kContent), false);
  ASSERT_TRUE(in_root);
  EXPECT_EQ(*in_root, (tree::NodeRect{50, 60, 40, 30}));

  style(kBox, {{"marginLeft", StyleInput::num(150)},
               {"marginTop", StyleInput::num(40)},
               {"width", StyleInput::num(100)},
               {"height", StyleInput::num(100)}});
  const std::vector<std::string> moved = step();
  EXPECT_EQ(frames_of(moved, kOverlay), std::vector<std::string>{"SetFrame 5 150 60 40 30"});
  EXPECT_EQ(CoreFixture::only(moved, "InsertView 5 "), std::vector<std::string>{}) << "its view stays where it is";

  style(kOverlay, {{"display", StyleInput::str("none")}});
  EXPECT_EQ(moves_of(kOverlay), std::vector<std::string>{"RemoveView 5"});
  style(kOverlay, {{"display", StyleInput::str("flex")}});
  EXPECT_EQ(moves_of(kOverlay), std::vector<std::string>{"InsertView 5 in 1"});

  remove(1, kBox);
  const std::vector<std::string> gone = step();
  EXPECT_EQ(CoreFixture::only(gone, "RemoveView "), (std::vector<std::string>{"RemoveView 11", "RemoveView 5"}));
  insert(1, kBox);
  const std::vector<std::string> back = moves_of(kOverlay);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back(), "InsertView 5 in 1") << "placed again, in the window's view";
}

// A fixed element of the box is a hosted layer: its view too stands in the
// window's view, and leaves it when the box leaves the tree.
TEST_F(BoxedOverlay, AFixedElementsViewLeavesTheWindowWithTheBoxThatHoldsIt) {
  constexpr records::NodeId kFixed = 23;
  create(kFixed);
  style(kFixed, {{"position", StyleInput::str("fixed")},
                 {"left", StyleInput::num(10)},
                 {"top", StyleInput::num(10)},
                 {"width", StyleInput::num(20)},
                 {"height", StyleInput::num(20)}});
  insert(kBox, kFixed);
  const std::vector<std::string> placed = moves_of(kFixed);
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed.back(), "InsertView 23 in 1");
  remove(1, kBox);
  EXPECT_EQ(moves_of(kFixed), std::vector<std::string>{"RemoveView 23"});
}

// The overlay's siblings never go before its view, which is not in their
// parent's; a child appended to a window goes below the overlays placed in
// it against an anchor; and a new stacking order leaves the overlay's view
// where it is.
TEST_F(BoxedOverlay, SiblingsAndTheWindowsOwnChildrenPaintBelowThePlacedOverlay) {
  step();
  create(17);
  insert_before(kBox, 17, kOverlay);
  EXPECT_EQ(CoreFixture::only(step(), "InsertView 17 "), std::vector<std::string>{"InsertView 17 in 11"});
  create(19);
  insert(1, 19);
  EXPECT_EQ(CoreFixture::only(step(), "InsertView 19 "), std::vector<std::string>{"InsertView 19 in 1 before 5"});
  style(kOverlay, {{"zIndex", StyleInput::num(3)}});
  EXPECT_EQ(moves_of(kOverlay), std::vector<std::string>{});

  // In a modal's window the same holds for the modal's children.
  remove(kBox, kOverlay);
  insert(kModal, kOverlay);
  const std::vector<std::string> moved = moves_of(kOverlay);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back(), "InsertView 5 in 3");
  create(21);
  insert(kModal, 21);
  EXPECT_EQ(CoreFixture::only(step(), "InsertView 21 "), std::vector<std::string>{"InsertView 21 in 3 before 5"});
}

}  // namespace
}  // namespace qel_core::overlay::dismissal_test
