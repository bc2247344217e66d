/*
 * Builds small element trees through commands, lays them out with a frame step and checks what the
 * hit search, box geometry, modal lookup, stacking sort and overflow reports make of them. The
 * layout queries read the frames that the step leaves on the elements, so a step has to run before
 * them. Several tests then write scroll positions, modes or frames straight into an element and
 * query again without another step. The modal lookup and the stacking sort need no frames and run
 * on trees that were never laid out. Overflow is checked both through the update lines a step
 * produces and through direct calls on frames set by hand.
 */
#include "qel_core/tree/measure.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::tree {
namespace {

using frame::testing::CoreFixture;
using records::EventKind;

style::StyleInput N(float v) { return style::StyleInput::num(v); }
style::StyleInput S(const char* v) { return style::StyleInput::str(v); }

// Element kinds passed to `create`. The clipping tests rely on the first two giving nodes that
// `clips_by_kind` accepts, and the overlay cases on the third giving a node that
// `searchable_child` refuses.
constexpr std::uint8_t kScrollTag = 3;
constexpr std::uint8_t kStackTag = 7;
constexpr std::uint8_t kOverlayTag = 16;
constexpr auto kPress = static_cast<std::uint8_t>(EventKind::Press);

// A tree built by commands and laid out by the watch step: the root holds
// `parent` (id 2) at (100, 100) sized 200 × 100, which holds `child` (id 3)
// at (10, 10) sized 50 × 50. Both listen for presses.
struct HitFixture : CoreFixture {
  // Absolute positioning makes `left` and `top` the frame's position in the parent's box, so
  // siblings do not push each other and expected points can be added up by hand. The parent must
  // already exist. A new box goes behind its earlier siblings, which makes it the top-most one
  // while no stacking is set.
  void box(records::NodeId id, records::NodeId parent, float left, float top, float width, float height,
           std::uint8_t kind = frame::testing::kViewKind) {
    create(id, kind);
    style(id, {{"position", S("absolute")}, {"left", N(left)}, {"top", N(top)}, {"width", N(width)}, {"height", N(height)}});
    insert(parent, id);
  }
  void standard() {
    box(2, 1, 100, 100, 200, 100);
    box(3, 2, 10, 10, 50, 50);
    listen(2, kPress);
    listen(3, kPress);
  }
  // Steps first, so that whatever the setup changed is laid out before the search. The point is
  // relative to the root's box, and the root counts as the start node, whose own pointer-events
  // mode is ignored.
  std::optional<HitResult> at(float x, float y) {
    (void)step();
    return hit_topmost(core.tree(), core.root_key, x, y, true);
  }
  // Gives direct write access to the element's fields, past the commands. Tests use it to set
  // states such as a NaN frame or a scroll position by hand.
  ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
};

// `setup` runs on top of the standard tree, before it is first laid out. `x` and `y` are relative
// to the root, while the point in `expected` is relative to the box of the node found. No value
// means that no enabled press listener was reached, even if elements lie under the point.
struct HitCase {
  std::string name;
  std::function<void(HitFixture&)> setup;
  float x, y;
  std::optional<HitResult> expected;
};

TEST(HitTopmost, FindsTheTopmostEnabledPressTarget) {
  // With the standard tree, (120, 120) is (20, 20) in node 2 and (10, 10) in node 3. Boxes are
  // half-open: x = 160 is 60 in node 2 and 50 in node 3, which is not below the width of 50, so
  // node 2 gets the press. In the same way x = 300 is 200 in node 2 and misses it.
  const HitCase cases[] = {
      {"the child under the point", [](HitFixture&) {}, 120, 120, HitResult{3, 10, 10}},
      {"x equal to the child's width misses it", [](HitFixture&) {}, 160, 120, HitResult{2, 60, 20}},
      {"x = 0 of the child is inside", [](HitFixture&) {}, 110, 130, HitResult{3, 0, 20}},
      {"x equal to the parent's width misses everything", [](HitFixture&) {}, 300, 150, std::nullopt},
      {"a plain view inside a button passes to the button",
       [](HitFixture& f) {
         // Node 3 still lies under the point but no longer listens for presses, so its search
         // returns nothing and node 2 is then tested itself.
         f.apply({messages::SetEventListening{3, kPress, 0}});
       },
       120, 120, HitResult{2, 20, 20}},
      {"a disabled button passes to its ancestors",
       [](HitFixture& f) {
         // `hit_topmost` refuses a disabled node only as the result. The parent's search goes on
         // after it, so the press lands on node 2 instead of being swallowed.
         f.apply({messages::SetNativeProp{
             3, commands::testing::pv(messages::PropKind::InteractionFlagA, std::int64_t{1})}});
       },
       120, 120, HitResult{2, 20, 20}},
      {"box-none is never the result, its children are",
       [](HitFixture& f) {
         // The point is (150, 50) in node 2, beyond node 3, which ends at 60. Only node 2 itself
         // could answer, and box-none clears its `self_hit`.
         f.style(2, {{"position", S("absolute")},
                     {"left", N(100.0f)},
                     {"top", N(100.0f)},
                     {"width", N(200.0f)},
                     {"height", N(100.0f)},
                     {"pointerEvents", S("box-none")}});
       },
       250, 150, std::nullopt},
      {"box-none still finds its children",
       [](HitFixture& f) {
         f.style(2, {{"position", S("absolute")},
                     {"left", N(100.0f)},
                     {"top", N(100.0f)},
                     {"width", N(200.0f)},
                     {"height", N(100.0f)},
                     {"pointerEvents", S("box-none")}});
       },
       120, 120, HitResult{3, 10, 10}},
      {"a child with mode none hides its subtree",
       [](HitFixture& f) {
         // Mode none makes `hit_node` return nothing for node 3, which ends the search of that
         // branch only; node 2 remains a candidate.
         f.style(3, {{"position", S("absolute")},
                     {"left", N(10.0f)},
                     {"top", N(10.0f)},
                     {"width", N(50.0f)},
                     {"height", N(50.0f)},
                     {"pointerEvents", S("none")}});
       },
       120, 120, HitResult{2, 20, 20}},
      {"a child overflowing a plain view is found",
       [](HitFixture& f) {
         // The point is (230, 90) in node 2, outside its width of 200. `can_hold` still lets it
         // through because node 2 has children and is not of a clipping kind, and node 4 at (180,
         // 80) then receives (50, 10).
         f.box(4, 2, 180, 80, 60, 60);
         f.listen(4, kPress);
       },
       330, 190, HitResult{4, 50, 10}},
      {"a clipping parent hides its overflowing child",
       [](HitFixture& f) {
         // The same point as in the previous case, but with `overflow` hidden `hit_node` rejects a
         // point outside node 2's box before any child is tried.
         f.style(2, {{"position", S("absolute")}, {"left", N(100.0f)}, {"top", N(100.0f)}, {"width", N(200.0f)},
                     {"height", N(100.0f)}, {"overflow", S("hidden")}});
         f.box(4, 2, 180, 80, 60, 60);
         f.listen(4, kPress);
       },
       330, 190, std::nullopt},
      {"a rounded clip excludes its corner",
       [](HitFixture& f) {
         // The point is (1, 1) in node 2, inside the box but outside the rounded corner: the
         // corner's centre is at (40, 40), about 55 away, which is more than the radius of 40.
         f.style(2, {{"position", S("absolute")}, {"left", N(100.0f)}, {"top", N(100.0f)}, {"width", N(200.0f)},
                     {"height", N(100.0f)}, {"overflow", S("hidden")}, {"borderRadius", N(40.0f)}});
       },
       101, 101, std::nullopt},
      {"a rounded clip keeps its middle",
       [](HitFixture& f) {
         f.style(2, {{"position", S("absolute")}, {"left", N(100.0f)}, {"top", N(100.0f)}, {"width", N(200.0f)},
                     {"height", N(100.0f)}, {"overflow", S("hidden")}, {"borderRadius", N(40.0f)}});
       },
       250, 150, HitResult{2, 150, 50}},
      {"the later sibling is searched first",
       [](HitFixture& f) {
         f.box(4, 2, 10, 10, 50, 50);
         f.listen(4, kPress);
       },
       120, 120, HitResult{4, 10, 10}},
      {"a higher z-order is searched first, even earlier in the list",
       [](HitFixture& f) {
         // The child list becomes 4, 3, 5, all at the same place. A plain search from the last
         // child would find 5; the explicit z-order makes the children be sorted first, and node
         // 4, with the highest order, is then tried before the others.
         f.create(4);
         f.style(4, {{"position", S("absolute")}, {"left", N(10.0f)}, {"top", N(10.0f)}, {"width", N(50.0f)}, {"height", N(50.0f)},
                     {"zIndex", N(5.0f)}});
         f.listen(4, kPress);
         f.insert_before(2, 4, 3);
         f.create(5);
         f.style(5, {{"position", S("absolute")}, {"left", N(10.0f)}, {"top", N(10.0f)}, {"width", N(50.0f)}, {"height", N(50.0f)}});
         f.listen(5, kPress);
         f.insert(2, 5);
       },
       120, 120, HitResult{4, 10, 10}},
      {"an overlay child is never searched",
       [](HitFixture& f) {
         // Node 4 is the later sibling and covers node 3, so it would win if `searchable_child`
         // did not skip overlay kinds.
         f.box(4, 2, 10, 10, 50, 50, kOverlayTag);
         f.listen(4, kPress);
       },
       120, 120, HitResult{3, 10, 10}},
      {"a hit-excluded subtree is out", [](HitFixture& f) { f.node(3).hit_excluded = true; }, 120, 120,
       HitResult{2, 20, 20}},
  };
  // Each case gets a fresh fixture, so no listener, style or stored state carries over. Flags that
  // a setup writes directly, such as `hit_excluded`, are set before the step in `at` and have to
  // survive it.
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    HitFixture f;
    f.standard();
    c.setup(f);
    EXPECT_EQ(f.at(c.x, c.y), c.expected);
  }
}

