// Overlay placement through the watch step: an overlay anchored to an
// element goes below it (above when there is no room below), stays inside
// the window, is left alone while its origin holds, reports its placement
// to a Position listener, and records once that its anchor went away.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/overlay_placement.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;
using testing::CoreFixture;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kPositionKind = 61;
constexpr records::NodeId kAnchor = 3;
constexpr records::NodeId kOverlay = 5;

// An anchor of 100 x 20 at (left, top) of a column, and an overlay with a
// 40 x 30 box anchored to it.
struct Placement : CoreFixture {
  Placement(float left, float top) {
    style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
    create(kAnchor);
    style(kAnchor, {{"marginLeft", StyleInput::num(left)},
                    {"marginTop", StyleInput::num(top)},
                    {"width", StyleInput::num(100)},
                    {"height", StyleInput::num(20)}});
    insert(1, kAnchor);
    create(kOverlay, messages::element_kind::kOverlay);
    create(7);
    style(7, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(30)}});
    insert(kOverlay, 7);
    insert(1, kOverlay);
    apply({messages::SetNativeProp{
        kOverlay, commands::testing::sub_pv(messages::PropKind::PopoverGroup, 1, std::int64_t{kAnchor})}});
  }
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  // The overlay shows `count` times `piece` of text in place of its box.
  void text_content(std::string_view piece, int count) {
    remove(kOverlay, 7);
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    paragraph(9, 11, text);
    insert(kOverlay, 9);
  }
  void option(std::uint8_t sub, messages::PropPayload value) {
    apply({messages::SetNativeProp{
        kOverlay, commands::testing::sub_pv(messages::PropKind::PopoverGroup, sub, std::move(value))}});
  }
};

// Placement options of the overlay: preferred side (6), alignment (7), gap
// (8), window margin (9), and the overlay's right-to-left direction.
struct OptionCase {
  const char* name;
  float left, top;
  std::optional<std::int64_t> side, align;
  std::optional<double> gap, margin;
  bool rtl;
  const char* frame;
  std::uint8_t placed_side;
};

TEST(OverlayPlacement, TheOverlaysSideAlignmentGapMarginAndDirectionPlaceIt) {
  const OptionCase cases[] = {
      {"top with room above", 30, 100, 0, {}, {}, {}, false, "SetFrame 5 30 70 40 30", tree::kSideTop},
      {"top without room flips below", 30, 10, 0, {}, {}, {}, false, "SetFrame 5 30 30 40 30", tree::kSideBottom},
      {"center under the anchor", 50, 50, {}, 1, {}, {}, false, "SetFrame 5 80 70 40 30", tree::kSideBottom},
      {"end under the anchor", 50, 50, {}, 2, {}, {}, false, "SetFrame 5 110 70 40 30", tree::kSideBottom},
      {"a gap below", 30, 50, {}, {}, 4.0, {}, false, "SetFrame 5 30 74 40 30", tree::kSideBottom},
      {"to the right, start aligned", 30, 50, 3, {}, {}, {}, false, "SetFrame 5 130 50 40 30", tree::kSideRight},
      {"a margin keeps it off the edge", 790, 50, {}, {}, {}, 10.0, false, "SetFrame 5 750 70 40 30",
       tree::kSideBottom},
      {"right to left: start is the right edge", 30, 50, {}, 0, {}, {}, true, "SetFrame 5 90 70 40 30",
       tree::kSideBottom},
      {"right to left leaves a side's alignment", 30, 50, 3, 0, {}, {}, true, "SetFrame 5 130 50 40 30",
       tree::kSideRight},
      {"a side out of range counts as bottom", 30, 50, 9, {}, {}, {}, false, "SetFrame 5 30 70 40 30",
       tree::kSideBottom},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(c.left, c.top);
    if (c.rtl) p.style(kOverlay, {{"direction", StyleInput::str("rtl")}});
    if (c.side) p.option(6, *c.side);
    if (c.align) p.option(7, *c.align);
    if (c.gap) p.option(8, *c.gap);
    if (c.margin) p.option(9, *c.margin);
    EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{c.frame});
    EXPECT_EQ(p.record().side, c.placed_side);
  }
}

