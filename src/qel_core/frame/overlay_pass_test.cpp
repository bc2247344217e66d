// The overlay pass through the watch step: modals taken out of and put back
// into their parent's view as their ancestors hide and show, elements lifted
// into overlay layers and put back at their place, and the overlay stack
// with the states it publishes.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/overlay_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;
using testing::CoreFixture;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kCancelKind = 60;

struct OverlayPass : ::testing::Test, CoreFixture {
  // The view updates about node `id` of one step.
  Lines step_about(records::NodeId id) {
    Lines kept;
    for (const std::string& line : step()) {
      if (line.starts_with(fmt::format("RemoveView {}", id)) || line.starts_with(fmt::format("InsertView {} ", id))) {
        kept.push_back(line);
      }
    }
    return kept;
  }
  void hide(records::NodeId id) { style(id, {{"display", StyleInput::str("none")}}); }
  void show(records::NodeId id) { style(id, {{"display", StyleInput::str("flex")}}); }
  std::vector<layout::NodeKey> layout_children(records::NodeId id) {
    const layout::LayoutTree& layout = core.tree().layout_tree();
    const std::span<const layout::NodeKey> children = layout.children(*core.tree().element(key(id)).layout);
    return {children.begin(), children.end()};
  }
  layout::NodeKey layout_of(records::NodeId id) { return *core.tree().element(key(id)).layout; }
  tree::OverlayState& overlays() { return core.tree().overlays(); }
};

TEST_F(OverlayPass, AModalUnderAHiddenAncestorIsDetachedOnceAndAttachedOnceAtItsPaintPosition) {
  create(3);
  insert(1, 3);
  create(5);
  insert(3, 5);
  create(7, messages::element_kind::kModal);
  insert(3, 7);
  create(8);  // a pressable inside the modal
  insert(7, 8);
  listen(8, 0);
  create(9);
  insert(3, 9);
  EXPECT_EQ(step_about(7), (Lines{"InsertView 7 in 3"}));  // mounted with its parent
  // Mounted shown, it is a candidate of the automatic focus at once.
  EXPECT_EQ(core.requests.auto_focused, 8u);
  core.requests.auto_focused.reset();
  hide(3);
  EXPECT_EQ(step_about(7), (Lines{"RemoveView 7"}));
  EXPECT_TRUE(core.overlay_visibility_changed);
  EXPECT_FALSE(core.requests.auto_focused.has_value());
  // Hidden it stays detached, whatever else changes around it.
  style(3, {{"display", StyleInput::str("none")}, {"width", StyleInput::num(40)}});
  EXPECT_EQ(step_about(7), Lines{});
  insert(1, 3);  // moved to the end of the root: unmounted and mounted again, still hidden
  const Lines moved = step_about(7);
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "RemoveView 7"), 1);
  show(3);
  EXPECT_EQ(step_about(7), (Lines{"InsertView 7 in 3 before 9"}));
  // Shown again, the modal is a candidate of the automatic focus, which the
  // focus moves of the same frame take.
  EXPECT_EQ(core.requests.auto_focused, 8u);
  EXPECT_TRUE(core.focus_candidates.empty());
  EXPECT_EQ(step_about(7), Lines{});
}

// Hidden by its classes rather than its inline style (here while it is
// hovered), the ancestor takes the modal's view out all the same, and puts
// it back when its classes show it again.
TEST_F(OverlayPass, AModalUnderAnAncestorItsClassesHideIsDetachedAndComesBack) {
  create(3);
  insert(1, 3);
  create(5);
  insert(3, 5);
  create(7, messages::element_kind::kModal);
  insert(3, 7);
  core.tree().classes().apply_class_text(key(3), "flex hover:hidden");
  EXPECT_EQ(step_about(7), (Lines{"InsertView 7 in 3"}));
  core.tree().classes().set_hover(key(3), true);
  EXPECT_EQ(step_about(7), (Lines{"RemoveView 7"}));
  core.tree().classes().set_hover(key(3), false);
  EXPECT_EQ(step_about(7), (Lines{"InsertView 7 in 3"}));
  EXPECT_EQ(step_about(7), Lines{});
}