TEST(HitTopmost, ScrollPositionAndZoomMoveThePointForTheChildren) {
  HitFixture f;
  f.box(2, 1, 0, 0, 100, 100, kScrollTag);
  f.box(3, 2, 0, 150, 100, 40);
  f.listen(3, kPress);
  // Unscrolled, the child's rows run from 150 to 190 and the point misses them. This call also
  // runs the only step of the test; the searches below reuse its frames with scroll values set by
  // hand.
  EXPECT_EQ(f.at(50, 60), std::nullopt);
  ScrollViewRecord& scroll = *f.node(2).scroll_view();
  scroll.reported_y = 100;
  scroll.position_valid = true;
  // The content point is (60 + 100) / 1 = 160, which is 10 below the child's top at 150.
  EXPECT_EQ(hit_topmost(f.core.tree(), f.core.root_key, 50, 60, true), (HitResult{3, 50, 10}));
  scroll.zoom_scale = 2;
  // (50 + 0) / 2 = 25, (90 + 100) / 2 = 95: below the child's top at 150.
  EXPECT_EQ(hit_topmost(f.core.tree(), f.core.root_key, 50, 90, true), std::nullopt);
  scroll.reported_y = 220;
  // (80 + 220) / 2 = 150: the child's first row.
  EXPECT_EQ(hit_topmost(f.core.tree(), f.core.root_key, 50, 80, true), (HitResult{3, 25, 0}));
}