TEST(OverlayPlacement, AChangedSideMovesAPlacedOverlay) {
  Placement p(30, 100);
  EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{"SetFrame 5 30 120 40 30"});
  p.option(6, std::int64_t{0});
  EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{"SetFrame 5 30 70 40 30"});
}

TEST(OverlayPlacement, AnAnchoredOverlayGoesBelowOrAboveItsAnchorInsideTheWindow) {
  struct Case {
    const char* name;
    float left, top;
    const char* frame;
    std::uint8_t side;
  };
  const Case cases[] = {
      {"below", 30, 50, "SetFrame 5 30 70 40 30", tree::kSideBottom},
      {"no room below", 0, 575, "SetFrame 5 0 545 40 30", tree::kSideTop},
      {"kept inside on the right", 790, 50, "SetFrame 5 760 70 40 30", tree::kSideBottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(c.left, c.top);
    EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{c.frame});
    EXPECT_EQ(p.record().side, c.side);
    // The overlay's box is placed inside it.
    EXPECT_EQ(p.core.tree().element(p.key(7)).frame[0], 0.0f);
    // The origin holds: nothing moves in the next frame.
    p.core.dispatcher.flags().overlay_refresh = true;
    EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{});
  }
}

TEST(OverlayPlacement, APositionListenerLearnsTheSideTheBoundsAndTheRoomOnlyWhenTheyChange) {
  Placement p(30, 50);
  p.listen(kOverlay, kPositionKind);
  p.step();
  ASSERT_EQ(p.core.script_events.size(), 1u);
  const auto& event = std::get<records::ElementEvent>(p.core.script_events[0].record);
  EXPECT_EQ(event.target, kOverlay);
  const auto& fields = std::get<records::FieldList>(event.payload);
  ASSERT_NE(fields.find<std::string>("placement"), nullptr);
  EXPECT_EQ(*fields.find<std::string>("placement"), "bottom");
  EXPECT_EQ(*fields.find<records::RectF>("bounds"), (records::RectF{30, 70, 40, 30}));
  EXPECT_EQ(*fields.find<records::SizeF>("available"), (records::SizeF{800, 530}));
  p.core.script_events.clear();
  p.core.dispatcher.flags().overlay_refresh = true;
  p.step();
  EXPECT_TRUE(p.core.script_events.empty());
}

TEST(OverlayPlacement, AnAnchorThatGoesAwayIsRecordedOnceAndTerminalModeKeepsTheLastAnchor) {
  Placement p(30, 50);
  p.step();
  ASSERT_TRUE(p.record().anchor_state.has_value());
  EXPECT_TRUE(p.record().anchor_state->element);
  p.remove(1, kAnchor);
  p.release(kAnchor);
  p.step();
  EXPECT_FALSE(p.record().anchor_state.has_value());
  p.core.layout_needed = false;
  place_overlays(p.core);
  EXPECT_FALSE(p.core.layout_needed);

  Placement terminal(30, 50);
  terminal.step();
  terminal.core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  terminal.remove(1, kAnchor);
  terminal.release(kAnchor);
  terminal.step();
  EXPECT_TRUE(terminal.record().anchor_state.has_value());
}

TEST(OverlayPlacement, AnOverlayThatIsNotMountedIsNotPlaced) {
  Placement p(30, 50);
  p.remove(1, kOverlay);
  EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{});
  EXPECT_TRUE(std::isnan(p.core.tree().element(p.key(kOverlay)).window_rect[0]));
}

TEST(OverlayPlacement, APointAnchorStandsForItsWholeCellInTerminalMode) {
  Placement p(30, 50);
  p.core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
  tree::OverlayRecord& r = p.record();
  r.anchor_kind = 2;
  r.placement = {std::bit_cast<std::uint32_t>(21.5f), std::bit_cast<std::uint32_t>(40.0f), 0, 0};
  const std::optional<tree::PlacedAnchor> anchor = anchor_rect(p.core, p.key(kOverlay));
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(anchor->rect, (std::array<float, 4>{16, 32, 8, 16}));
  EXPECT_FALSE(anchor->element);
}

