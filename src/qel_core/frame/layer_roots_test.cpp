#include "qel_core/frame/layer_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame {
namespace {

namespace kind = messages::element_kind;

struct Layers : frame::testing::CoreFixture {
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  qel_layout::LayoutResult laid_out(records::NodeId id) {
    return core.tree().layout_tree().node(*node(id).layout).result();
  }
  const qel_layout::LayoutStyle& input(records::NodeId id) {
    return core.tree().layout_tree().node(*node(id).layout).style->layout;
  }
  // A stack of the given width (100 high) under the root with screens 10,
  // 20, ... in it, as many as `screens`.
  void stack(float width, int screens) {
    create(2, kind::kStack);
    style(2, {{"width", style::StyleInput::num(width)}, {"height", style::StyleInput::num(100)}});
    insert(1, 2);
    for (int i = 1; i <= screens; ++i) {
      create(10 * i, kind::kScreen);
      insert(2, 10 * i);
    }
  }
  // A header item of `mode` under `parent` holding a box of that size.
  void header_item(records::NodeId id, records::NodeId parent, std::uint8_t mode, float width, float height = 20) {
    create(id, kind::kHeaderItem);
    node(id).layer()->mode = mode;
    box(id + 1, width, height);
    insert(id, id + 1);
    insert(parent, id);
  }
};

struct LayerRoots : ::testing::Test, Layers {};

// The middle item of a stack's bar is given the stack's width less 32,
// less each side item's width and 16, less 48 per bar item of a side that
// has no item, less 56 for the back button where a screen before it exists
// and no start item is met; never less than 1.
TEST(LayerRootLayout, TheMiddleHeaderItemTakesTheWidthTheBarLeaves) {
  struct Case {
    const char* name;
    float start_item;  // 0: none
    float end_item;
    std::array<std::uint64_t, 2> counts;
    bool back_space;
    bool second_screen;
    float budget;
  };
  const Case cases[] = {
      {"two side items", 60, 40, {3, 3}, true, true, 400 - 32 - 76 - 56},
      {"no side items, on a later screen", 0, 0, {2, 1}, true, true, 400 - 32 - 96 - 48 - 56},
      {"no side items, on the first screen", 0, 0, {2, 1}, true, false, 400 - 32 - 96 - 48},
      {"a start item keeps the back room", 50, 0, {2, 1}, true, true, 400 - 32 - 66 - 96},
      {"bar items that fill the bar", 0, 0, {100, 100}, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layers fx;
    fx.core.header_offsets = {44, 0};
    fx.stack(400, 2);
    const records::NodeId screen = c.second_screen ? 20 : 10;
    if (c.start_item > 0) fx.header_item(100, screen, tree::kBarSideStart, c.start_item);
    if (c.end_item > 0) fx.header_item(110, screen, tree::kBarSideEnd, c.end_item);
    fx.header_item(120, screen, tree::kBarMiddle, 500);
    fx.node(screen).layer()->bar_item_counts = c.counts;
    fx.node(screen).layer()->back_space = c.back_space;
    (void)fx.step();
    EXPECT_EQ(fx.node(120).layer()->root.extra, c.budget);
    EXPECT_EQ(fx.input(120).max_size.width, qel_layout::Length::px(c.budget));
    EXPECT_EQ(fx.laid_out(120).size.width, c.budget) << "the item's 500-wide content is held to its budget";
  }
}

// Without header offsets a screen lays its first header item of mode 3
// out first and keeps its height as room at its top; the header item
// takes the stack's width. Unchanged, a second frame lays nothing out.
TEST_F(LayerRoots, AScreenMakesRoomForItsHeaderAboveTheContent) {
  stack(300, 1);
  header_item(100, 10, tree::kHeaderAboveContent, 80, 30);
  box(5, 50, 10);
  insert(10, 5);
  const std::vector<std::string> first = step();
  EXPECT_EQ(node(10).layer()->root.extra, 30);
  EXPECT_EQ(input(10).padding.top, qel_layout::Length::px(30));
  EXPECT_EQ(laid_out(100).size.width, 300) << "the header takes the stack's width";
  EXPECT_EQ(only(first, "SetFrame 5 "), std::vector<std::string>{"SetFrame 5 0 30 50 10"});
  EXPECT_EQ(only(first, "SetBarRecord"), std::vector<std::string>{"SetBarRecord 10"});
  const std::vector<std::string> second = step();
  EXPECT_TRUE(only(second, "SetFrame").empty());
  EXPECT_TRUE(only(second, "SetBarRecord").empty());

  // A taller header: the room follows and the bar goes again.
  style(101, {{"height", style::StyleInput::num(42)}});
  const std::vector<std::string> third = step();
  EXPECT_EQ(input(10).padding.top, qel_layout::Length::px(42)) << "the room replaces, never adds up";
  EXPECT_EQ(only(third, "SetFrame 5 "), std::vector<std::string>{"SetFrame 5 0 42 50 10"});
  EXPECT_EQ(only(third, "SetBarRecord"), std::vector<std::string>{"SetBarRecord 10"});
}

// A sheet whose detent lets its content size it reports that size rounded
// up, along the axes the detent follows, once per new size; detent 0
// reports nothing and forgets the last report.
TEST_F(LayerRoots, ASheetReportsItsContentSizeRoundedUp) {
  struct Case {
    std::uint8_t detent;
    std::uint8_t second;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {0, 0, {}},
      {1, 0, {"Command 71 2 content size 121 301"}},
      {2, 0, {"Command 71 2 content size 121 -"}},
      {3, 0, {"Command 71 2 content size - 301"}},
      {255, 3, {"Command 71 2 content size - 301"}},
  };
  create(2, kind::kModal);
  box(3, 120.4, 300.2);
  insert(2, 3);
  insert(1, 2);
  core.windows.try_emplace(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detent);
    state::WindowRecord& window = core.windows.at(2);
    window.sheet_detent = c.detent;
    window.second_detent = c.second;
    window.sheet_report.reset();
    node(2).layer()->root.set = false;
    EXPECT_EQ(only(step(), "Command 71"), c.report);
    core.layout_needed = true;
    node(2).layer()->root.set = false;
    EXPECT_TRUE(only(step(), "Command 71").empty()) << "the same size is not reported twice";
  }
}

// A side header item that lays out without width is collapsed: its
// screen's bar goes to its view, and again when the item has width once
// more; a layout that keeps the state sends nothing.
TEST_F(LayerRoots, ACollapsingHeaderItemSendsItsScreensBar) {
  core.header_offsets = {44, 0};
  stack(400, 1);
  header_item(100, 10, tree::kBarSideStart, 0);
  header_item(120, 10, tree::kBarMiddle, 10);
  const std::vector<std::string> first = step();
  EXPECT_TRUE(node(100).layer()->collapsed);
  EXPECT_EQ(only(first, "SetBarRecord"),
            (std::vector<std::string>{"SetBarRecord 10 100:0 120:2", "SetBarRecord 10 100:0 collapsed 120:2"}))
      << "the screen is laid out before its items, then the item collapses";
  style(101, {{"width", style::StyleInput::num(30)}});
  EXPECT_EQ(only(step(), "SetBarRecord"), std::vector<std::string>{"SetBarRecord 10 100:0 120:2"});
  style(101, {{"width", style::StyleInput::num(35)}});
  EXPECT_TRUE(only(step(), "SetBarRecord").empty());
}

// Header items above their content that a hidden ancestor hides count as
// hidden only while the window reports no header offsets.
TEST_F(LayerRoots, AHeaderItemUnderAHiddenAncestorIsHidden) {
  stack(300, 1);
  header_item(100, 10, tree::kHeaderAboveContent, 80);
  create(5);
  insert(100, 5);
  (void)step();
  EXPECT_FALSE(in_hidden_header_item(core, key(5)));
  style(2, {{"display", style::StyleInput::str("none")}});
  (void)step();
  EXPECT_TRUE(in_hidden_header_item(core, key(5)));
  core.header_offsets = {44, 0};
  EXPECT_FALSE(in_hidden_header_item(core, key(5)));
  core.header_offsets = {0, 0};
  node(100).layer()->mode = tree::kBarMiddle;
  EXPECT_FALSE(in_hidden_header_item(core, key(5))) << "only a header above its content";
}

TEST_F(LayerRoots, ALayerRootWithoutItsLayerRecordStopsTheThread) {
  stack(300, 1);
  (void)step();
  node(10).side->layer.reset();
  core.tree().layout_tree().mark_dirty(*node(10).layout);
  EXPECT_DEATH(layout_layer_root(core, key(10)), "root state");
}

}  // namespace
}  // namespace qel_core::frame