// A view at (20, 30) in a scroll view at (100, 100) sized 200 × 100, in a
// view at (5, 5): its root rectangle adds the frames below the root and
// takes away the scroll offset.
TEST(NodeRectInRoot, FramesAddUpAndAScrollMovesTheContent) {
  HitFixture f;
  f.box(2, 1, 5, 5, 400, 400);
  f.box(4, 2, 100, 100, 200, 100, kScrollTag);
  f.box(6, 4, 20, 30, 50, 40);
  (void)f.step();
  const ElementTree& tree = f.core.tree();
  // x is 20 + 100 + 5 and y is 30 + 100 + 5. The walk stops below the root, so the root's own
  // frame is not added.
  EXPECT_EQ(node_rect_in_root(tree, f.key(6), false), (NodeRect{125, 135, 50, 40}));
  ScrollViewRecord& scroll = *f.node(4).scroll_view();
  scroll.position_valid = true;
  scroll.reported_y = 100;
  EXPECT_EQ(node_rect_in_root(tree, f.key(6), false), (NodeRect{125, 35, 50, 40})) << "moved by -100";
  scroll.zoom_scale = 2;
  // Zoom applies to the position in the content before the offset comes off, and to the size: x is
  // 20 * 2 + 100 + 5 = 145, y is 30 * 2 - 100 + 100 + 5 = 65, and 50 × 40 becomes 100 × 80.
  EXPECT_EQ(node_rect_in_root(tree, f.key(6), false), (NodeRect{145, 65, 100, 80}));
  // Clipping: scrolled fully out of the scroll view's top there is none; a
  // row that still overlaps the edge keeps its rectangle.
  scroll.zoom_scale = 1;
  struct Case {
    float scrolled;
    bool shown;
  };
  // The row spans 30 to 70 in a scroll view 100 high. Scrolled by 69 its bottom is at 1 and still
  // shows; by 70 it is at 0, and touching the edge counts as hidden. Scrolled by -69 its top is at
  // 99, by -70 at 100, which is out at the lower edge.
  for (const Case c : {Case{69, true}, Case{70, false}, Case{-69, true}, Case{-70, false}}) {
    scroll.reported_y = c.scrolled;
    EXPECT_EQ(node_rect_in_root(tree, f.key(6), true).has_value(), c.shown) << c.scrolled;
    EXPECT_TRUE(node_rect_in_root(tree, f.key(6), false).has_value()) << c.scrolled;
  }
  // An ancestor without a width yet gives none.
  f.node(2).frame[2] = ElementNode::kNoFrame;
  // Only the ancestor's position enters the sum, yet a NaN in any of its four frame values counts
  // as not laid out and gives no rectangle.
  EXPECT_EQ(node_rect_in_root(tree, f.key(6), false), std::nullopt);
}