// Between two elements, and a slot's target standing for its children.
TEST(OverlayPlacement, BetweenAndSlotAnchorsTakeTheirBoxesFromSeveralElements) {
  Placement p(30, 50);
  p.create(9);
  p.style(9, {{"width", StyleInput::num(60)}, {"height", StyleInput::num(40)}});
  p.insert(1, 9);
  p.create(11);
  p.style(11, {{"width", StyleInput::num(200)}, {"padding", StyleInput::num(5)}});
  p.create(13);
  p.style(13, {{"marginLeft", StyleInput::num(50)}, {"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
  p.insert(11, 13);
  p.insert(1, 11);
  p.step();
  tree::OverlayRecord& r = p.record();
  const auto anchored = [&](std::uint32_t kind, std::uint32_t first, std::uint32_t second, std::uint8_t side) {
    r.anchor_kind = kind;
    r.placement = {first, second, 0, 0};
    r.option6 = side;
    const std::optional<tree::PlacedAnchor> a = state::anchor_rect(p.core, p.key(kOverlay));
    return a ? std::optional(a->rect) : std::nullopt;
  };
  using Rect = std::optional<std::array<float, 4>>;
  // The anchor stands at (30, 50, 100, 20), element 9 at (0, 70, 60, 40) and
  // the slot target at (0, 110, 200, 20) with its child at (55, 115, 20, 10).
  EXPECT_EQ(anchored(5, kAnchor, 9, tree::kSideBottom), (Rect{{30, 70, 100, 40}})) << "across from the first";
  EXPECT_EQ(anchored(5, kAnchor, 9, tree::kSideRight), (Rect{{0, 50, 60, 20}})) << "across from the second";
  EXPECT_EQ(anchored(5, kAnchor, 99, tree::kSideBottom), (Rect{{30, 50, 100, 20}})) << "the first alone";
  EXPECT_EQ(anchored(5, 99, kAnchor, tree::kSideBottom), Rect{}) << "no first, no anchor";
  EXPECT_EQ(anchored(4, 11, 0, tree::kSideBottom), (Rect{{55, 110, 20, 20}}))
      << "the child across its fixed width; its padding and own box along its content height";
  EXPECT_EQ(anchored(4, 13, 0, tree::kSideBottom), (Rect{{55, 115, 20, 10}})) << "no children: its own box";
}

// The room its window leaves an overlay bounds its width: content wider
// than that wraps inside it, and a smaller window lays it out again.
TEST(OverlayPlacement, AnOverlayWiderThanItsRoomIsLaidOutWithinIt) {
  Placement p(30, 50);
  p.text_content("word ", 60);
  p.option(9, 10.0);
  const Lines first = CoreFixture::only(p.step(), "SetFrame 5 ");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rfind("SetFrame 5 10 70 780 ", 0), 0u) << first[0];
  const tree::LayerRootState& root = p.core.tree().element(p.key(kOverlay)).layer()->root;
  EXPECT_TRUE(root.set);
  EXPECT_EQ(root.width, 780);
  p.core.window_size = {500, 600};
  p.core.dispatcher.flags().overlay_refresh = true;
  const Lines second = CoreFixture::only(p.step(), "SetFrame 5 ");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rfind("SetFrame 5 10 70 480 ", 0), 0u) << second[0];
}

// The overlay is laid out in a hosting root sized to its room. On terminal
// cells an anchored overlay that outgrows that room less a cell's
// clearance on each side is laid out again in the smaller room, on both
// axes; elsewhere it keeps the whole room.
TEST(OverlayPlacement, OnTerminalCellsAnOverlayTallerThanItsRoomLessItsClearanceIsLaidOutAgainWithinIt) {
  struct Case {
    const char* name;
    bool terminal;
    const char* width;
    float cut_width, cut_height;  // what the room loses on each axis
  };
  const Case cases[] = {
      {"terminal: both axes lose two cells", true, "100%", 16, 32},
      {"terminal, narrow: the height alone outgrows it and both axes shrink", true, "40", 16, 32},
      {"not terminal: the whole room", false, "100%", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(32, 48);
    if (c.terminal) p.core.settings.terminal = layout::terminal::TerminalSettings{8, 16, 0};
    p.style(kOverlay, {{"height", StyleInput::str("100%")}, {"width", StyleInput::str(c.width)}});
    p.step();
    const tree::ElementNode& overlay = p.core.tree().element(p.key(kOverlay));
    const layout::LayoutTree& layout = p.core.tree().layout_tree();
    const layout::NodeKey root = p.record().layout;
    ASSERT_NE(root, layout::kNoNode);
    EXPECT_EQ(layout.node(*overlay.layout).parent, root) << "the overlay's only parent is its hosting root";
    const tree::LayerRootState& state = overlay.layer()->root;
    ASSERT_TRUE(state.set);
    EXPECT_EQ(state.extra, 0);
    const qel_layout::AxisPair<float>& box = layout.node(*overlay.layout).layout.size;
    EXPECT_EQ(box.height, state.height - c.cut_height);
    EXPECT_EQ(box.width, std::string_view(c.width) == "40" ? 40 : state.width - c.cut_width);
    EXPECT_EQ(overlay.window_rect[3], box.height);
  }
}

// An unchanged room with nothing to lay out again stops before layout; a
// content change below the hosting root, or a cleared root state, lays the
// overlay out again.
TEST(OverlayPlacement, AnUnchangedRoomAndLayoutLeaveTheOverlaysLayoutAlone) {
  Placement p(30, 50);
  p.step();
  layout::LayoutTree& layout = p.core.tree().layout_tree();
  const layout::NodeKey root = p.record().layout;
  ASSERT_NE(root, layout::kNoNode);
  // The hosting root's own result is rewritten by each of its layouts.
  const auto root_height_after_refresh = [&]() {
    layout.node_mut(root).layout.size.height = -1;
    p.core.dispatcher.flags().overlay_refresh = true;
    p.step();
    return layout.node(root).layout.size.height;
  };
  EXPECT_EQ(root_height_after_refresh(), -1) << "same room, no layout pending";
  p.core.tree().element_mut(p.key(kOverlay)).layer()->root.set = false;
  EXPECT_EQ(root_height_after_refresh(), 600) << "root state cleared";
  p.style(7, {{"width", StyleInput::num(60)}, {"height", StyleInput::num(30)}});
  EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5"), Lines{"SetFrame 5 30 70 60 30"}) << "content changed";
  p.core.window_size = {700, 500};
  EXPECT_EQ(root_height_after_refresh(), 500) << "a new room";
  EXPECT_EQ(p.core.tree().element(p.key(kOverlay)).layer()->root.width, 700);
}

// Fit mode through the frame: an overlay the script made as tall as the
// 180 it has below its anchor, whose text needs more, is placed by what its
// text needs once it was told of its room: above the anchor, where that
// fits.
TEST(OverlayPlacement, AnOverlaySizedToItsRoomIsPlacedByItsContentsHeight) {
  Placement p(30, 400);
  p.text_content("line\n", 12);
  p.style(kOverlay, {{"height", StyleInput::num(180)}});
  p.listen(kOverlay, kPositionKind);
  EXPECT_EQ(CoreFixture::only(p.step(), "SetFrame 5 "), Lines{"SetFrame 5 30 420 28 180"});
  EXPECT_EQ(p.record().side, tree::kSideBottom) << "180 tall, it fits below";
  EXPECT_EQ(p.record().available, (std::array<float, 2>{800, 180}));
  ASSERT_TRUE(p.record().fit);
  p.core.dispatcher.flags().overlay_refresh = true;
  p.step();
  ASSERT_TRUE(p.record().fit_measured.has_value());
  const float needs = *p.record().fit_measured;
  EXPECT_GT(needs, 180) << "the text's twelve lines";
  EXPECT_EQ(p.record().side, tree::kSideTop);
  EXPECT_EQ(p.core.tree().element(p.key(kOverlay)).window_rect[1], overlay::snap_coordinate(400 - needs, 1));
  EXPECT_EQ(p.core.tree().element(p.key(kOverlay)).window_rect[3], 180) << "its own size stays the script's";
}

}  // namespace
}  // namespace qel_core::frame
