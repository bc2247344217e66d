#include "qel_core/frame/lists/cull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::lists {
namespace {

namespace ee = messages;

constexpr records::NodeId kView = 2;

// A scroll view 400 points high over 100 children of 40 points (content
// 4,000 points); with `spacer` a zero-height child leads them, so that the
// children cannot be searched by position and are checked one by one.
struct CullTest : ::testing::TestWithParam<bool>, testing::CoreFixture {
  std::vector<records::NodeId> children;

  void SetUp() override {
    create(kView, messages::element_kind::kScroll);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    if (GetParam()) {
      create(98);
      style(98, {{"height", style::StyleInput::num(0)}});
      insert(kView, 98);
    }
    for (int i = 0; i < 100; ++i) {
      const records::NodeId id = 100 + 2 * i;
      create(id);
      style(id, {{"height", style::StyleInput::num(40)}});
      insert(kView, id);
      children.push_back(id);
    }
  }
  void scroll_to(float y) { ASSERT_TRUE(events::handle_event(nullptr, core, ee::ScrollOffset{{0, y}, kView, 1})); }
  // The children in [first, last) that have views in their scroll view.
  std::vector<int> shown() {
    std::vector<int> out;
    for (int i = 0; i < 100; ++i) {
      const tree::ElementNode& n = core.tree().element(key(children[i]));
      EXPECT_EQ(n.mounted, !n.culled) << i;
      if (n.mounted) out.push_back(i);
    }
    return out;
  }
  static std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i < last; ++i) out.push_back(i);
    return out;
  }
  static std::vector<std::string> lines_of(const std::vector<records::ViewUpdate>& updates) {
    std::vector<std::string> out;
    for (const records::ViewUpdate& u : updates) out.push_back(describe(u));
    return out;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// At offset 0 the children that start three viewports past the end (at
// 1,600 and beyond) lose their views. Scrolled to 2,000, the children in
// the near band [1,600, 2,800) come back; those wholly before the far band
// (ending by 800) go; those between the bands keep what they had.
TEST_P(CullTest, ChildrenFarFromTheVisibleAreaLoseTheirViews) {
  std::vector<std::string> lines = step();
  EXPECT_EQ(shown(), range(0, 40));
  EXPECT_TRUE(has(lines, fmt::format("RemoveView {}", children[40])));
  EXPECT_FALSE(has(lines, fmt::format("RemoveView {}", children[39])));
  EXPECT_EQ(core.cull_roots, 1u);

  scroll_to(2000);
  lines = step();
  EXPECT_EQ(shown(), range(20, 70));
  EXPECT_TRUE(has(lines, fmt::format("RemoveView {}", children[19])));
  // Mounted again at its place among the views left in the scroll view
  // (children 20 to 39 before it; the empty spacer at 0 went as well),
  // with its frame.
  EXPECT_TRUE(has(lines, fmt::format("InsertView {} in {} at 20", children[40], kView)));
  EXPECT_TRUE(has(lines, fmt::format("SetFrame {} 0 1600 300 40", children[40])));

  // Nothing moves: nothing is sent.
  EXPECT_TRUE(only(step(), "RemoveView").empty());
  EXPECT_TRUE(only(step(), "InsertView").empty());
}

INSTANTIATE_TEST_SUITE_P(ByIndexAndOneByOne, CullTest, ::testing::Values(false, true));

struct CullSubtreeTest : CullTest {};

// A child mounted again brings its subtree back with every frame in it,
// and a culled child moved out of the scroll view is mounted in its new
// parent at once.
TEST_P(CullSubtreeTest, AMountedChildBringsItsSubtreeBack) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}, {"marginTop", style::StyleInput::num(5)}});
  insert(children[60], 900);
  (void)step();
  EXPECT_FALSE(core.tree().element(key(900)).mounted);
  scroll_to(2000);
  const std::vector<std::string> lines = step();
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
  EXPECT_TRUE(has(lines, "SetFrame 900 0 5 300 10"));

  ASSERT_TRUE(core.tree().element(key(children[99])).culled);
  remove(kView, children[99]);
  insert(1, children[99]);
  EXPECT_TRUE(core.tree().element(key(children[99])).mounted);
  EXPECT_FALSE(core.tree().element(key(children[99])).culled);
}

