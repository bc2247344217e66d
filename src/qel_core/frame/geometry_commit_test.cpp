#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/watch.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/state/viewport_lists.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;

constexpr std::uint8_t kCommitInputKind = 6;

struct GeometryCommit : ::testing::Test, frame::testing::CoreFixture {
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  // A view of the given size, `left` from its parent's left edge (a style
  // set again replaces the whole inline style).
  void placed(records::NodeId parent, records::NodeId id, double left, double width, double height) {
    create(id);
    place(id, left, width, height);
    insert(parent, id);
  }
  void place(records::NodeId id, double left, double width, double height, const char* display = "flex") {
    style(id, {{"marginLeft", StyleInput::num(left)},
               {"width", StyleInput::num(width)},
               {"height", StyleInput::num(height)},
               {"display", StyleInput::str(display)}});
  }
  void move_to(records::NodeId id, double left) { place(id, left, 100, 50); }
  void input_style(double width, const char* display = "flex") {
    style(2, {{"width", StyleInput::num(width)},
              {"height", StyleInput::num(40)},
              {"borderWidth", StyleInput::num(1)},
              {"borderStyle", StyleInput::str("solid")},
              {"padding", StyleInput::num(8)},
              {"display", StyleInput::str(display)}});
  }
  std::vector<std::string> frames() { return only(step(), "SetFrame"); }
};

