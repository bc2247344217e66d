// The windows overlays are placed in and the dismissal state the overlay
// step keeps, through the frame update: a modal's window, a nested
// overlay's host, hidden overlays, moves between windows, Escape and the
// outside-press lists.
#include "qel_core/overlay/dismissal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qel_core/events/key_routing.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/records/event_kind.h"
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

}  // namespace
}  // namespace qel_core::overlay::dismissal_test
