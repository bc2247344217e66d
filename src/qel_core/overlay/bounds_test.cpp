// The bounds an overlay is held in: the main window less its insets, the
// keyboard and the padding; a modal's window; the platform's bounds table.
#include "qel_core/overlay/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::overlay::bounds_test {
namespace {

using frame::testing::CoreFixture;

constexpr records::NodeId kOverlay = 5;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The overlay hangs directly under the root. With top inset 32 and padding 8, its starting bounds
// are {8, 40, 784, 552}: 800 - 16 wide and 600 - 32 - 16 high.
struct OverlayBounds : ::testing::Test, CoreFixture {
  OverlayBounds() {
    create(kOverlay, messages::element_kind::kOverlay);
    insert(1, kOverlay);
    core.window_size = {800, 600};
    core.components.window_insets = {32, 0, 0, 0};
    core.dispatcher.set_snap_margin(8);
  }
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  std::optional<Rect> bounds(records::NodeId window = kMainWindow) {
    return available_bounds(core, key(kOverlay), window);
  }
};

TEST_F(OverlayBounds, TheMainWindowLessItsInsetsTheKeyboardAndThePadding) {
  struct Case {
    const char* name;
    float keyboard;
    float default_padding;
    std::optional<float> own_padding;
    Rect expected;
  };
  // In the last case x and y still move in by the padding, to 500 and 32 + 500, while 800 - 1000
  // and 600 - 1032 are both held at 0.
  const Case cases[] = {
      {"insets and padding", 0, 8, {}, {8, 40, 784, 552}},
      {"a keyboard over the bottom", 300, 8, {}, {8, 40, 784, 252}},
      {"a NaN keyboard is ignored", kNaN, 8, {}, {8, 40, 784, 552}},
      {"a negative default padding counts as none", 0, -4, {}, {0, 32, 800, 568}},
      {"a NaN default padding counts as none", 0, kNaN, {}, {0, 32, 800, 568}},
      {"the overlay's own padding wins", 0, 8, 2.0f, {2, 34, 796, 564}},
      {"a padding wider than the window leaves no room, never less", 0, 500, {}, {500, 532, 0, 0}},
  };
  // Each round sets the keyboard, the default padding and the overlay's own padding, so no case
  // leans on the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.key_phase.keyboard_inset = c.keyboard;
    core.dispatcher.set_snap_margin(c.default_padding);
    // The flag, not the value, says that the overlay has a padding of its own.
    record().option9_seen = c.own_padding.has_value();
    record().option9 = c.own_padding.value_or(0);
    EXPECT_EQ(bounds(), c.expected);
  }
}

TEST_F(OverlayBounds, TerminalCellsKeepNoDefaultPadding) {
  // The fixture's default padding of 8 is still set and must be ignored; the top inset of 32 still
  // counts.
  core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  EXPECT_EQ(bounds(), (Rect{0, 32, 800, 568}));
}

// The steps build on each other through the table, so their order matters.
TEST_F(OverlayBounds, TheBoundsTableOverridesTheWindowAndASizeOnlyEntryHoldsNothingIn) {
  // The entry names window 0 on purpose or not, it is stored under the window passed as the
  // argument; the equal update below is recognised for the same reason.
  EXPECT_TRUE(set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsRect, {10, 20, 300, 200}}));
  // The window's top inset of 32 is not added: only the padding moves the entry's edges, to 10 + 8
  // and 20 + 8.
  EXPECT_EQ(bounds(), (Rect{18, 28, 284, 184}));
  EXPECT_FALSE(set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsRect, {10, 20, 300, 200}}))
      << "an update that changes nothing is dropped";
  // The same window now changes kind, which replaces its entry. The values 300 and 200 are a size
  // here and do not show in the bounds.
  EXPECT_TRUE(set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsSizeOnly, {300, 200, 0, 0}}));
  EXPECT_EQ(bounds(), (Rect{-1'000'000, -1'000'000, 2'000'000, 2'000'000}));
  EXPECT_TRUE(set_window_bounds(core, kMainWindow, std::nullopt));
  EXPECT_FALSE(set_window_bounds(core, kMainWindow, std::nullopt));
  // With the entry gone, the bounds come from the window, its insets and the padding again.
  EXPECT_EQ(bounds(), (Rect{8, 40, 784, 552}));
}

TEST_F(OverlayBounds, AChangedEntryAsksForAFrameOnlyWhenAnAnchoredOverlayIsBoundToThatWindow) {
  // Set by hand, so the test does not depend on the step that places overlays in windows.
  record().bounds_id = kMainWindow;
  // Cleared first, so that a flag left by the setup cannot pass for one raised by the calls below.
  core.dispatcher.flags().overlay_refresh = false;
  ASSERT_TRUE(set_window_bounds(core, 7, tree::BoundsEntry{0, tree::kBoundsRect, {0, 0, 10, 10}}));
  EXPECT_FALSE(core.dispatcher.flags().overlay_refresh);
  ASSERT_TRUE(set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsRect, {0, 0, 10, 10}}));
  EXPECT_FALSE(core.dispatcher.flags().overlay_refresh) << "the overlay has no anchor";
  record().anchor_state = tree::PlacedAnchor{{1, 2, 3, 4}, true};
  // The width differs from the entry already stored. An equal entry would be dropped before the
  // overlays are looked at, and the flag would stay down.
  ASSERT_TRUE(set_window_bounds(core, kMainWindow, tree::BoundsEntry{0, tree::kBoundsRect, {0, 0, 20, 10}}));
  EXPECT_TRUE(core.dispatcher.flags().overlay_refresh);
}