// Window positions: scroll offsets (zoomed) come off, a modal or an input
// accessory starts a window of its own.
TEST(NodeWindowRect, AddsPositionsUpToTheNodesOwnWindow) {
  HitFixture f;
  f.box(2, 1, 5, 5, 400, 400);
  f.box(4, 2, 100, 100, 200, 100, kScrollTag);
  f.box(6, 4, 20, 30, 50, 40);
  f.box(8, 2, 40, 50, 100, 100, kOverlayTag);
  f.box(10, 8, 7, 9, 10, 10);
  f.box(12, 2, 60, 70, 100, 100, messages::element_kind::kModal);
  f.box(14, 12, 3, 4, 10, 10);
  f.box(16, 2, 60, 70, 100, 100, messages::element_kind::kInputAccessory);
  f.box(18, 16, 1, 2, 10, 10);
  (void)f.step();
  const ElementTree& tree = f.core.tree();
  // Reduces a result to the window position, the part that changes with scrolling and with the
  // window a node belongs to; the local box is checked separately.
  const auto origin = [&](records::NodeId id) -> std::optional<std::array<float, 2>> {
    const std::optional<WindowRect> r = node_window_rect(tree, f.key(id));
    if (!r) return std::nullopt;
    return std::array<float, 2>{r->origin_x, r->origin_y};
  };
  using O = std::array<float, 2>;
  EXPECT_EQ(origin(6), (O{125, 135}));
  EXPECT_EQ(node_window_rect(tree, f.key(6))->local, (NodeRect{20, 30, 50, 40}));
  ScrollViewRecord& scroll = *f.node(4).scroll_view();
  scroll.position_valid = true;
  scroll.reported_x = 0;
  scroll.reported_y = 120;
  EXPECT_EQ(origin(6), (O{125, 15})) << "scrolled by 120";
  scroll.zoom_scale = 2;
  // x is 20 * 2 + 100 + 5 = 145 and y is 30 * 2 - 120 + 100 + 5 = 45.
  EXPECT_EQ(origin(6), (O{145, 45})) << "the position under the view doubled before the offset comes off";
  // The overlay, given no placement, stands where its insets put it in the
  // window, whatever its parent's box.
  EXPECT_EQ(origin(10), (O{47, 59}));
  // The walk adds the node's own frame, moves up to the modal and stops there before adding the
  // modal's (60, 70).
  EXPECT_EQ(origin(14), (O{3, 4})) << "the modal's own position does not count";
  EXPECT_EQ(origin(18), (O{1, 2})) << "nor an input accessory's";
  // A culled node keeps its frame; a node that is neither mounted nor
  // culled, or has a NaN frame, has none.
  f.node(6).mounted = false;
  EXPECT_EQ(origin(6), std::nullopt);
  f.node(6).culled = true;
  EXPECT_EQ(origin(6), (O{145, 45}));
  // All four frame values must be numbers, even though the height plays no part in the window
  // position.
  f.node(6).frame[3] = ElementNode::kNoFrame;
  EXPECT_EQ(origin(6), std::nullopt);
  // A node hanging under no root has none.
  f.remove(1, 2);
  (void)f.step();
  // Removing node 2 only detaches its subtree, so node 10 can still be looked up, but its parent
  // links no longer lead to the root.
  EXPECT_EQ(origin(10), std::nullopt);
}

