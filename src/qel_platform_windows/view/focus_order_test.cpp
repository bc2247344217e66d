/*
 * Checks the Tab order of small view trees and the sort beneath it. Each tree test builds views
 * under root 1 and compares the node ids that `collect_focus_order` lists, covering position keys,
 * subtrees left out and views that follow another. The sort test compares `sort_focus_keys` with
 * `std::stable_sort` at sizes on both sides of its internal limits.
 */
#include "qel_platform_windows/view/focus_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

namespace qel_platform_windows::view {
namespace {

// A tree under root 1; each test adds what it needs.
class FocusOrderTest : public ::testing::Test {
 protected:
  // The parent's child list keeps the new view alive after `v` goes out of scope, so the returned
  // reference is good as long as the view stays in the tree.
  View& add(View& parent, NodeId id, float x = 0, float y = 0, ViewKind kind = ViewKind::Plain) {
    ViewRef v = new_view(id, kind);
    v->frame = {x, y, 10, 10};
    if (kind == ViewKind::Scroll) v->scroll = std::make_unique<ScrollState>();
    insert_child(parent, *v, nullptr);
    return *v;
  }
  std::vector<NodeId> order() {
    FocusWalk walk;
    collect_focus_order(walk, *root);
    std::vector<NodeId> ids;
    for (const ViewRef& v : walk.order) ids.push_back(v->node_id);
    // A view still waiting here would be missing from the list, since followers are held back from
    // the regular children.
    EXPECT_TRUE(walk.waiting.empty()) << "every view set aside was visited";
    return ids;
  }