// A box whose two edges snap to one device pixel keeps that pixel by
// pulling its near edge back, and its children are placed against the
// pulled-back edge; a box whose far edge is pushed out keeps its near edge.
TEST_F(GeometryCommit, ABoxPulledBackAPixelHandsItsChildrenTheCarry) {
  struct Case {
    const char* name;
    double left;
    std::uint8_t carry;
    const char* frame;
    float child_window_x;
  };
  const Case cases[] = {
      {"10.6 to 10.9", 10.6, 1, "SetFrame 2 10 0 1 10", 10},
      {"11.1 to 11.4", 11.1, 0, "SetFrame 2 11 0 1 10", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 2> scale{1, 1};
    EXPECT_EQ(child_position(static_cast<float>(c.left), 0, 0.3f, 10, scale).back_x, c.carry);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame::testing::CoreFixture f;
    f.create(2);
    f.style(2, {{"marginLeft", StyleInput::num(c.left)}, {"width", StyleInput::num(0.3)},
                {"height", StyleInput::num(10)}});
    f.insert(1, 2);
    f.box(3, 0.3, 5);
    f.insert(2, 3);
    const std::vector<std::string> sent = only(f.step(), "SetFrame 2");
    EXPECT_EQ(sent, std::vector<std::string>{c.frame});
    const tree::ElementNode& child = f.core.tree().element(f.key(3));
    EXPECT_EQ(child.committed_parent.back_x, c.carry);
    EXPECT_EQ(child.window_rect[0], c.child_window_x);
    EXPECT_EQ(child.frame[0], 0) << "the child starts where its parent's pixel starts";
  }
}

// A parent moved by whole device pixels leaves its subtree's frames alone
// (their window boxes move with it); moved by half a pixel, the subtree is
// committed again, and a child at a fraction of a pixel inside it lands on
// another pixel of it.
TEST_F(GeometryCommit, AWholePixelMoveSkipsTheSubtreeAndAHalfPixelMoveCommitsIt) {
  placed(1, 2, 10.2, 100, 50);
  placed(2, 3, 0.3, 10, 10);
  box(4, 5, 5);
  insert(3, 4);
  (void)step();
  ASSERT_EQ(node(3).frame[0], 1) << "10.5 snaps to 11, its parent's 10.2 to 10";
  ASSERT_EQ(node(4).window_rect[0], 11);
  // A stored frame the commit would overwrite shows whether it ran.
  node(3).frame[3] = 99;

  move_to(2, 11.2);
  EXPECT_EQ(frames(), std::vector<std::string>{"SetFrame 2 11 0 100 50"});
  EXPECT_EQ(node(3).frame[3], 99) << "a whole-pixel move commits nothing below";
  EXPECT_EQ(node(3).window_rect[0], 12);
  EXPECT_EQ(node(4).window_rect[0], 12) << "window boxes follow the move";
  EXPECT_FLOAT_EQ(node(3).committed_parent.x, 11.2f);
  EXPECT_FLOAT_EQ(node(4).committed_parent.x, 11.5f);

  move_to(2, 11.7);
  EXPECT_EQ(frames(), (std::vector<std::string>{"SetFrame 2 12 0 100 50", "SetFrame 3 0 0 10 10"}));
  EXPECT_EQ(node(3).window_rect[0], 12);
  EXPECT_EQ(node(4).window_rect[0], 12);
}

TEST_F(GeometryCommit, TheSkipTestNeedsAStoredPositionTheSameCarriesAndScaleAndAWholeMove) {
  placed(1, 2, 10, 100, 50);
  placed(2, 3, 0, 10, 10);
  (void)step();
  const tree::ElementTree& t = core.tree();
  const geometry::ParentOrigin stored = node(3).committed_parent;
  ASSERT_EQ(stored.back_x, 0);
  struct Case {
    const char* name;
    float dx, dy;
    std::uint8_t carry_x;
    std::array<float, 2> scale;
    bool unchanged;
  };
  const Case cases[] = {
      {"in place", 0, 0, 0, {1, 1}, true},
      {"one pixel across and down", 1, -3, 0, {1, 1}, true},
      {"half a pixel", 0.5f, 0, 0, {1, 1}, false},
      {"a NaN move", std::nanf(""), 0, 0, {1, 1}, false},
      {"another carry", 1, 0, 1, {1, 1}, false},
      {"another scale", 0, 0, 0, {2, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::ParentOrigin moved{stored.x + c.dx, stored.y + c.dy, c.carry_x, 0};
    EXPECT_EQ(geometry_unchanged(t, key(3), moved, c.scale), c.unchanged);
  }
  // Half a logical unit is one device pixel at scale 2.
  node(3).committed_scale = {2, 2};
  EXPECT_TRUE(geometry_unchanged(t, key(3), {stored.x + 0.5f, stored.y, 0, 0}, {2, 2}));
  node(3).committed_scale = {1, 1};
  // A changed layout, or no stored position, always commits.
  core.tree().layout_tree().node_mut(*node(3).layout).changed = true;
  EXPECT_FALSE(geometry_unchanged(t, key(3), stored, {1, 1}));
  core.tree().layout_tree().node_mut(*node(3).layout).changed = false;
  node(3).committed_parent.back_y = tree::ElementNode::kNoCommittedParent;
  EXPECT_FALSE(geometry_unchanged(t, key(3), stored, {1, 1}));
}

TEST_F(GeometryCommit, ASubtreeUnderDisplayNoneGetsEmptyFramesAndShowingItCommitsItInFull) {
  placed(1, 2, 10, 100, 50);
  placed(2, 3, 5, 10, 10);
  (void)step();
  place(2, 10, 100, 50, "none");
  EXPECT_EQ(frames(), (std::vector<std::string>{"SetFrame 2 0 0 0 0", "SetFrame 3 0 0 0 0"}));
  EXPECT_EQ(node(3).committed_parent.back_x, tree::ElementNode::kNoCommittedParent);
  place(2, 10, 100, 50);
  EXPECT_EQ(frames(), (std::vector<std::string>{"SetFrame 2 10 0 100 50", "SetFrame 3 5 0 10 10"}));
}

TEST_F(GeometryCommit, ATextInputSendsItsContentBoxInsideBordersAndPaddingsWhenItChanges) {
  create(2, kCommitInputKind);
  input_style(200);
  insert(1, 2);
  EXPECT_EQ(only(step(), "SetTextInputState"), std::vector<std::string>{"SetTextInputState 2 9 9 182 22"});
  EXPECT_TRUE(only(step(), "SetTextInputState").empty()) << "an unchanged box is not sent again";
  input_style(300);
  EXPECT_EQ(only(step(), "SetTextInputState"), std::vector<std::string>{"SetTextInputState 2 9 9 282 22"});
  input_style(300, "none");
  EXPECT_EQ(only(step(), "SetTextInputState"), std::vector<std::string>{"SetTextInputState 2 0 0 0 0"});
}

// A subtree mounted again is committed from where the walk had put its top
// (unsnapped, with its carries), not from its snapped window box: a child
// 0.3 inside a parent at 10.4 stands at 10.7, pixel 11, one pixel into
// its parent's pixel 10, as at its first commit.
TEST_F(GeometryCommit, ASubtreeCommittedAgainLandsOnThePixelsOfItsFirstCommit) {
  placed(1, 2, 10.4, 20, 10);
  placed(2, 3, 0.3, 5, 5);
  (void)step();
  ASSERT_EQ(node(2).window_rect[0], 10);
  ASSERT_EQ(node(3).frame[0], 1);
  const geometry::ParentOrigin handed = snapped_position(core, key(2));
  EXPECT_FLOAT_EQ(handed.x, 10.4f);
  EXPECT_EQ(handed.back_x, 0);
  // What a mount leaves: no frame, a layout to commit.
  node(3).frame = {NAN, NAN, NAN, NAN};
  core.tree().layout_tree().node_mut(*node(3).layout).changed = true;
  recommit_children(core, key(2));
  EXPECT_EQ(node(3).frame[0], 1);
  EXPECT_EQ(node(3).window_rect[0], 11);
}

// Where the walk never placed an element (its caller did), its window box
// is what it hands on.
TEST_F(GeometryCommit, AnElementItsCallerPlacedHandsOnItsWindowBox) {
  placed(1, 2, 10.4, 20, 10);
  (void)step();
  node(2).committed_parent.back_x = tree::ElementNode::kNoCommittedParent;
  const geometry::ParentOrigin handed = snapped_position(core, key(2));
  EXPECT_EQ(handed.x, 10);
  EXPECT_EQ(handed.back_x, 0);
}

// In terminal layout a frame round a single line of text is dropped by the
// layout; the paint then draws no border either. A second line brings the
// frame, and the border, back.
TEST_F(GeometryCommit, TerminalLayoutPaintsTheBorderSidesItKept) {
  // Cells of 8 x 20: a line of text (17.5 high) is one row.
  core.tree().layout_tree().set_terminal(layout::terminal::TerminalSettings{8, 20, 0});
  style(1, {{"flexDirection", StyleInput::str("column")}});
  create(2);
  style(2, {{"borderWidth", StyleInput::num(1)}, {"borderStyle", StyleInput::str("solid")},
            {"flexDirection", StyleInput::str("column")}});
  insert(1, 2);
  // Each line in a box of its own: a box of bare texts is no block.
  const auto line = [&](records::NodeId box, records::NodeId text, const char* content) {
    create(box);
    insert(2, box);
    paragraph(text, text + 2, content);
    insert(box, text);
  };
  line(11, 3, "one");
  const auto border_of_2 = [&]() -> std::optional<std::array<float, 4>> {
    std::optional<std::array<float, 4>> out;
    if (std::optional<std::vector<records::ViewUpdate>> batch = watch_step(core)) {
      for (const records::ViewUpdate& u : *batch) {
        if (const auto* p = u.get_if<records::SetPaint>(); p && p->node == 2) out = p->paint->border_widths;
      }
    }
    return out;
  };
  EXPECT_EQ(border_of_2(), (std::array<float, 4>{0, 0, 0, 0})) << "one line: no frame";
  EXPECT_EQ(tree::node_extra_or_default(node(2)).terminal_border_sides, 0);
  line(13, 7, "two");
  EXPECT_EQ(border_of_2(), (std::array<float, 4>{1, 1, 1, 1})) << "two lines: framed";
  EXPECT_EQ(border_of_2(), std::nullopt) << "kept sides unchanged: not painted again";
}

// A scroll view's content size reaches from its border box's corner to
// the content's far end and past the far border, so that the end scrolls
// out from under it; across its axis it is the view. The core's scroll
// range agrees with what the view is sent.
TEST_F(GeometryCommit, AScrollViewsContentSizeClearsItsFarBorderAndFillsItsCrossAxis) {
  struct Case {
    const char* name;
    bool horizontal;
    double length;  // of the content along the axis
    double near_border, far_border;
    const char* content;  // width, height
    float range_max;
  };
  const Case cases[] = {
      {"no border", false, 500, 0, 0, "100 500", 400},
      {"a border of 10", false, 500, 10, 10, "100 520", 420},
      {"only a far border", false, 500, 0, 6, "100 506", 406},
      {"across a horizontal view", true, 500, 10, 10, "520 100", 420},
      {"content shorter than the view", false, 20, 10, 10, "100 100", 0},
  };
  records::NodeId id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    id += 2;
    create(id, messages::element_kind::kScroll);
    if (c.horizontal) apply({messages::SetNativeProp{id, commands::testing::pv(messages::PropKind::Horizontal, true)}});
    style(id, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(100)},
               {c.horizontal ? "borderLeftWidth" : "borderTopWidth", StyleInput::num(c.near_border)},
               {c.horizontal ? "borderRightWidth" : "borderBottomWidth", StyleInput::num(c.far_border)},
               {"borderStyle", StyleInput::str("solid")}});
    // The content is narrower (lower) than the view across its axis.
    create(id + 1);
    style(id + 1, {{c.horizontal ? "width" : "height", StyleInput::num(c.length)},
                   {c.horizontal ? "height" : "width", StyleInput::num(30)},
                   {"flexShrink", StyleInput::num(0)}, {"alignSelf", StyleInput::str("flex-start")}});
    insert(id, id + 1);
    insert(1, id);
    EXPECT_EQ(only(step(), fmt::format("SetContentSize {} ", id)),
              std::vector<std::string>{fmt::format("SetContentSize {} {}", id, c.content)});
    const tree::ScrollRange range = state::scroll_range(core, key(id));
    EXPECT_EQ(range.max, c.range_max);
    remove(1, id);
  }
}