TEST(RegisteredModalAncestor, TheNearestRegisteredModalAboveTheNode) {
  constexpr std::uint8_t kModalTag = 9;
  HitFixture f;
  f.box(2, 1, 0, 0, 100, 100, kModalTag);
  f.box(4, 2, 0, 0, 50, 50, kModalTag);
  f.box(6, 4, 0, 0, 10, 10);
  f.box(8, 1, 0, 0, 10, 10);
  const ElementTree& tree = f.core.tree();
  // No step has run: the lookup follows parent links and the registry only, and modals are
  // registered without being laid out.
  EXPECT_EQ(registered_modal_ancestor(tree, f.key(6)), 4u);
  EXPECT_EQ(registered_modal_ancestor(tree, f.key(4)), 2u) << "the node itself does not count";
  EXPECT_EQ(registered_modal_ancestor(tree, f.key(8)), kNoModalAncestor);
  // Node 4 stays a modal in the tree; once out of the registry it is passed over and the walk goes
  // on to node 2.
  f.core.tree().set_modal_registered(4, false);
  EXPECT_EQ(registered_modal_ancestor(tree, f.key(6)), 2u);
  // A released modal leaves the registry.
  f.remove(1, 2);
  f.release(2);
  EXPECT_FALSE(tree.modal_registry().contains(2));
}

// The child spans 90 to 130 in a parent of 100 × 100 that has no `overflow` style. At (110, 110)
// the point lies in the child but outside the parent, and the parent's kind alone keeps it out:
// `can_hold` refuses the parent before its style is read.
TEST(HitTopmost, ScrollViewsAndStacksClipByKind) {
  for (std::uint8_t tag : {kScrollTag, kStackTag}) {
    HitFixture f;
    f.box(2, 1, 0, 0, 100, 100, tag);
    f.box(3, 2, 90, 90, 40, 40);
    f.listen(3, kPress);
    EXPECT_EQ(f.at(95, 95), (HitResult{3, 5, 5})) << int(tag);
    EXPECT_EQ(f.at(110, 110), std::nullopt) << int(tag);
  }
}

TEST(HitNode, TheStartNodeCountsAsAutoAndBoxOnlyKeepsItsChildrenOut) {
  HitFixture f;
  f.standard();
  (void)f.step();
  const std::uint32_t parent = f.key(2);
  // As an ordinary node this mode takes the element out altogether; as the start node of a search
  // the same element counts as auto, so both flags are set.
  f.node(2).hit_mode = 1;
  EXPECT_EQ(hit_node(f.core.tree(), parent, 5, 5, false), std::nullopt);
  const std::optional<NodeHit> as_root = hit_node(f.core.tree(), parent, 5, 5, true);
  ASSERT_TRUE(as_root);
  EXPECT_TRUE(as_root->self_hit);
  EXPECT_TRUE(as_root->search_children);
  f.node(2).hit_mode = 3;
  const std::optional<NodeHit> alone = hit_node(f.core.tree(), parent, 5, 5, false);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->self_hit);
  EXPECT_FALSE(alone->search_children);
  // Node 2 does not clip, but a box-only node outside its box has nothing to offer, as its
  // children are not searched either.
  EXPECT_EQ(hit_node(f.core.tree(), parent, 250, 5, false), std::nullopt);
  // Without box-only this point would belong to node 3 at (10, 10).
  EXPECT_EQ(hit_topmost(f.core.tree(), f.core.root_key, 120, 120, true), (HitResult{2, 20, 20}));
  // A NaN point is never inside, and a node not laid out is never hit.
  const std::optional<NodeHit> nan = hit_node(f.core.tree(), parent, std::nanf(""), 5, true);
  ASSERT_TRUE(nan);
  EXPECT_FALSE(nan->self_hit);
  f.node(2).frame[2] = std::nanf("");
  EXPECT_EQ(hit_node(f.core.tree(), parent, 5, 5, true), std::nullopt);
}