  ViewRef root = new_view(1, ViewKind::Plain);
};

// Children 2, 3, 4 in document order at (50, 0), (0, 0) and (0, 10), and 5
// at (0, 0) like 3: the container's axis decides the order; equal keys keep
// document order.
TEST_F(FocusOrderTest, AContainerOrdersItsChildrenAlongItsAxis) {
  // With y first the keys are (0, 50), (0, 0), (10, 0) and (0, 0) for 2 to 5, giving 3, 5, 2, 4.
  // With x first, 2 has the largest key and goes last. Only the value 2 means document order;
  // otherwise the lowest bit picks the axis, so 4 acts like 0.
  struct Case {
    const char* what;
    ViewKind kind;
    bool horizontal;      // a scroll view's axis
    std::uint8_t axis;    // any other view's
    std::vector<NodeId> want;
  } cases[] = {
      {"document order", ViewKind::Plain, false, 2, {1, 10, 2, 3, 4, 5}},
      {"vertically first: y, then x", ViewKind::Plain, false, 0, {1, 10, 3, 5, 2, 4}},
      {"horizontally first: x, then y", ViewKind::Plain, false, 1, {1, 10, 3, 5, 4, 2}},
      {"another even value", ViewKind::Plain, false, 4, {1, 10, 3, 5, 2, 4}},
      {"a vertical scroll view", ViewKind::Scroll, false, 2, {1, 10, 3, 5, 2, 4}},
      {"a horizontal scroll view", ViewKind::Scroll, true, 2, {1, 10, 3, 5, 4, 2}},
      {"a scroll view ignores the axis value", ViewKind::Scroll, false, 1, {1, 10, 3, 5, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root drops the previous case's tree, so the ids can be used again.
    root = new_view(1, ViewKind::Plain);
    View& box = add(*root, 10, 0, 0, c.kind);
    if (box.scroll) box.scroll->horizontal = c.horizontal;
    box.side.edit().semantics.edit().focus_axis = c.axis;
    add(box, 2, 50, 0);
    add(box, 3, 0, 0);
    add(box, 4, 0, 10);
    add(box, 5, 0, 0);
    EXPECT_EQ(order(), c.want);
  }
}

TEST_F(FocusOrderTest, HiddenAndExcludedViewsAreListedWithoutTheirChildren) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to a plain function pointer.
    void (*hide)(View&);
  } cases[] = {
      {"suppressed", [](View& v) { v.suppressed = true; }},
      {"hidden by its paint", [](View& v) { v.paint_props.edit().hidden = true; }},
      {"its children left out of the focus order", [](View& v) { v.side.edit().semantics.edit().focus_excluded = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root = new_view(1, ViewKind::Plain);
    View& box = add(*root, 2);
    // The grandchild shows that the whole subtree is left out, not just one level.
    add(add(box, 3), 4);
    add(*root, 5);
    c.hide(box);
    EXPECT_EQ(order(), (std::vector<NodeId>{1, 2, 5}));
  }
}

// The root sets 3 aside under id 6 and goes on with 2 and 4. Visiting 6 takes 3 out of the waiting
// map, ahead of its sibling 7. When the root later goes through the views it set aside, 3 has no
// entry left and is not listed twice.
TEST_F(FocusOrderTest, AViewThatFollowsAnotherComesRightAfterIt) {
  // 3 follows 6, which the walk reaches later, inside 4.
  add(*root, 2);
  add(*root, 3).side.edit().semantics.edit().focus_after = 6;
  View& later = add(*root, 4);
  add(later, 5);
  add(later, 6);
  add(later, 7);
  EXPECT_EQ(order(), (std::vector<NodeId>{1, 2, 4, 5, 6, 3, 7}));
}

TEST_F(FocusOrderTest, AViewWhoseTargetIsNotReachedLaterComesAfterItsContainersChildren) {
  struct Case {
    const char* what;
    NodeId target;
  } cases[] = {
      {"the target came earlier", 2},
      {"no view has the target's id", 99},
      {"the target is inside a hidden view", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root = new_view(1, ViewKind::Plain);
    add(*root, 2);
    View& box = add(*root, 3);
    add(box, 4).side.edit().semantics.edit().focus_after = c.target;
    add(box, 5);
    add(box, 6);
    View& hidden = add(*root, 8);
    hidden.suppressed = true;
    add(hidden, 9);
    // The fallback runs as soon as the regular children of 3 are done, so 4 comes before 8 in each
    // case.
    EXPECT_EQ(order(), (std::vector<NodeId>{1, 2, 3, 5, 6, 4, 8}));
  }
}

// All three children of the root are set aside, so the fallback starts the walk. Visiting 2
// releases 3, whose own follower entry was already removed, which ends the cycle. Then 4 is
// visited from the fallback and its child 5 finds nobody waiting.
TEST_F(FocusOrderTest, FollowersOfOneAnotherAreEachVisitedOnce) {
  // 2 and 3 follow each other; 4 follows its own child 5.
  add(*root, 2).side.edit().semantics.edit().focus_after = 3;
  add(*root, 3).side.edit().semantics.edit().focus_after = 2;
  View& parent = add(*root, 4);
  parent.side.edit().semantics.edit().focus_after = 5;
  add(parent, 5);
  EXPECT_EQ(order(), (std::vector<NodeId>{1, 2, 3, 4, 5}));
}

// The sort agrees with a stable sort by IEEE 754 totalOrder for every size:
// by insertion, by merging through the stack scratch and through an
// allocated one.
TEST(FocusKeySortTest, SortsStablyByTotalOrderAtEverySize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two NaNs differ in sign, so one sorts before -2 and the other after infinity. The bits of
  // -0 map to -1 and those of +0 to 0, which puts -0 first.
  const float values[] = {3, -0.0f, 0.0f, 1, nan, -2, 1, std::numeric_limits<float>::infinity(), -nan};
  const auto total = [](float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7FFF'FFFF : bits;
  };
  // Up to 20 entries are inserted and 21 is the first merge. At 1025 the left half has 512 entries
  // and just fits the stack scratch; at 2500 it has 1250 and needs the allocated one.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{20}, std::size_t{21},
                        std::size_t{600}, std::size_t{1025}, std::size_t{2500}}) {
    SCOPED_TRACE(n);
    std::vector<ViewRef> views;
    std::vector<FocusKey> keys;
    for (std::size_t i = 0; i < n; ++i) {
      // The keys hold raw pointers, so `views` must own the views until the comparison is done.
      views.push_back(new_view(static_cast<NodeId>(i), ViewKind::Plain));
      // Both indexes repeat every 9 entries: entries 0 and 9 get the same key (3, 1). Larger sizes
      // thus contain many ties that test stability.
      keys.push_back({views.back().get(), values[(i * 7) % 9], values[(i * 5 + 3) % 9]});
    }
    std::vector<FocusKey> want = keys;
    std::stable_sort(want.begin(), want.end(), [&](const FocusKey& a, const FocusKey& b) {
      if (total(a.first) != total(b.first)) return total(a.first) < total(b.first);
      return total(a.second) < total(b.second);
    });
    sort_focus_keys(keys);
    ASSERT_EQ(keys.size(), want.size());
    // Comparing the view pointers, not the floats, shows a swap between entries with equal keys.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(keys[i].view, want[i].view) << i;
  }
}

}  // namespace
}  // namespace qel_platform_windows::view