// A childless element that moves has no extent of its own to look at
// again; one that gains a child reaching past it, or loses that child, in
// the step it moves reports its new extent, and moves after that report
// nothing.
TEST_F(GeometryCommit, AMovedElementReportsTheExtentOfTheChildrenItGainsOrLoses) {
  placed(1, 2, 10, 100, 50);
  (void)step();
  struct Case {
    const char* what;
    double left;
    int child;  // 1: a wide child inserted, -1: removed, 0: neither
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"moved without children", 20, 0, {}},
      {"moved as it gains a child wider than itself", 30, 1, {"HitRect 2 0 0 300 50"}},
      {"moved with it", 40, 0, {}},
      {"moved as it loses the child", 50, -1, {"HitRect 2 none"}},
      {"moved without children again", 60, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.child == 1) {
      create(4);
      style(4, {{"width", StyleInput::num(300)}, {"height", StyleInput::num(20)}, {"flexShrink", StyleInput::num(0)}});
      insert(2, 4);
    } else if (c.child == -1) {
      remove(2, 4);
    }
    move_to(2, c.left);
    const std::vector<std::string> lines = step();
    EXPECT_EQ(only(lines, "HitRect"), c.reports);
    EXPECT_EQ(only(lines, "SetFrame 2 ").size(), 1u) << "it moved";
  }
}

}  // namespace
}  // namespace qel_core::frame