TEST_F(OverlayPass, AShownModalThatWasNeverDetachedAndAModalAWindowShowsAreLeftAlone) {
  create(3, messages::element_kind::kModal);
  insert(1, 3);
  create(5);
  insert(1, 5);
  create(7, messages::element_kind::kModal);
  insert(5, 7);
  core.windows[7] = {};
  step();
  show(5);
  EXPECT_EQ(step_about(3), Lines{});
  hide(5);
  EXPECT_EQ(step_about(7), Lines{});
  // Looked at once after mounting, it keeps its view.
  EXPECT_EQ(tree::node_extra_or_default(core.tree().element(key(3))).modal_detached, std::optional<bool>(false));
}

// An element whose style starts asking for a layer leaves its parent's
// layout flow and comes back to the same place among its siblings.
TEST_F(OverlayPass, AnElementLiftedIntoALayerIsInsertedAgainAtItsPlaceAndPutBackTheSameWay) {
  struct Case {
    const char* name;
    records::NodeId lifted;
  };
  for (const Case& c : {Case{"between siblings", 7}, Case{"last", 9}}) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.create(3);
    f.insert(1, 3);
    for (records::NodeId id : {5, 7, 9}) {
      f.create(id);
      f.insert(3, id);
    }
    f.step();
    tree::ElementTree& tree = f.core.tree();
    const std::uint32_t k = f.key(c.lifted);
    const auto layout_children = [&] {
      const auto children = tree.layout_tree().children(*tree.element(f.key(3)).layout);
      return std::vector<layout::NodeKey>(children.begin(), children.end());
    };
    const std::vector<layout::NodeKey> before = layout_children();
    tree::node_extra_mut(tree.element_mut(k)).layer = true;
    f.core.layer_sync_queue.emplace_back(k, c.lifted);
    f.step();
    EXPECT_TRUE(tree.element(k).overlay_layer);
    EXPECT_EQ(f.core.dispatcher.child_ids(3), (std::vector<records::NodeId>{5, 7, 9}));
    const std::vector<layout::NodeKey> lifted = layout_children();
    EXPECT_EQ(lifted.size(), 2u);
    EXPECT_EQ(std::count(lifted.begin(), lifted.end(), *tree.element(k).layout), 0);
    EXPECT_EQ(tree.overlays().layers, std::vector<std::uint32_t>{k});
    tree::node_extra_mut(tree.element_mut(k)).layer = false;
    f.core.layer_sync_queue.emplace_back(k, c.lifted);
    f.step();
    EXPECT_FALSE(tree.element(k).overlay_layer);
    EXPECT_EQ(f.core.dispatcher.child_ids(3), (std::vector<records::NodeId>{5, 7, 9}));
    EXPECT_EQ(layout_children(), before);
    EXPECT_TRUE(tree.overlays().layers.empty());
  }
}

TEST_F(OverlayPass, AFixedPositionHostsTheElementOnceUnderAHostingRootOfItsOwn) {
  create(3);
  insert(1, 3);
  create(5);
  insert(3, 5);
  create(7);
  insert(5, 7);
  create(9);
  insert(1, 9);
  step();
  const std::uint32_t k = key(7);
  const auto descendant_counts = [&] {
    std::vector<std::uint32_t> counts;
    for (records::NodeId id : {1, 3, 5, 7, 9}) counts.push_back(core.tree().element(key(id)).overlay_descendants());
    return counts;
  };
  style(7, {{"position", StyleInput::str("fixed")}, {"top", StyleInput::num(4)}});
  step();
  ASSERT_TRUE(core.tree().element(k).overlay_layer);
  ASSERT_TRUE(overlays().records.contains(k));
  const layout::NodeKey hosting = overlays().records.at(k).layout;
  ASSERT_NE(hosting, layout::kNoNode);
  EXPECT_EQ(core.tree().layout_tree().node(layout_of(7)).parent, hosting);
  EXPECT_EQ(layout_children(5), std::vector<layout::NodeKey>{}) << "out of its parent's flow";
  EXPECT_EQ(descendant_counts(), (std::vector<std::uint32_t>{1, 1, 1, 1, 0}));
  // Asked again with another inset: still hosted once, by the same root.
  style(7, {{"position", StyleInput::str("fixed")}, {"top", StyleInput::num(8)}});
  step();
  EXPECT_EQ(overlays().records.at(k).layout, hosting);
  EXPECT_EQ(std::count(overlays().layers.begin(), overlays().layers.end(), k), 1);
  EXPECT_EQ(descendant_counts(), (std::vector<std::uint32_t>{1, 1, 1, 1, 0}));
  // Moved under another parent, it stays hosted and the counts follow it.
  insert(9, 7);
  step();
  EXPECT_TRUE(core.tree().element(k).overlay_layer);
  EXPECT_EQ(overlays().records.at(k).layout, hosting);
  EXPECT_EQ(descendant_counts(), (std::vector<std::uint32_t>{1, 0, 0, 1, 1}));
  // No longer fixed: back in its parent's flow, the hosting root gone.
  style(7, {{"position", StyleInput::str("relative")}});
  step();
  EXPECT_FALSE(core.tree().element(k).overlay_layer);
  EXPECT_FALSE(overlays().records.contains(k));
  EXPECT_FALSE(core.tree().layout_tree().contains(hosting));
  EXPECT_EQ(layout_children(9), std::vector<layout::NodeKey>{layout_of(7)});
  EXPECT_EQ(descendant_counts(), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
  EXPECT_TRUE(overlays().layers.empty());
}

TEST_F(OverlayPass, KindsThatOwnALayerAreNeverHostedForAFixedPosition) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool hosted;
  };
  const Case cases[] = {
      {"a view", testing::kViewKind, true},
      {"an overlay", messages::element_kind::kOverlay, false},
      {"a modal", messages::element_kind::kModal, false},
  };
  // The root counts the layers below it: a hosted view, or an overlay
  // element, which is a layer by its kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.create(3, c.kind);
    f.insert(1, 3);
    f.step();
    f.style(3, {{"position", StyleInput::str("fixed")}});
    f.step();
    EXPECT_EQ(f.core.tree().element(f.key(3)).overlay_layer, c.hosted);
    const bool layer = c.hosted || c.kind == messages::element_kind::kOverlay;
    EXPECT_EQ(f.core.tree().element(f.key(1)).overlay_descendants(), layer ? 1u : 0u);
  }
}