namespace qel_core::frame {
namespace {

// A modal holding two overlays without anchors, each placed by its insets:
// one over the whole modal, one on its bottom edge with a height of its
// own, as an edge panel over a backdrop.
TEST_F(LayerRoots, OverlaysInAModalStandWhereTheirInsetsPutThem) {
  using style::StyleInput;
  create(2, kind::kModal);
  insert(1, 2);
  create(5, kind::kOverlay);
  style(5, {{"position", StyleInput::str("absolute")},
            {"top", StyleInput::num(0)},
            {"right", StyleInput::num(0)},
            {"bottom", StyleInput::num(0)},
            {"left", StyleInput::num(0)}});
  insert(2, 5);
  create(6, kind::kOverlay);
  style(6, {{"position", StyleInput::str("absolute")},
            {"left", StyleInput::num(0)},
            {"right", StyleInput::num(0)},
            {"bottom", StyleInput::num(0)},
            {"height", StyleInput::num(200)}});
  box(7, 10, 50);
  insert(6, 7);
  insert(2, 6);
  (void)step();
  using Rect = std::array<float, 4>;
  EXPECT_EQ(node(5).window_rect, (Rect{0, 0, 800, 600})) << "the backdrop covers the modal";
  EXPECT_EQ(node(6).window_rect, (Rect{0, 400, 800, 200})) << "the panel stands on the bottom edge";
  EXPECT_EQ(node(7).window_rect, (Rect{0, 400, 10, 50})) << "its content inside it";
}

}  // namespace
}  // namespace qel_core::frame
