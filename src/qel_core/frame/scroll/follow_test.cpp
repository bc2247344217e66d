#include "qel_core/frame/scroll/follow.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::scroll {
namespace {

using records::NodeId;
using style::StyleInput;


StyleInput N(float v) { return StyleInput::num(v); }

// Under the root: a scroll view (2) of 300 x 100 at x 20 holding two
// targets (4 at x 100, width 60; 6 at x 200, width 50), and the follower
// (10) of 500 x 20 below it, in the same parent as the scroll view.
struct Follow : ::testing::Test, testing::CoreFixture {
  Follow() {
    create(2, messages::element_kind::kScroll);
    style(2, {{"marginLeft", N(20)}, {"width", N(300)}, {"height", N(100)}, {"flexShrink", N(0)}});
    create(4);
    style(4, {{"marginLeft", N(100)}, {"width", N(60)}, {"height", N(20)}, {"flexShrink", N(0)}});
    create(6);
    style(6, {{"marginLeft", N(200)}, {"width", N(50)}, {"height", N(20)}, {"flexShrink", N(0)}});
    insert(2, 4);
    insert(2, 6);
    create(10);
    style(10, {{"width", N(500)}, {"height", N(20)}, {"flexShrink", N(0)}});
    insert(1, 2);
    insert(1, 10);
    (void)step();
  }
  void follow(NodeId target) {
    apply({messages::SetNativeProp{
        10, commands::testing::pv(messages::PropKind::FollowTarget, static_cast<std::int64_t>(target))}});
  }
  tree::FollowRecord& record() { return *core.tree().element_mut(key(10)).extra->follow; }
  void scroll_to(float x) {
    tree::ScrollViewRecord& scroll = *core.tree().element_mut(key(2)).scroll_view();
    scroll.reported_x = x;
    scroll.position_valid = true;
    core.follow_dirty = true;
  }
  std::array<float, 4> follower() {
    (void)step();
    return core.tree().element(key(10)).frame;
  }
  static constexpr std::array<float, 4> kBase{0, 100, 500, 20};
};

// The follower takes the target's visible span less its insets on its
// axis and keeps its own box across it.
TEST_F(Follow, TheFollowerTracksTheVisiblePartOfItsTarget) {
  follow(4);
  record().lead_inset = 4;
  record().trail_inset = 4;
  scroll_to(30);
  EXPECT_EQ(follower(), (std::array<float, 4>{20 + 100 - 30 + 4, 100, 52, 20}));
  EXPECT_EQ(record().last_target, 4u);
  // Scrolled so that the scroll view's start cuts the target.
  scroll_to(120);
  EXPECT_EQ(follower(), (std::array<float, 4>{20 + 0 + 4, 100, 40 - 8, 20}));
  // Insets wider than what shows leave no extent, never a negative one.
  record().lead_inset = 30;
  record().trail_inset = 30;
  core.follow_dirty = true;
  EXPECT_EQ(follower(), (std::array<float, 4>{20 + 30, 100, 0, 20}));
}

// Following along the vertical axis takes the target's rows instead.
TEST_F(Follow, AVerticalFollowerTakesTheTargetsRows) {
  follow(6);
  record().vertical = true;
  core.follow_dirty = true;
  EXPECT_EQ(follower(), (std::array<float, 4>{0, 20, 500, 20}));
}

// Without a visible target the follower keeps its laid-out box: a target
// scrolled away, the follower itself, an unknown id.
TEST_F(Follow, WithoutAVisibleTargetTheFollowerKeepsItsBox) {
  struct Case {
    const char* name;
    NodeId target;
    float scrolled;
  };
  const Case cases[] = {
      {"scrolled out of its scroll view", 4, 400},
      {"the follower itself", 10, 0},
      {"an unknown id", 98, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    follow(6);
    scroll_to(0);
    ASSERT_NE(follower(), kBase);
    follow(c.target);
    scroll_to(c.scrolled);
    EXPECT_EQ(follower(), kBase);
    EXPECT_EQ(record().last_target, records::kNoNode);
  }
}

// Switching between two visible targets asks once for the move to be
// animated when the record has a timing; a first target, the same one
// again or a lost one ask for nothing. (The phase is run alone: the watch
// step's commit steps take the requests.)
TEST_F(Follow, ASwitchBetweenTargetsIsAnimatedOnce) {
  const std::vector<tree::LayoutAnimationRequest>& requests = core.tree().commit_marks().layout_animations;
  follow(4);
  record().timing = messages::TransitionSpec{};
  follow_targets(core, true);
  EXPECT_TRUE(requests.empty()) << "the first target";
  follow(6);
  follow_targets(core, true);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.back().target, 10u);
  EXPECT_TRUE(requests.back().self_only);
  EXPECT_TRUE(requests.back().timing);
  follow_targets(core, true);
  follow(98);
  follow_targets(core, true);
  EXPECT_EQ(requests.size(), 1u) << "the same target again, then none";
  // Without a timing the switch jumps.
  follow(4);
  follow_targets(core, true);
  record().timing.reset();
  follow(6);
  follow_targets(core, true);
  EXPECT_EQ(requests.size(), 1u);
}

}  // namespace
}  // namespace qel_core::frame::scroll