TEST_F(OverlayPass, AnElementWithoutParentIsSyncedButNotInsertedAndStaleQueueEntriesAreSkipped) {
  create(3);
  create(5);
  insert(1, 5);
  step();
  tree::node_extra_mut(core.tree().element_mut(key(3))).layer = true;
  core.layer_sync_queue.emplace_back(key(3), 3);
  // An entry whose element went away, its key since reused by another.
  core.layer_sync_queue.emplace_back(key(5), 99);
  step();
  EXPECT_TRUE(core.tree().element(key(3)).overlay_layer);
  EXPECT_EQ(core.tree().element(key(3)).parent, layout::kNoNode);
  EXPECT_FALSE(core.tree().element(key(5)).overlay_layer);
  EXPECT_TRUE(core.layer_sync_queue.empty());
}

TEST_F(OverlayPass, NestedOverlaysStackOuterFirstAndTheShownOneWithOnCancelWantsEscape) {
  // The inner overlay is made first, so only its depth puts it above.
  create(5, messages::element_kind::kOverlay);
  create(3, messages::element_kind::kOverlay);
  insert(1, 3);
  insert(3, 5);
  listen(5, kCancelKind);
  step();
  EXPECT_EQ(overlays().stack, (std::vector<std::uint32_t>{key(3), key(5)}));
  // Placed in that order, each on top of those placed before it.
  EXPECT_GT(overlays().records.at(key(5)).sequence, overlays().records.at(key(3)).sequence);
  EXPECT_TRUE(overlays().records.at(key(5)).shown);
  EXPECT_TRUE(overlays().state_first);
  EXPECT_TRUE(overlays().state_second);
  EXPECT_TRUE(overlays().escape_wanted);
  EXPECT_EQ(tree::top_cancelable(core.tree()), key(5));
  // Hidden, the inner one no longer shows; the outer one is the top.
  hide(5);
  core.dispatcher.flags().overlay_refresh = true;
  step();
  EXPECT_FALSE(overlays().records.at(key(5)).shown);
  EXPECT_FALSE(overlays().escape_wanted);
  EXPECT_EQ(tree::top_cancelable(core.tree()), std::nullopt);
}

TEST_F(OverlayPass, RemovingTheLastOverlayCommitsTheStackOnceMoreToClearIt) {
  create(3, messages::element_kind::kOverlay);
  insert(1, 3);
  step();
  ASSERT_EQ(overlays().stack.size(), 1u);
  remove(1, 3);
  release(3);
  step();
  EXPECT_TRUE(overlays().layers.empty());
  EXPECT_TRUE(overlays().stack.empty());
  EXPECT_FALSE(overlays().state_first);
  EXPECT_FALSE(overlays().state_second);
}