TEST(SortByStacking, OrdersByZThenLayerAndKeepsListOrderForEqualKeys) {
  // The two lengths lie on either side of `kInsertionSortLimit`, so both sorting paths run. The
  // six combinations of z and layer repeat every six elements: 6 keys hold each once, and only the
  // run of 40 has equal keys that test stability.
  for (std::size_t count : {std::size_t{6}, std::size_t{40}}) {
    CoreFixture f;
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < count; ++i) {
      f.create(static_cast<records::NodeId>(10 + i));
      const std::uint32_t k = f.key(static_cast<records::NodeId>(10 + i));
      ElementNode& n = f.core.tree().element_mut(k);
      n.set_z_index(static_cast<std::int32_t>(i % 3) - 1);
      if (i % 2 == 1) node_extra_mut(n).layer = true;
      keys.push_back(k);
    }
    std::vector<std::uint32_t> sorted = keys;
    sort_by_stacking(f.core.tree(), sorted);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const auto [za, la] = node_stacking(f.core.tree().element(sorted[i - 1]));
      const auto [zb, lb] = node_stacking(f.core.tree().element(sorted[i]));
      // Among equal z and layer the keys themselves must rise, which stands for list order because
      // the elements were created, and listed, in that order.
      ASSERT_TRUE(za < zb || (za == zb && (la < lb || (la == lb && sorted[i - 1] < sorted[i])))) << count << " at " << i;
    }
  }
}

// The sort reads the stacking of each key through the tree, so a key without an element stops the
// process instead of being sorted along.
TEST(SortByStackingDeath, ADeadKeyStops) {
  CoreFixture f;
  std::vector<std::uint32_t> keys{f.core.root_key, 0xFFFF00};
  EXPECT_DEATH(sort_by_stacking(f.core.tree(), keys), "invalid key");
}

// The overflow extent a parent's view is told (HitRect): its children's
// snapped frames, and what they report spilling themselves, over its own
// box. Less than half a point beyond the box snaps back inside; a parent
// that clips never overflows.
TEST(OverflowExtent, ChildrenBeyondTheBoxAreReported) {
  struct Case {
    std::string name;
    std::function<void(HitFixture&)> setup;
    std::string expected;  // the parent's HitRect line, empty for none
  };
  // Frames are snapped in a step, so a child at -0.6 lands on -1 and the extent is 201 wide. For
  // the grandchild, node 3 itself spills to 250 + 20 = 270; placed at 10 in node 2 that reaches
  // 280, so node 3's extent has to be stored by the time node 2's is worked out.
  const Case cases[] = {
      {"inside", [](HitFixture&) {}, ""},
      {"0.4 beyond the left edge", [](HitFixture& f) { f.box(4, 2, -0.4f, 0, 20, 20); }, ""},
      {"0.6 beyond the left edge", [](HitFixture& f) { f.box(4, 2, -0.6f, 0, 20, 20); }, "HitRect 2 -1 0 201 100"},
      {"past the right and bottom", [](HitFixture& f) { f.box(4, 2, 180, 80, 50, 50); }, "HitRect 2 0 0 230 130"},
      {"a grandchild's spill", [](HitFixture& f) { f.box(4, 3, 250, 0, 20, 20); }, "HitRect 2 0 0 280 100"},
      {"a clipping parent",
       [](HitFixture& f) {
         f.style(2, {{"position", S("absolute")}, {"left", N(100)}, {"top", N(100)}, {"width", N(200)},
                     {"height", N(100)}, {"overflow", S("hidden")}});
         f.box(4, 2, 180, 80, 50, 50);
       },
       ""},
  };
  for (const Case& c : cases) {
    HitFixture f;
    f.standard();
    c.setup(f);
    // The id and the space after it keep out lines of other elements, such as the one node 3 gets
    // in the grandchild case.
    const std::vector<std::string> lines = f.only(f.step(), "HitRect 2 ");
    if (c.expected.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << ": " << ::testing::PrintToString(lines);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.expected}) << c.name;
    }
  }
}

