#include "qel_core/frame/root_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/windows/attribute_sync.h"

namespace qel_core::frame {
namespace {

constexpr std::uint8_t kStackTag = 7;
constexpr std::uint8_t kScreenTag = 8;
constexpr std::uint8_t kModalTag = 9;
constexpr std::uint8_t kHeaderItemTag = 10;

struct RootLayout : ::testing::Test, frame::testing::CoreFixture {
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  // A chain of views under `parent`, each at the given y inside the last.
  void chain(records::NodeId parent, std::initializer_list<std::pair<records::NodeId, float>> links,
             std::uint8_t first_kind = frame::testing::kViewKind) {
    std::uint8_t kind = first_kind;
    for (auto [id, y] : links) {
      create(id, kind);
      kind = frame::testing::kViewKind;
      insert(parent, id);
      node(id).frame[1] = y;
      parent = id;
    }
  }
};

TEST_F(RootLayout, SpaceBelowSumsTheOffsetsUpToTheRootOrTheModal) {
  core.root_bottom = 800;
  chain(1, {{2, 50}, {3, 100}});
  EXPECT_EQ(space_below(core, key(3)), 650);
  node(3).frame[1] = 900;
  EXPECT_EQ(space_below(core, key(3)), 0);
  // A NaN offset adds nothing.
  node(2).frame[1] = std::nanf("");
  node(3).frame[1] = 100;
  EXPECT_EQ(space_below(core, key(3)), 700);

  chain(1, {{10, 0}, {11, 40}, {12, 60}}, kModalTag);
  tree::node_extra_mut(node(10)).modal_bottom = 400;
  EXPECT_EQ(space_below(core, key(12)), 300);
  tree::node_extra_mut(node(10)).modal_bottom.reset();
  EXPECT_EQ(space_below(core, key(12)), 0);

  chain(1, {{20, 10}, {21, 30}}, kScreenTag);
  EXPECT_EQ(space_below(core, key(21)), 0);
}

TEST_F(RootLayout, HeaderItemsKeepMountedItemsOfTheTwoSidesInOrder) {
  for (records::NodeId id : {2u, 3u, 4u, 5u, 6u}) {
    create(id, id == 6 ? frame::testing::kViewKind : kHeaderItemTag);
    insert(1, id);
  }
  node(2).layer()->mode = 1;
  node(3).layer()->mode = 2;
  node(4).layer()->mode = 0;
  node(4).mounted = false;
  node(5).layer()->mode = 0;
  const std::vector<std::uint32_t> children = core.tree().element(key(1)).children.to_vector();
  EXPECT_EQ(header_items(core, children),
            (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{key(2), 1}, {key(5), 0}}));
}

TEST_F(RootLayout, TheParentStackSizeIsTheStacksLaidOutSize) {
  create(2, kStackTag);
  style(2, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(200)}});
  insert(1, 2);
  create(3, kScreenTag);
  insert(2, 3);
  create(4);
  insert(1, 4);
  create(5, kScreenTag);
  insert(4, 5);
  (void)step();
  EXPECT_EQ(parent_stack_size(core, key(3)), (std::pair<float, float>{300, 200}));
  EXPECT_EQ(parent_stack_size(core, key(5)), std::nullopt);
  EXPECT_EQ(parent_stack_size(core, key(1)), std::nullopt);
}

TEST_F(RootLayout, ALaidOutRootHasItsFinalLayoutUntilInvalidated) {
  const layout::NodeKey root = *core.tree().element(key(1)).layout;
  EXPECT_TRUE(lacks_final_layout(core.tree().layout_tree(), root));
  (void)step();
  EXPECT_FALSE(lacks_final_layout(core.tree().layout_tree(), root));
  core.tree().layout_tree().mark_dirty(root);
  EXPECT_TRUE(lacks_final_layout(core.tree().layout_tree(), root));
  const qel_layout::LayoutStyle fixed = fixed_size_root_style(320, 240);
  qel_layout::LayoutStyle expected = layout::default_layout_style();
  expected.size = {qel_layout::Length::px(320), qel_layout::Length::px(240)};
  EXPECT_EQ(fixed, expected);
}

