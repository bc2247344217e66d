#include "qel_core/frame/resize_anchor.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

constexpr std::uint8_t kScrollTag = 3;
constexpr std::uint8_t kAnchorOverlayTag = 16;

style::StyleInput anchor_num(float v) { return style::StyleInput::num(v); }
style::StyleInput anchor_str(const char* v) { return style::StyleInput::str(v); }

// A scroll view (2) 300 tall whose content holds three rows of height 100
// (10, 11, 12) one below the other.
struct AnchorFixture : frame::testing::CoreFixture {
  AnchorFixture() {
    create(2, kScrollTag);
    style(2, {{"height", anchor_num(300)}});
    insert(1, 2);
    for (records::NodeId id : {10u, 11u, 12u}) row(id, 2, 100);
  }
  void row(records::NodeId id, records::NodeId parent, float height, std::uint8_t kind = 0) {
    create(id, kind);
    style(id, {{"height", anchor_num(height)}, {"flexShrink", anchor_num(0)}});
    insert(parent, id);
  }
  std::optional<ResizeAnchor> at(float offset) {
    (void)step();
    tree::ScrollViewRecord& s = *core.tree().element_mut(key(2)).scroll_view();
    s.reported_y = offset;
    s.position_valid = true;
    return find(core, key(2));
  }
};
struct Anchors : ::testing::Test, AnchorFixture {};

TEST_F(Anchors, AtOffsetZeroThereIsNoAnchor) { EXPECT_EQ(at(0), std::nullopt); }

TEST_F(Anchors, TheRowCutByTheTopEdgeIsTheCandidate) {
  EXPECT_EQ(at(150), (ResizeAnchor{key(2), key(11), 100}));
}

TEST_F(Anchors, AChildStartingBelowTheEdgeInsideTheCutRowIsTheAnchor) {
  create(20);
  style(20, {{"position", anchor_str("absolute")}, {"top", anchor_num(0)}, {"height", anchor_num(90)}, {"width", anchor_num(10)}});
  insert(11, 20);
  create(21);
  style(21, {{"marginTop", anchor_num(60)}, {"height", anchor_num(30)}});
  insert(11, 21);
  // The absolutely placed child comes first but never anchors.
  EXPECT_EQ(at(150), (ResizeAnchor{key(2), key(21), 160}));
}

TEST_F(Anchors, AnOverlayIsNeverTheAnchor) {
  create(30, kAnchorOverlayTag);
  style(30, {{"height", anchor_num(100)}, {"flexShrink", anchor_num(0)}});
  insert_before(2, 30, 10);
  // The overlay is laid out as a root of its own, out of the content's
  // flow: the edge at 50 cuts the first row, which is the anchor.
  EXPECT_EQ(at(50), (ResizeAnchor{key(2), key(10), 0}));
}

TEST(AnchorsNested, ANestedScrollViewCutByTheEdgeIsTheAnchorItself) {
  AnchorFixture f;
  f.create(40, kScrollTag);
  f.style(40, {{"height", anchor_num(100)}, {"flexShrink", anchor_num(0)}});
  f.insert_before(2, 40, 11);
  f.row(41, 40, 50);
  // Rows: 10 at 0, the nested view at 100, 11 at 200.
  EXPECT_EQ(f.at(150), (ResizeAnchor{f.key(2), f.key(40), 100}));
}

TEST_F(Anchors, SwitchedOffAnchoringOrAListGivesNone) {
  (void)at(150);
  core.tree().element_mut(key(2)).scroll_view()->anchoring_off = true;
  EXPECT_EQ(find(core, key(2)), std::nullopt);
  EXPECT_EQ(find(core, key(10)), std::nullopt);
}

// A scroll view scrolled to 150 over five rows of 100 keeps the row the
// edge cuts (the second) in place when the first grows by 100, however it
// became a scroll view, and beside one that was made and removed: the
// frame finds the scroll views it anchors without walking every element.
TEST(AnchorsKept, AScrollViewKeepsItsAnchorWhenTheContentAboveGrows) {
  struct Case {
    const char* name;
    bool made_a_view_first;   // a view turned into a scroll view
    bool another_removed;     // a second scroll view made, framed and removed
  };
  const Case cases[] = {
      {"made as a scroll view", false, false},
      {"a view turned into a scroll view", true, false},
      {"beside a scroll view that was removed", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame::testing::CoreFixture f;
    if (c.another_removed) {
      f.create(5, kScrollTag);
      f.style(5, {{"height", anchor_num(50)}});
      f.insert(1, 5);
      (void)f.step();
    }
    if (c.made_a_view_first) {
      f.create(2);
      ASSERT_TRUE(f.core.dispatcher.change_element_kind(2, kScrollTag));
    } else {
      f.create(2, kScrollTag);
    }
    f.style(2, {{"height", anchor_num(300)}});
    f.insert(1, 2);
    for (records::NodeId id : {10u, 11u, 12u, 13u, 14u}) {
      f.create(id);
      f.style(id, {{"height", anchor_num(100)}, {"flexShrink", anchor_num(0)}});
      f.insert(2, id);
    }
    (void)f.step();
    if (c.another_removed) {
      f.remove(1, 5);
      f.release(5);
    }
    tree::ScrollViewRecord& s = *f.core.tree().element_mut(f.key(2)).scroll_view();
    s.reported_y = 150;
    s.position_valid = true;
    f.style(10, {{"height", anchor_num(200)}, {"flexShrink", anchor_num(0)}});
    (void)f.step();
    EXPECT_FLOAT_EQ(f.core.tree().element(f.key(2)).scroll_view()->reported_y, 250);
  }
}

}  // namespace
}  // namespace qel_core::frame