// Only the overlays under a dirty root are looked at again: one under
// another subtree keeps its state until it is placed again itself.
TEST_F(OverlayPass, ADirtyRootUpdatesTheOverlaysBelowItOnly) {
  create(3);
  insert(1, 3);
  create(5);
  insert(1, 5);
  create(7, messages::element_kind::kOverlay);
  insert(3, 7);
  create(9, messages::element_kind::kOverlay);
  insert(5, 9);
  step();
  ASSERT_TRUE(overlays().records.at(key(7)).shown);
  ASSERT_TRUE(overlays().records.at(key(9)).shown);
  // Hidden without a command, so that no flag is raised.
  layout::LayoutTree& layout = core.tree().layout_tree();
  for (records::NodeId id : {3, 5}) {
    layout::LayoutStyleRecord hidden = *layout.node(layout_of(id)).style;
    hidden.layout.display = qel_layout::Display::none;
    layout.set_style(layout_of(id), hidden);
  }
  overlays().dirty_roots.push_back(key(3));
  step();
  EXPECT_FALSE(overlays().records.at(key(7)).shown);
  EXPECT_TRUE(overlays().records.at(key(9)).shown);
  EXPECT_TRUE(overlays().dirty_roots.empty());
}

// An element that its classes hide (here while hovered) takes the overlays
// below it out of sight, and shows them again with it, with no other flag
// raised.
TEST_F(OverlayPass, AnOverlayUnderAnElementItsClassesHideHidesWithIt) {
  create(3);
  insert(1, 3);
  create(7, messages::element_kind::kOverlay);
  insert(3, 7);
  core.tree().classes().apply_class_text(key(3), "flex hover:hidden");
  step();
  ASSERT_TRUE(overlays().records.at(key(7)).shown);
  core.tree().classes().set_hover(key(3), true);
  step();
  EXPECT_FALSE(overlays().records.at(key(7)).shown);
  core.tree().classes().set_hover(key(3), false);
  step();
  EXPECT_TRUE(overlays().records.at(key(7)).shown);
}

// The nearest layers below an element are queued for the pass: the walk
// follows the counts and stops at the first layer on each path. The counts
// follow insertion and removal.
TEST_F(OverlayPass, SyncingAnElementQueuesTheNearestLayersBelowIt) {
  // 1 > 3 > 5 > 7 (overlay) > 9 (overlay); 3 > 15 (overlay); 1 > 11 > 13.
  struct Made {
    records::NodeId parent, id;
    std::uint8_t kind;
  };
  const Made made[] = {{1, 3, testing::kViewKind},
                       {3, 5, testing::kViewKind},
                       {5, 7, messages::element_kind::kOverlay},
                       {7, 9, messages::element_kind::kOverlay},
                       {3, 15, messages::element_kind::kOverlay},
                       {1, 11, testing::kViewKind},
                       {11, 13, testing::kViewKind}};
  for (const Made& m : made) {
    create(m.id, m.kind);
    insert(m.parent, m.id);
  }
  step();
  const auto count = [&](records::NodeId id) { return core.tree().element(key(id)).overlay_descendants(); };
  EXPECT_EQ(count(1), 3u);
  EXPECT_EQ(count(3), 3u);
  EXPECT_EQ(count(7), 2u);
  EXPECT_EQ(count(11), 0u);
  struct Case {
    const char* name;
    records::NodeId from;
    std::vector<records::NodeId> queued;
  };
  const Case cases[] = {
      {"the nearest layers, the inner overlay left to its own", 3, {7, 15}},
      {"a layer queues the layers inside it, not itself", 7, {9}},
      {"a layer with no layer below it queues nothing", 9, {}},
      {"a subtree without layers queues nothing", 11, {}},
  };
  for (const Case& c : cases) {
    overlays().dirty_roots.clear();
    tree::sync_overlay_node(core.tree(), key(c.from));
    std::vector<records::NodeId> queued;
    for (std::uint32_t k : overlays().dirty_roots) queued.push_back(core.tree().element(k).id);
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, c.queued) << c.name;
    EXPECT_TRUE(overlays().scratch.empty()) << c.name;
  }
  overlays().dirty_roots.clear();
  remove(5, 7);
  EXPECT_EQ(count(1), 1u) << "the removed overlays left every ancestor's count";
  EXPECT_EQ(count(5), 0u);
}

}  // namespace
}  // namespace qel_core::frame