// Separately positioned roots are laid out after the main root, outer ones
// first and equal depths by key: a modal in a screen after the screen and
// after a modal beside the stack. Each gets its frame, and so does what it
// holds.
TEST_F(RootLayout, SeparateRootsAreLaidOutOuterFirstAndTheirContentGetsFrames) {
  create(2, kStackTag);
  style(2, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(200)}});
  insert(1, 2);
  create(3, kScreenTag);
  insert(2, 3);
  create(4, kModalTag);
  insert(3, 4);
  box(5, 40, 30);
  insert(4, 5);
  create(6, kModalTag);
  insert(1, 6);
  box(7, 10, 10);
  insert(6, 7);
  ASSERT_LT(key(3), key(6));
  const std::vector<std::string> frames = only(step(), "SetFrame");
  auto at = [&](records::NodeId id) {
    const std::string prefix = fmt::format("SetFrame {} ", id);
    return std::find_if(frames.begin(), frames.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  for (records::NodeId id : {3u, 4u, 5u, 6u, 7u}) ASSERT_NE(at(id), frames.end()) << "no frame for " << id;
  EXPECT_EQ(*at(3), "SetFrame 3 0 0 300 200") << "the screen fills its stack";
  EXPECT_EQ(*at(6), "SetFrame 6 0 0 800 600") << "a modal fills its window";
  EXPECT_EQ(*at(5), "SetFrame 5 0 0 40 30");
  EXPECT_LT(at(3), at(6)) << "depth 0 by key";
  EXPECT_LT(at(6), at(4)) << "depth 1 after depth 0";

  // Unchanged, nothing is laid out again; a window of a new size lays the
  // modal out again.
  EXPECT_TRUE(only(step(), "SetFrame").empty());
  core.window_size = {640, 480};
  core.tree().layout_tree().mark_dirty(*core.tree().element(key(1)).layout);
  core.layout_needed = true;
  EXPECT_EQ(only(only(step(), "SetFrame"), "SetFrame 6"), std::vector<std::string>{"SetFrame 6 0 0 640 480"});
}

TEST_F(RootLayout, AnUnmountedOrParentlessRootIsSkipped) {
  create(2, kModalTag);
  box(3, 10, 10);
  insert(2, 3);
  EXPECT_TRUE(only(step(), "SetFrame").empty());
  EXPECT_TRUE(std::isnan(core.tree().element(key(2)).window_rect[0]));
}

// A canvas takes its place in its parent's flow like any view.
TEST_F(RootLayout, ACanvasSizesInItsParentsFlow) {
  constexpr std::uint8_t kCanvasTag = 12;
  create(2);
  style(2, {{"width", style::StyleInput::num(120)}, {"height", style::StyleInput::num(80)}});
  insert(1, 2);
  create(3, kCanvasTag);
  style(3, {{"flexGrow", style::StyleInput::num(1)}});
  insert(2, 3);
  box(4, 120, 20);
  insert(2, 4);
  EXPECT_EQ(only(step(), "SetFrame 3"), std::vector<std::string>{"SetFrame 3 0 0 120 60"});
}

// A main window that sizes to its content: the root is laid out at its
// content's width (the window's height kept) and the window is sent the
// ceiling of that width, width only, once per new size; both axes in mode
// 1; back at mode 0 the root fills the window again and nothing is sent.
TEST_F(RootLayout, AWindowThatSizesToItsContentIsSentItsContentSizeOnChange) {
  core.windows.at(records::kRootNode).size_to_content = style::kSizeToContentWidth;
  box(2, 120.4, 30);
  insert(1, 2);
  const std::vector<std::string> first = step();
  EXPECT_EQ(only(first, "Command 71"), std::vector<std::string>{"Command 71 1 content size 121 -"});
  const tree::ElementNode& root = core.tree().element(key(1));
  EXPECT_FLOAT_EQ(root.window_rect[2], 120.0f) << "the root takes its content's width (snapped)";
  EXPECT_FLOAT_EQ(root.window_rect[3], 600.0f) << "and the window's height";

  // Nothing changed, or a layout that gives the same size: nothing sent.
  EXPECT_TRUE(only(step(), "Command 71").empty());
  core.tree().layout_tree().mark_dirty(*core.tree().element(key(1)).layout);
  core.layout_needed = true;
  EXPECT_TRUE(only(step(), "Command 71").empty());
  const state::WindowRecord& window = core.windows.at(records::kRootNode);
  EXPECT_TRUE(window.content_size_sent);
  EXPECT_EQ(window.sent_width, 121);

  // Both axes through a later change of the mode.
  style::WindowAttributes both;
  both.size_to_content = style::kSizeToContentBoth;
  windows::note_size_to_content(core, records::kRootNode, both, false);
  EXPECT_EQ(only(step(), "Command 71"), std::vector<std::string>{"Command 71 1 content size 121 30"});

  // Off again: the root fills the window, the sent size is forgotten, and
  // later frames send nothing.
  style::WindowAttributes off;
  off.size_to_content = style::kSizeToContentNone;
  windows::note_size_to_content(core, records::kRootNode, off, false);
  EXPECT_TRUE(only(step(), "Command 71").empty());
  EXPECT_FALSE(core.windows.at(records::kRootNode).content_size_sent);
  EXPECT_FLOAT_EQ(core.tree().element(key(1)).window_rect[2], 800.0f);
  EXPECT_FLOAT_EQ(core.tree().element(key(1)).window_rect[3], 600.0f);
  core.tree().layout_tree().mark_dirty(*core.tree().element(key(1)).layout);
  core.layout_needed = true;
  EXPECT_TRUE(only(step(), "Command 71").empty());
  // A mode outside the four counts as none.
  core.windows.at(records::kRootNode).size_to_content_override = 7;
  EXPECT_EQ(size_to_content_mode(core), style::kSizeToContentNone);
}

}  // namespace
}  // namespace qel_core::frame