// A parent whose clip comes or goes without any frame moving tells its
// view its extent again in the same frame.
TEST(OverflowExtent, AClipThatComesOrGoesIsReportedWithoutAFrameChange) {
  HitFixture f;
  f.standard();
  f.box(4, 2, 180, 80, 50, 50);
  EXPECT_EQ(f.only(f.step(), "HitRect 2 "), std::vector<std::string>{"HitRect 2 0 0 230 130"});
  auto parent_style = [&](const char* overflow) {
    f.style(2, {{"position", S("absolute")}, {"left", N(100)}, {"top", N(100)}, {"width", N(200)},
                {"height", N(100)}, {"overflow", S(overflow)}});
  };
  parent_style("hidden");
  // Nothing moved, but a clipping element has no extent, which differs from the stored one and is
  // therefore sent as none.
  EXPECT_EQ(f.only(f.step(), "HitRect 2 "), std::vector<std::string>{"HitRect 2 none"});
  parent_style("visible");
  EXPECT_EQ(f.only(f.step(), "HitRect 2 "), std::vector<std::string>{"HitRect 2 0 0 230 130"});
}

// The half-point slack on the unsnapped frames themselves: a child whose
// frame reaches 0.4 past an edge leaves the parent inside its box, one
// reaching 0.6 past it makes it overflow by exactly that much. A child with
// a frame not laid out counts as inside.
TEST(OverflowExtent, HalfAPointBeyondAnEdgeIsTheLimit) {
  struct Case {
    const char* name;
    std::array<float, 4> child;  // x, y, width, height in the parent's box
    std::optional<records::RectF> expected;
  };
  constexpr float kNaN = ElementNode::kNoFrame;
  const Case cases[] = {
      {"0.4 past the left edge", {-0.4f, 10, 20, 20}, std::nullopt},
      {"0.6 past the left edge", {-0.6f, 10, 20, 20}, records::RectF{-0.6f, 0, 200.6f, 100}},
      {"0.4 past the right edge", {180.4f, 10, 20, 20}, std::nullopt},
      {"0.6 past the right edge", {180.6f, 10, 20, 20}, records::RectF{0, 0, 200.6f, 100}},
      {"0.4 past the top edge", {10, -0.4f, 20, 20}, std::nullopt},
      {"0.6 past the bottom edge", {10, 80.6f, 20, 20}, records::RectF{0, 0, 200, 100.6f}},
      {"not laid out", {kNaN, kNaN, kNaN, kNaN}, std::nullopt},
  };
  for (const Case& c : cases) {
    HitFixture f;
    f.standard();
    (void)f.step();
    // Written after the step, so the fractions are not snapped away and the slack comparison sees
    // them as given.
    f.node(3).frame = c.child;
    ElementTree& tree = f.core.tree();
    // Drops what the step queued, so the count at the end covers only the two direct calls.
    tree.view_updates().clear();
    EXPECT_EQ(overflow_extent(tree, f.key(2)), c.expected.has_value()) << c.name;
    EXPECT_EQ(node_extra_or_default(f.node(2)).overflow, c.expected) << c.name;
    // Asked again with nothing changed, nothing more is sent.
    EXPECT_FALSE(overflow_extent(tree, f.key(2))) << c.name;
    EXPECT_EQ(tree.view_updates().size(), c.expected ? 1u : 0u) << c.name;
  }
}

// An extent is sent when it changes only, and goes (none) when the child
// comes back inside; a view made again is told afresh.
TEST(OverflowExtent, SentOnChangeAndClearedWhenBackInside) {
  HitFixture f;
  f.standard();
  f.box(4, 2, 180, 80, 50, 50);
  EXPECT_EQ(f.only(f.step(), "HitRect"), std::vector<std::string>{"HitRect 2 0 0 230 130"});
  // The extent is relative to the element's own box, so moving the element by 20 leaves it equal
  // to the stored one.
  f.style(2, {{"position", S("absolute")}, {"left", N(120)}, {"top", N(100)}, {"width", N(200)}, {"height", N(100)}});
  EXPECT_TRUE(f.only(f.step(), "HitRect").empty()) << "the parent moved, its extent did not";
  f.style(4, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(10)}, {"width", N(50)}, {"height", N(50)}});
  EXPECT_EQ(f.only(f.step(), "HitRect"), std::vector<std::string>{"HitRect 2 none"});
}

}  // namespace
}  // namespace qel_core::tree
