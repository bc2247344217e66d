#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/lists/cull.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/overlay/hosting.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {
namespace {

using frame::testing::CoreFixture;

// A parent (10) with four children whose z-orders are given, in tree order
// 20, 22, 24, 26, styled and settled before the parent joins the root.
struct PaintOrderFixture : CoreFixture {
  // The child `sticky` (none: 0) is sticky.
  void build(const std::vector<int>& z_orders, records::NodeId sticky = 0) {
    create(10);
    records::NodeId id = 20;
    for (int z : z_orders) {
      create(id);
      stack(id, z, id == sticky);
      insert(10, id);
      id += 2;
    }
    (void)step();
  }
  void stack(records::NodeId id, int z, bool sticky) {
    if (sticky) {
      style(id, {{"height", style::StyleInput::num(10)},
                 {"zIndex", style::StyleInput::num(z)},
                 {"position", style::StyleInput::str("sticky")},
                 {"top", style::StyleInput::num(0)}});
    } else {
      style(id, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(z)}});
    }
  }
  std::vector<std::string> inserted_into_parent(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : only(lines, "InsertView")) {
      if (line.find(" in 10") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

// Mounted together, the children's views are appended in paint order:
// z-orders (0, 0, −1, 2) give −1, 0, 0, 2, equal ones in tree order; a
// sticky child paints above the siblings of its z-order in the flow and
// below a higher z-order. The placed count is one past the last child in
// the flow with a view.
TEST(PaintOrder, AMountedSubtreeAppendsItsViewsByStacking) {
  struct Case {
    const char* name;
    std::vector<int> z;
    records::NodeId sticky;
    std::vector<std::string> expected;
    std::uint32_t placed;
  };
  const Case cases[] = {
      {"z-orders", {0, 0, -1, 2}, 0,
       {"InsertView 24 in 10", "InsertView 20 in 10", "InsertView 22 in 10", "InsertView 26 in 10"}, 2},
      {"a sticky child", {0, 0, 0, 1}, 20,
       {"InsertView 22 in 10", "InsertView 24 in 10", "InsertView 20 in 10", "InsertView 26 in 10"}, 3},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build(c.z, c.sticky);
    f.insert(1, 10);
    EXPECT_EQ(f.inserted_into_parent(f.step()), c.expected) << c.name;
    EXPECT_EQ(f.core.tree().element(f.key(10)).placed_count, c.placed) << c.name;
  }
}

// A child inserted later names the sibling whose view paints just above
// it (by stacking, then tree order), or none to go at the end. The views
// stand as 24 (z −1), 20, 22 (z 0), 26 (z 2).
TEST(PaintOrder, ALaterChildGoesBeforeTheViewJustAboveIt) {
  struct Case {
    const char* name;
    int z;
    records::NodeId before;  // inserted before this child in the tree; 0 appends
    std::string expected;
  };
  const Case cases[] = {
      {"z 1 appended: below the z 2 view", 1, 0, "InsertView 30 in 10 before 26"},
      {"z 0 appended: past the placed views, below the z 2 view", 0, 0, "InsertView 30 in 10 before 26"},
      {"z 0 first in the tree: before the z 0 views", 0, 20, "InsertView 30 in 10 before 20"},
      {"z 0 between the z 0 views", 0, 22, "InsertView 30 in 10 before 22"},
      {"z −2 appended: at the bottom", -2, 0, "InsertView 30 in 10 before 24"},
      {"z −1 first in the tree: before the equal z −1 view", -1, 20, "InsertView 30 in 10 before 24"},
      {"z −1 appended: above the equal z −1 view, below the z 0 views", -1, 0, "InsertView 30 in 10 before 20"},
      {"z 2 before the z 2 view in the tree: below it", 2, 26, "InsertView 30 in 10 before 26"},
      {"z 2 appended: above the equal z 2 view", 2, 0, "InsertView 30 in 10"},
      {"z 3 first in the tree: on top", 3, 20, "InsertView 30 in 10"},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build({0, 0, -1, 2});
    f.insert(1, 10);
    (void)f.step();
    f.create(30);
    f.style(30, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(c.z)}});
    (void)f.step();
    if (c.before != 0) {
      f.insert_before(10, 30, c.before);
    } else {
      f.insert(10, 30);
    }
    EXPECT_EQ(f.inserted_into_parent(f.step()), std::vector<std::string>{c.expected}) << c.name;
  }
}