// A request for an element inside a culled child mounts the chain first:
// the child's view goes back at its place with the frames inside it, then
// the request leaves. A request for an element off the tree is dropped.
TEST_P(CullSubtreeTest, ARequestForACulledElementMountsItsChainFirst) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}, {"marginTop", style::StyleInput::num(5)}});
  insert(children[60], 900);
  create(910);
  create(911);
  insert(910, 911);
  (void)step();
  ASSERT_TRUE(core.tree().element(key(children[60])).culled);
  EXPECT_FALSE(mount_chain(core, key(911))) << "its top has no parent";
  EXPECT_FALSE(mount_chain(core, layout::kNoNode));
  EXPECT_FALSE(core.tree().element(key(children[60])).mounted) << "a failed walk mounts nothing";

  apply({messages::ViewCommand{messages::ViewCommandKind::Focus, 900, {}}});
  apply({messages::ViewCommand{messages::ViewCommandKind::Focus, 911, {}}});
  const std::vector<std::string> lines = step();
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const std::string inserted = fmt::format("InsertView {} in {} at 40", children[60], kView);
  ASSERT_TRUE(has(lines, inserted)) << ::testing::PrintToString(lines);
  ASSERT_TRUE(has(lines, "SetFrame 900 0 5 300 10"));
  ASSERT_TRUE(has(lines, "Command 10 900"));
  EXPECT_LT(at(inserted), at("Command 10 900"));
  EXPECT_LT(at("SetFrame 900 0 5 300 10"), at("Command 10 900"));
  EXPECT_FALSE(has(lines, "Command 10 911"));
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
}

// A reveal of an element laid out inside a culled text block attaches the
// block before the reveal becomes a scroll of the view; a reveal of a
// culled child that is no part of a text block leaves it to the scroll.
TEST_P(CullSubtreeTest, ARevealInsideACulledTextBlockAttachesTheBlock) {
  constexpr records::NodeId kText = 920, kInline = 922;
  create(kText, testing::kTextKind);
  box(kInline, 20, 10);
  insert(kText, kInline);
  insert(children[70], kText);
  (void)step();
  ASSERT_TRUE(core.tree().element(key(kInline)).inline_text);
  ASSERT_TRUE(core.tree().element(key(kInline)).layout);
  ASSERT_TRUE(core.tree().element(key(children[70])).culled);
  ASSERT_TRUE(core.tree().element(key(children[80])).culled);
  apply({messages::ViewCommand{messages::ViewCommandKind::Reveal, kInline, messages::RevealCommand{}}});
  apply({messages::ViewCommand{messages::ViewCommandKind::Reveal, children[80], messages::RevealCommand{}}});
  frame_update(core);
  EXPECT_TRUE(has(only(lines_of(core.view_updates()), "InsertView"),
                  fmt::format("InsertView {} in {} at 40", children[70], kView)));
  EXPECT_FALSE(has(only(lines_of(core.view_updates()), "InsertView"),
                   fmt::format("InsertView {} in {} at 40", children[80], kView)));
}

INSTANTIATE_TEST_SUITE_P(Plain, CullSubtreeTest, ::testing::Values(false));

struct CullWatchTest : CullTest {
  bool culled(int i) { return core.tree().element(key(children[i])).culled; }
};

// A child laid out at 2,400, far past the far band (1,600), but translated
// up into the visible area keeps its view, and so does one rotated there;
// the plain children around them go.
TEST_P(CullWatchTest, AChildTranslatedIntoViewKeepsItsView) {
  style(children[60], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("translateY(-2400px)")}});
  style(children[70], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("rotate(10deg)")}});
  (void)step();
  EXPECT_FALSE(culled(60));
  EXPECT_FALSE(culled(70));
  EXPECT_TRUE(culled(59));
  EXPECT_TRUE(culled(61));
  // Translated by less than its distance to the far band, it goes.
  style(children[60], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("translateY(-100px)")}});
  (void)step();
  EXPECT_TRUE(culled(60));
}

// A child holding an input keeps its view wherever it lies, as does one
// that is hovered; once the input leaves and the hover ends, the cull pass
// takes them out.
TEST_P(CullWatchTest, ASubtreeWithAWatchedElementKeepsItsViews) {
  create(900, messages::element_kind::kInput);
  insert(children[80], 900);
  core.tree().classes().set_hover(key(children[90]), true);
  (void)step();
  EXPECT_FALSE(culled(80));
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
  EXPECT_FALSE(culled(90));
  EXPECT_TRUE(culled(81));

  remove(children[80], 900);
  core.tree().classes().set_hover(key(children[90]), false);
  (void)step();
  EXPECT_TRUE(culled(80));
  EXPECT_TRUE(culled(90));
}

INSTANTIATE_TEST_SUITE_P(ByIndexAndOneByOne, CullWatchTest, ::testing::Values(false, true));

// A scroll view that goes leaves the cull pass.
TEST(CullContainers, ARemovedScrollViewLeavesTheList) {
  testing::CoreFixture f;
  f.create(kView, messages::element_kind::kScroll);
  f.insert(1, kView);
  (void)f.step();
  EXPECT_EQ(f.core.cull_roots, 1u);
  f.remove(1, kView);
  f.release(kView);
  (void)f.step();
  EXPECT_EQ(f.core.cull_roots, 0u);
  EXPECT_TRUE(f.core.cull_containers.empty());
}

}  // namespace
}  // namespace qel_core::frame::lists
