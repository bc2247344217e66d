/*
 * Checks how a mark on a view spreads through its tree: the stamps it leaves on the ancestors, the
 * damage it gathers from painted areas and the requests that reach the window. Most tests share a
 * chain of root, parent and leaf in a `TestWindow` that records requests. `take_queue` lets a
 * queued view notify again, while `clear` drops what was recorded, so the order of these calls
 * decides what `kinds` shows.
 */
#include "qel_platform_windows/view/dirty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::view {
namespace {

using testing::TestWindow;
using ::testing::ElementsAre;
using testing::add_child;
using Kind = RepaintRequest::Kind;

class DirtyTest : public ::testing::Test {
 protected:
  // Building the tree can itself queue views and record requests. Both are reset so that a test's
  // first mark is reported and is the only entry.
  DirtyTest() {
    parent = add_child(*root, 2);
    leaf = add_child(*parent, 4);
    window.take_queue();
    window.clear();
  }
  // Declared before the views, so it is destroyed after them.
  TestWindow window{1};
  ViewRef root = window.make_root();
  ViewRef parent;
  ViewRef leaf;
};

TEST_F(DirtyTest, TwoMarksBeforeTheWindowTakesItsQueueNotifyOnce) {
  mark_dirty(*leaf);
  mark_dirty(*leaf);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
  window.take_queue();
  mark_dirty(*leaf);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View, Kind::View));
}

TEST_F(DirtyTest, MarkStampsTheViewAndEveryAncestorWithOneFreshValue) {
  const std::uint64_t before = current_change_stamp();
  mark_dirty(*leaf);
  const std::uint64_t stamp = current_change_stamp();
  EXPECT_EQ(stamp, before + 1);
  for (View* v : {leaf.get(), parent.get(), root.get()}) {
    EXPECT_EQ(v->change_epoch, stamp);
    EXPECT_EQ(v->content_epoch, stamp);
  }
}

TEST_F(DirtyTest, AnAreaIsSentWithTheView) {
  mark_dirty(*leaf, RectF{1, 2, 3, 4});
  ASSERT_THAT(window.kinds(), ElementsAre(Kind::ViewArea));
  EXPECT_EQ(window.requests[0].area, (RectF{1, 2, 3, 4}));
  EXPECT_EQ(window.requests[0].view.get(), leaf.get());
}

TEST_F(DirtyTest, ADetachedViewIsStampedAndNobodyIsTold) {
  remove_from_parent(*parent);
  // Cleared after the removal, so that a request from the removal itself is not counted against
  // the mark.
  window.clear();
  mark_dirty(*leaf);
  EXPECT_EQ(leaf->content_epoch, current_change_stamp());
  EXPECT_EQ(parent->content_epoch, current_change_stamp());
  EXPECT_TRUE(window.requests.empty());
}

TEST_F(DirtyTest, AMarkAfterAMoveToAnotherWindowTellsTheNewWindow) {
  TestWindow other{9};
  ViewRef other_root = other.make_root();
  mark_dirty(*leaf);  // queued in window 1
  insert_child(*other_root, *leaf, nullptr);
  other.clear();
  // The notice still pending in window 1 must not silence this one.
  mark_dirty(*leaf);
  EXPECT_THAT(other.kinds(), ElementsAre(Kind::View));
}

TEST_F(DirtyTest, PaintedAncestorsWidenTheMarkedViewsDamage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  parent->painted = PixelRect{5, nan, 20, 30};
  // The first two numbers take the smaller value and the last two the larger. A NaN gives way to
  // the number on the other side: nan and 5 give 5, 0 and nan give 0.
  leaf->damage = PixelRect{nan, 0, 10, 10};
  mark_dirty(*leaf);
  EXPECT_EQ(leaf->damage, (PixelRect{5, 0, 20, 30}));
  EXPECT_TRUE(leaf->subtree_damaged && parent->subtree_damaged && root->subtree_damaged);
  EXPECT_FALSE(parent->damage);
}

TEST_F(DirtyTest, ANewDamageComesFromAPaintedAncestorAlone) {
  root->painted = PixelRect{0, 0, 100, 50};
  mark_dirty(*leaf);
  EXPECT_EQ(leaf->damage, (PixelRect{0, 0, 100, 50}));
}

TEST_F(DirtyTest, WithoutPaintedViewsNoDamageIsMade) {
  mark_dirty(*leaf);
  EXPECT_FALSE(leaf->damage);
  EXPECT_FALSE(leaf->subtree_damaged);
}

TEST_F(DirtyTest, MarkMovedKeepsTheViewsOwnContentStampAndOwnPaintedArea) {
  mark_dirty(*leaf);
  window.take_queue();
  const std::uint64_t content = leaf->content_epoch;
  // The leaf's own painted area lies apart from the parent's, so the damage below shows which was
  // used: including it would stretch the result to 60.
  leaf->painted = PixelRect{50, 50, 60, 60};
  parent->painted = PixelRect{0, 0, 10, 10};

  mark_moved(*leaf);

  EXPECT_EQ(leaf->content_epoch, content);
  EXPECT_EQ(leaf->change_epoch, current_change_stamp());
  EXPECT_EQ(parent->content_epoch, current_change_stamp());
  EXPECT_EQ(root->content_epoch, current_change_stamp());
  EXPECT_EQ(leaf->damage, (PixelRect{0, 0, 10, 10}));
  // One request is from `mark_dirty`, the other from `mark_moved`; taking the queue in between
  // kept the first on record.
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View, Kind::View));
  mark_moved(*leaf);  // queued: nobody is told again
  EXPECT_EQ(window.requests.size(), 2u);
}

TEST_F(DirtyTest, TheDrawnPathStopsAtTheFirstMarkedAncestor) {
  // Only the parent is marked beforehand, so the root's untouched flag proves that the walk ended
  // at the parent.
  parent->subtree_damaged = true;
  mark_drawn_path(*leaf);
  EXPECT_TRUE(leaf->subtree_damaged);
  EXPECT_FALSE(root->subtree_damaged);
}

TEST_F(DirtyTest, AHookMayMarkOtherViewsWhileItRuns) {
  bool marked_inside = false;
  set_repaint_hook(*root, RepaintHookRef::make([&](const RepaintRequest& r) {
    // The nested mark can bring a request for the parent to this same hook; the test on the leaf
    // keeps that from recursing.
    if (r.view.get() == leaf.get()) {
      mark_dirty(*parent);
      marked_inside = true;
    }
  }));
  mark_dirty(*leaf);
  EXPECT_TRUE(marked_inside);
  EXPECT_EQ(parent->content_epoch, current_change_stamp());
}

TEST(AncestorTest, IsAncestorOrSelfFollowsParentLinksOnly) {
  ViewRef top = new_view(2, ViewKind::Plain);
  ViewRef a = add_child(*top, 4);
  ViewRef b = add_child(*top, 6);
  EXPECT_TRUE(is_ancestor_or_self(*a, *a));
  EXPECT_TRUE(is_ancestor_or_self(*a, *top));
  EXPECT_FALSE(is_ancestor_or_self(*a, *b));
  EXPECT_FALSE(is_ancestor_or_self(*top, *a));
}

}  // namespace
}  // namespace qel_platform_windows::view