// A mounted child whose z-order or sticky position changes moves its view
// to its new place: before the first view that now paints above it, or to
// the end. The views stand as 24 (z −1), 20, 22 (z 0), 26 (z 2), with 20
// sticky where the case says so (then after 22).
TEST(PaintOrder, AChangedStackingMovesTheViewBeforeItsNewAnchor) {
  struct Case {
    const char* name;
    records::NodeId child;
    int z;
    bool sticky;
    bool sticky_before;
    std::string expected;
  };
  const Case cases[] = {
      {"z 0 to 3: on top", 20, 3, false, false, "InsertView 20 in 10"},
      {"z 0 to 1: below the z 2 view", 20, 1, false, false, "InsertView 20 in 10 before 26"},
      {"z 2 to −2: at the bottom", 26, -2, false, false, "InsertView 26 in 10 before 24"},
      {"z −1 to 0: between the z 0 views, by tree order", 24, 0, false, false, "InsertView 24 in 10 before 26"},
      {"z 2 to 0: after the z 0 views before it in the tree", 26, 0, false, false, "InsertView 26 in 10"},
      {"turning sticky: above the z 0 views, below the z 2 view", 20, 0, true, false,
       "InsertView 20 in 10 before 26"},
      {"back in the flow: before the next view in it", 20, 0, false, true, "InsertView 20 in 10 before 22"},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build({0, 0, -1, 2}, c.sticky_before ? 20 : 0);
    f.insert(1, 10);
    (void)f.step();
    f.stack(c.child, c.z, c.sticky);
    EXPECT_EQ(f.inserted_into_parent(f.step()), std::vector<std::string>{c.expected}) << c.name;
  }
}

// Culled children leave the placed count: once the last placed view is
// gone, a normal-order child appended after it no longer finds the
// culled tail, and one inserted before a remaining view still goes there.
// Mounting a child twice queues its views once.
TEST(PaintOrder, CullingTheLastPlacedViewLowersThePlacedCount) {
  PaintOrderFixture f;
  f.build({0, 0, 0, 0});
  f.insert(1, 10);
  (void)f.step();
  ElementTree& tree = f.core.tree();
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 4u);
  tree.cull_child(f.key(26));
  tree.cull_child(f.key(24));
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 2u);
  tree.cull_child(f.key(20));
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 2u);
  (void)f.step();
  // Mounted again, 24 goes at the end (nothing placed after it) and raises
  // the count; 20 goes before 22.
  tree.uncull_child(f.key(10), f.key(24), 2);
  tree.uncull_child(f.key(10), f.key(20), 0);
  // Mounted already, a second call queues nothing.
  tree.uncull_child(f.key(10), f.key(24), 2);
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 3u);
  const std::vector<std::string> lines = f.step();
  EXPECT_EQ(f.inserted_into_parent(lines),
            (std::vector<std::string>{"InsertView 24 in 10", "InsertView 20 in 10 before 22"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CreateView 24 kind 0"), 1);
}

// The cull pass's anchor search goes on where its last search stopped
// among a parent's children; once that list changes it searches afresh.
// Here 22 comes back first (its anchor is 28, past the culled 24 and 26),
// then 20 leaves and 30 (z-order 1) is appended, so the list keeps its
// length while 28 moves to index 3: 24 still goes before 28, not above it
// before 30.
TEST(PaintOrder, AChangedChildListEndsTheCullPassAnchorSearch) {
  PaintOrderFixture f;
  f.build({0, 0, 0, 0, 0});
  f.insert(1, 10);
  (void)f.step();
  ElementTree& tree = f.core.tree();
  for (records::NodeId id : {22, 24, 26}) tree.cull_child(f.key(id));
  (void)f.step();
  tree.set_in_cull_pass(true);
  tree.uncull_child(f.key(10), f.key(22), 1);
  f.remove(10, 20);
  f.create(30);
  f.stack(30, 1, false);
  f.insert(10, 30);
  tree.uncull_child(f.key(10), f.key(24), 1);
  tree.set_in_cull_pass(false);
  EXPECT_EQ(f.inserted_into_parent(f.step()),
            (std::vector<std::string>{"InsertView 22 in 10 before 28", "InsertView 30 in 10",
                                      "InsertView 24 in 10 before 28"}));
}

}  // namespace
}  // namespace qel_core::tree