TEST_F(OverlayBounds, AModalsWindowUsesItsReportedSizeElseItsLaidOutBox) {
  create(9, messages::element_kind::kModal);
  insert(1, 9);
  step();
  // Stands for the laid-out box; its width and height serve as the window's size until a size is
  // reported.
  core.tree().element_mut(key(9)).window_rect = {0, 0, 400, 300};
  EXPECT_EQ(bounds(9), (Rect{8, 8, 384, 284})) << "the keyboard and main insets are the main window's";
  state::CoreState::RootState& root = core.root_states[9];
  root.size_present = true;
  root.size = {500, 400};
  root.insets = {10, 0, 20, 0};
  core.key_phase.keyboard_inset = 300;
  // The reported 500 by 400 now wins over 400 by 300. The top is 10 + 8, the height 400 - 30 - 16
  // = 354, and the keyboard of 300 takes nothing because this is not the main window.
  EXPECT_EQ(bounds(9), (Rect{8, 18, 484, 354}));
  EXPECT_EQ(bounds(3), std::nullopt) << "an id that names no element";
  EXPECT_EQ(available_bounds(core, key(1), kMainWindow), std::nullopt) << "the root has no overlay record";
}

TEST_F(OverlayBounds, ASizeOnlyWindowGivesItsSizeLessThePaddingCutToThePopupsLimit) {
  const std::array<float, 4> anchor{50, 60, 10, 10};
  const std::array<float, 4> elsewhere{70, 60, 10, 10};
  struct Case {
    const char* name;
    bool limit;
    std::array<float, 4> limit_anchor;
    std::array<float, 2> limit_size;
    std::optional<std::array<float, 4>> asked;
    std::array<float, 2> expected;
  };
  // All cases start from 300 by 200 less 8 on each side, which is 284 by 184. A limit cuts only
  // the axis where it is smaller, so 100 by 500 leaves the height at 184.
  const Case cases[] = {
      {"the entry's size less twice the padding", false, anchor, {}, anchor, {284, 184}},
      {"a limit for the same anchor cuts it", true, anchor, {100, 500}, anchor, {100, 184}},
      {"a limit for another anchor does not", true, elsewhere, {100, 50}, anchor, {284, 184}},
      {"a NaN limit is ignored", true, anchor, {kNaN, 50}, anchor, {284, 50}},
      {"no anchor given: the stored anchor's", true, anchor, {100, 50}, std::nullopt, {100, 50}},
  };
  // Window 7 has no element in this test; a table entry is enough to give a size.
  ASSERT_TRUE(set_window_bounds(core, 7, tree::BoundsEntry{0, tree::kBoundsSizeOnly, {300, 200, 0, 0}}));
  // Read only by the case that passes no anchor, where it must equal the limit's anchor for the
  // cut to apply.
  record().anchored_state = {tree::kAnchoredToRect, 0, anchor, tree::kSideBottom};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record().popup_limit = {c.limit, c.limit_anchor, c.limit_size};
    EXPECT_EQ(layer_available_size(core, key(kOverlay), 7, c.asked), c.expected);
  }
  EXPECT_EQ(layer_available_size(core, key(kOverlay), kMainWindow, anchor), (std::array<float, 2>{784, 552}))
      << "a window without a size-only entry gives its bounds' size";
  // Window 77 has neither an entry nor an element, so there is no size to give.
  EXPECT_EQ(layer_available_size(core, key(kOverlay), 77, anchor), std::nullopt);
  EXPECT_EQ(layer_available_size(core, key(1), 7, anchor), std::nullopt) << "the root has no overlay record";
}

TEST_F(OverlayBounds, OnTerminalCellsTheFirstBoxKeepsACellClearUnlessItDrawsItsOwnEdge) {
  constexpr records::NodeId kBox = 7;
  create(kBox);
  insert(kOverlay, kBox);
  // The computed style must draw a border, or the walk would not stop at this box on account of
  // it.
  style(kBox, {{"borderWidth", style::StyleInput::num(1)}, {"borderStyle", style::StyleInput::str("solid")}});
  step();
  EXPECT_EQ(terminal_clearance(core, key(kOverlay)), std::nullopt) << "only on terminal cells";
  core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  layout::LayoutTree& layout = core.tree().layout_tree();
  const layout::NodeKey box_node = *core.tree().element(key(kBox)).layout;
  // A copy of the result is edited and stored back, so the walk meets known numbers whatever the
  // layout gave.
  qel_layout::LayoutResult box = layout.node(box_node).result();
  box.x = 3;
  box.y = 4;
  box.size = {40, 20};
  struct Case {
    const char* name;
    float laid_out_left, laid_out_top;
    std::array<float, 2> clearance;
  };
  // The style draws a border in all three cases; only the laid-out widths differ. With both at 0
  // the clearance stays one cell, 8 by 16.
  const Case cases[] = {
      {"drawn without a laid-out border", 0, 0, {8, 16}},
      {"a laid-out left border", 1, 0, {0, 0}},
      {"a laid-out top border", 0, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.border.left = c.laid_out_left;
    box.border.top = c.laid_out_top;
    // No frame runs between this and the check, so the stored numbers are the ones read.
    layout.store_layout(box_node, box);
    const std::optional<TerminalClearance> t = terminal_clearance(core, key(kOverlay));
    // Stops the test here when there is no value, since the lines below read through it.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->clearance, c.clearance);
    EXPECT_EQ(t->offset, (std::array<float, 2>{3, 4})) << "the box's place within the overlay";
    EXPECT_EQ(t->size, (std::array<float, 2>{40, 20}));
  }
}

}  // namespace
}  // namespace qel_core::overlay::bounds_test