namespace qel_core::tree {
namespace {

namespace ek = messages::element_kind;

style::StyleInput mount_num(float v) { return style::StyleInput::num(v); }

// A scroll view (2) of 300 x 400 under the root, mounted; with `max_zoom`
// above 1 it zooms.
struct MountDecisionFixture : CoreFixture {
  explicit MountDecisionFixture(float max_zoom = 1) {
    create(2, ek::kScroll);
    style(2, {{"width", mount_num(300)}, {"height", mount_num(400)}});
    if (max_zoom != 1) set_zoom(2, 1, max_zoom);
    insert(1, 2);
    (void)step();
  }
  void set_zoom(records::NodeId id, float min, float max) {
    ElementNode& view = core.tree().element_mut(key(id));
    auto& settings = node_extra_mut(view).scroll_settings;
    if (!settings) settings = std::make_unique<ScrollSettings>();
    settings->minimum_zoom_scale = min;
    settings->maximum_zoom_scale = max;
  }
  // A row of 40 points, not yet in the tree, with a swatch child (id + 2).
  void row(records::NodeId id, bool swatch = true) {
    create(id);
    style(id, {{"height", mount_num(40)}, {"flexShrink", mount_num(0)}});
    if (!swatch) return;
    create(id + 2);
    style(id + 2, {{"width", mount_num(40)}, {"height", mount_num(40)}});
    insert(id, id + 2);
  }
  // A column `id` of `count` rows, ids from 100 in steps of 2; kept out of
  // the tree until the caller inserts it, so that it mounts in one walk.
  std::vector<records::NodeId> column(records::NodeId id, int count, bool swatches = true,
                                      std::uint8_t kind = ek::kView) {
    create(id, kind);
    std::vector<records::NodeId> rows;
    for (int i = 0; i < count; ++i) {
      const records::NodeId r = 1000 + 4 * static_cast<records::NodeId>(i);
      row(r, swatches);
      insert(id, r);
      rows.push_back(r);
    }
    return rows;
  }
  const ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  bool waits(records::NodeId id) { return !node(id).mounted && node(id).attach_pending; }
  static bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The scroll view that decides for an element's children: reached through
// plain, translated containers; ended by a transform that does more than
// move, a cell, a list, a scroll view that zooms (one whose two zoom
// scales are equal does not), or the top.
TEST(CullingScope, NamesTheScrollViewThatDecidesForTheChildren) {
  MountDecisionFixture f;
  const auto add = [&](records::NodeId id, std::uint8_t kind, records::NodeId parent, const char* transform) {
    f.create(id, kind);
    if (transform) {
      f.style(id, {{"height", mount_num(40)}, {"transform", style::StyleInput::str(transform)}});
    } else {
      f.style(id, {{"height", mount_num(40)}});
    }
    f.insert(parent, id);
  };
  add(10, ek::kView, 2, nullptr);
  add(12, ek::kView, 10, "translateY(30px)");
  add(14, ek::kView, 2, "rotate(10deg)");
  add(16, ek::kView, 14, nullptr);
  add(18, ek::kCell, 2, nullptr);
  add(20, ek::kList, 2, nullptr);
  add(22, ek::kScroll, 2, nullptr);
  f.set_zoom(22, 1, 3);
  add(24, ek::kScroll, 2, nullptr);
  f.set_zoom(24, 2, 2);
  add(26, ek::kStack, 2, nullptr);
  add(28, ek::kImage, 2, nullptr);
  struct Case {
    const char* name;
    records::NodeId node;
    std::optional<records::NodeId> scope;
  };
  const Case cases[] = {
      {"the root", 1, std::nullopt},
      {"the scroll view itself", 2, 2},
      {"a plain child", 10, 2},
      {"a translated grandchild", 12, 2},
      {"a rotated child", 14, std::nullopt},
      {"below the rotated child", 16, std::nullopt},
      {"a cell", 18, std::nullopt},
      {"a list", 20, std::nullopt},
      {"a scroll view that zooms", 22, std::nullopt},
      {"a scroll view with equal zoom scales", 24, 24},
      {"a stack", 26, 2},
      {"an image", 28, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> scope = f.core.tree().culling_scope(f.key(c.node));
    EXPECT_EQ(scope, c.scope ? std::optional<std::uint32_t>(f.key(*c.scope)) : std::nullopt) << c.name;
  }
  // Laid out in terminal cells nothing is culled at mount, nor deferred.
  f.core.tree().layout_tree().set_terminal(layout::terminal::TerminalSettings{8, 16, 0});
  EXPECT_EQ(f.core.tree().culling_scope(f.key(10)), std::nullopt);
  f.create(50, ek::kCell);
  f.insert(1, 50);
  ASSERT_TRUE(f.node(50).mounted);
  f.row(40, false);
  f.core.tree().set_mount_count(kMountBudget);
  f.insert(50, 40);
  EXPECT_TRUE(f.node(40).mounted);
  EXPECT_FALSE(f.node(40).attach_pending);
}

// Content that joins a scroll view is decided at mount without geometry:
// what the cull pass can test waits, culled, and the pass then mounts only
// what lies near the visible area; nothing is made only to be released.
// A rotated row, and one holding an input (watched), mount with the rest.
TEST(CullingScope, ContentJoiningAScrollViewMountsOnlyNearTheVisibleArea) {
  MountDecisionFixture f;
  const std::vector<records::NodeId> rows = f.column(6, 100);
  f.style(rows[60], {{"height", mount_num(40)}, {"flexShrink", mount_num(0)}, {"transform", style::StyleInput::str("rotate(5deg)")}});
  f.create(900, ek::kInput);
  f.insert(rows[70], 900);
  f.insert(2, 6);
  // The column holds watched content, so it mounts; its plain rows wait.
  EXPECT_TRUE(f.node(6).mounted);
  EXPECT_TRUE(f.node(rows[0]).culled);
  EXPECT_FALSE(f.node(rows[0]).mounted);
  EXPECT_TRUE(f.node(rows[60]).mounted);
  EXPECT_TRUE(f.node(rows[70]).mounted);
  EXPECT_TRUE(f.node(900).mounted);

  const std::vector<std::string> lines = f.step();
  // Visible [0, 400) and near [-400, 800): rows 0 to 19 with their swatches.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(f.node(rows[i]).mounted) << i;
    EXPECT_TRUE(f.node(rows[i] + 2).mounted) << i;
  }
  for (int i = 20; i < 100; ++i) {
    if (i == 60 || i == 70) continue;
    EXPECT_TRUE(f.node(rows[i]).culled) << i;
    EXPECT_FALSE(f.node(rows[i]).mounted) << i;
  }
  EXPECT_TRUE(MountDecisionFixture::has_line(lines, fmt::format("CreateView {} kind 0", rows[19])));
  EXPECT_FALSE(MountDecisionFixture::has_line(lines, fmt::format("CreateView {} kind 0", rows[20])));
  EXPECT_TRUE(CoreFixture::only(lines, "ReleaseView").empty());
  EXPECT_TRUE(CoreFixture::only(lines, "RemoveView").empty());

  // A culled row brought back twice is mounted, and queued, once.
  ASSERT_TRUE(frame::lists::mount_chain(f.core, f.key(rows[50] + 2)));
  ASSERT_TRUE(frame::lists::mount_chain(f.core, f.key(rows[50] + 2)));
  const std::vector<std::string> again = f.step();
  EXPECT_EQ(std::count(again.begin(), again.end(), fmt::format("CreateView {} kind 0", rows[50])), 1);
  EXPECT_EQ(std::count(again.begin(), again.end(), fmt::format("CreateView {} kind 0", rows[50] + 2)), 1);
}

// Outside a culling scope the frame's mounts are counted: past 64, an
// element that would mount below a scroll view or a cell waits on the
// deferred list; elsewhere (a screen between it and the scroll view
// included), or when the cull pass could not take it out again (a transform
// that does more than move it, a sticky position), it mounts.
TEST(MountBudget, PastSixtyFourMountsBelowAScrollViewOrACellAnElementWaits) {
  struct Case {
    const char* name;
    std::uint64_t mounts;
    std::uint8_t parent_kind;
    bool in_zooming_view;
    // A style property the row gets besides its height, and its value.
    const char* property;
    const char* value;
    bool waits;
  };
  const Case cases[] = {
      {"63 mounts: a zooming scroll view's content mounts", 63, ek::kView, true, nullptr, nullptr, false},
      {"64 mounts: it waits", 64, ek::kView, true, nullptr, nullptr, true},
      {"64 mounts: a cell's content outside any scroll view waits", 64, ek::kCell, false, nullptr, nullptr, true},
      {"64 mounts: a plain view's content outside any scroll view mounts", 64, ek::kView, false, nullptr, nullptr,
       false},
      {"64 mounts: a list's row mounts", 64, ek::kList, false, nullptr, nullptr, false},
      {"64 mounts: a rotated element mounts", 64, ek::kView, true, "transform", "rotate(5deg)", false},
      {"64 mounts: a translated element waits", 64, ek::kView, true, "transform", "translateY(5px)", true},
      {"64 mounts: a sticky element mounts", 64, ek::kView, true, "position", "sticky", false},
      // The walk up from the parent meets the screen before the scroll view.
      {"64 mounts: a screen's content below a zooming scroll view mounts", 64, ek::kScreen, true, nullptr, nullptr,
       false},
  };
  for (const Case& c : cases) {
    MountDecisionFixture f(3);
    f.create(6, c.parent_kind);
    f.style(6, {{"height", mount_num(400)}});
    f.insert(c.in_zooming_view ? 2 : 1, 6);
    ASSERT_TRUE(f.node(6).mounted) << c.name;
    f.row(100, false);
    if (c.property) {
      f.style(100, {{"height", mount_num(40)}, {c.property, style::StyleInput::str(c.value)}});
    }
    f.core.tree().set_mount_count(c.mounts);
    f.insert(6, 100);
    EXPECT_EQ(f.waits(100), c.waits) << c.name;
    EXPECT_EQ(f.node(100).mounted, !c.waits) << c.name;
  }
}

// Within one mount walk the count runs on: a column of a zooming scroll
// view mounts its rows and swatches until 64 mounts, then the rest wait.
// The paced attaching mounts them, and what it mounts decides for its own
// children again: a waiting row's swatch waits in turn and follows it.
// Mounted a second time, a row queues nothing.
TEST(MountBudget, TheWalkDefersPastTheBudgetAndTheDeferredListCatchesUp) {
  MountDecisionFixture f(3);
  const std::vector<records::NodeId> rows = f.column(6, 40);
  f.core.tree().set_mount_count(0);
  f.insert(2, 6);
  // The column is mount 1; row k is decided after 2k + 1 mounts.
  EXPECT_TRUE(f.node(rows[31]).mounted);
  EXPECT_TRUE(f.node(rows[30] + 2).mounted);
  EXPECT_TRUE(f.waits(rows[31] + 2));
  EXPECT_TRUE(f.waits(rows[32]));
  EXPECT_EQ(f.core.tree().pending_attach().size(), 1u + 8u);
  EXPECT_TRUE(f.node(rows[32] + 2).attach_pending == false) << "a waiting row's children are decided when it mounts";

  const std::vector<std::string> lines = f.step();
  for (int i = 32; i < 40; ++i) {
    EXPECT_TRUE(f.node(rows[i]).mounted) << i;
    EXPECT_TRUE(f.node(rows[i] + 2).mounted) << i;
  }
  EXPECT_TRUE(f.core.tree().pending_attach().empty());
  EXPECT_TRUE(MountDecisionFixture::has_line(lines, fmt::format("InsertView {} in 6", rows[39])));
  EXPECT_TRUE(MountDecisionFixture::has_line(lines, fmt::format("InsertView {} in {}", rows[39] + 2, rows[39])));

  // Already mounted, the chain to a row asks for nothing more.
  EXPECT_TRUE(frame::lists::mount_chain(f.core, f.key(rows[39] + 2)));
  EXPECT_TRUE(CoreFixture::only(f.step(), "CreateView").empty());
}

// A text element switched into a piece of the text it stands in loses its
// view and is laid out by that text's block; switched back it is a block
// of its own again, its own text laid out as one. A second switch to the
// same side changes nothing.
// A paragraph (10, holding the text 11) under the root, and a text element
// 12 inserted under `parent` (the root or the paragraph), after one frame.
struct InlineFixture : CoreFixture {
  explicit InlineFixture(records::NodeId parent) {
    paragraph(10, 11, "ab");
    create(12, frame::testing::kTextKind);
    insert(1, 10);
    insert(parent, 12);
    (void)step();
    (void)core.tree().take_dirty_text_blocks();
  }
};

TEST(InlineInText, ATextSwitchedIntoAPieceLosesItsViewAndBackLaysOutItsOwnText) {
  InlineFixture f(1);
  ElementTree& tree = f.core.tree();
  const std::uint32_t text = f.key(12);
  ASSERT_TRUE(tree.element(text).mounted);
  // The switch alone, as a parent's text would ask for it: the element
  // stays where it is in the tree.
  tree.set_inline_in_text(text, true);
  EXPECT_TRUE(tree.element(text).inline_text);
  EXPECT_FALSE(tree.element(text).mounted);
  ASSERT_FALSE(tree.view_updates().empty());
  EXPECT_EQ(CoreFixture::describe(tree.view_updates().back()), "RemoveView 12");
  EXPECT_TRUE(tree.dirty_text_blocks().empty()) << "the root is no text: no block takes the piece";

  const std::size_t updates = tree.view_updates().size();
  tree.set_inline_in_text(text, true);
  EXPECT_EQ(tree.view_updates().size(), updates) << "already a piece";

  tree.set_inline_in_text(text, false);
  EXPECT_FALSE(tree.element(text).inline_text);
  EXPECT_EQ(tree.dirty_text_blocks(), std::vector<std::uint32_t>{text}) << "its own text is a block again";
  EXPECT_EQ(tree.view_updates().size(), updates) << "mounted again by a later mount, not by the switch";
}

// Hosting a text's child in a layer of its own makes it a block before it
// is inserted again: the text it left is laid out again without it.
TEST(InlineInText, HostingASpanMakesItABlockAndLaysOutTheTextItLeft) {
  InlineFixture f(10);
  ElementTree& tree = f.core.tree();
  ASSERT_TRUE(tree.element(f.key(12)).inline_text);
  tree::node_extra_mut(tree.element_mut(f.key(12))).layer = true;
  ASSERT_TRUE(overlay::update_hosting(tree, f.key(12)));
  EXPECT_FALSE(tree.element(f.key(12)).inline_text);
  const std::vector<std::uint32_t>& blocks = tree.dirty_text_blocks();
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), f.key(10)), blocks.end()) << "the text it left";
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), f.key(12)), blocks.end()) << "its own text";
}

}  // namespace
}  // namespace qel_core::tree
