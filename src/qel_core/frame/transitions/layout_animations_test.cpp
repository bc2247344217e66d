// Layout animations through the watch step: the frame changes that a
// request covers are wrapped in animated groups carrying its timing.
#include "qel_core/frame/transitions/layout_animations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/ranges.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/transitions/timing.h"

namespace qel_core::frame::transitions {
namespace {

namespace vu = records;
using frame::testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

Timing ms(float duration) {
  Timing t = default_timing();
  t.duration = duration;
  return t;
}

// One tree with its helpers; the table cases make one each.
struct LayoutAnimationsTree : CoreFixture {
  // The root (a column) holds 3, a column of 5 (a box holding 13) and 7,
  // then 9; 5 grows by 10, which moves 7 and 9 and grows 3.
  void build_and_grow() {
    style(1, {{"flexDirection", StyleInput::str("column")}});
    create(3);
    style(3, {{"flexDirection", StyleInput::str("column")}});
    box(5, 50, 20);
    box(13, 10, 10);
    insert(5, 13);
    box(7, 50, 20);
    box(9, 50, 20);
    insert(3, 5);
    insert(3, 7);
    insert(1, 3);
    insert(1, 9);
    (void)step();
    style(5, {{"width", StyleInput::num(50)}, {"height", StyleInput::num(30)}});
    style(13, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(15)}});
  }
  void request(records::NodeId target, std::optional<Timing> timing, bool self_only = false) {
    core.tree().commit_marks().layout_animations.push_back({timing, target, self_only});
  }
  // Whether `frame` is among the lines and inside an animated group.
  static bool in_group(const Lines& lines, const std::string& frame) {
    bool open = false;
    for (const std::string& l : lines) {
      if (l.starts_with("Transaction")) open = l != "Transaction";
      if (l == frame) return open;
    }
    return false;
  }
  Lines groups() {
    Lines kept;
    for (const std::string& l : step()) {
      if (l.starts_with("Transaction") || l.starts_with("SetFrame")) kept.push_back(l);
    }
    return kept;
  }
};

struct LayoutAnimations : ::testing::Test, LayoutAnimationsTree {};

TEST_F(LayoutAnimations, CoveredFrameChangesAreGroupedByTheirScopesTiming) {
  struct Case {
    const char* what;
    std::vector<tree::LayoutAnimationRequest> requests;
    Lines lines;
  };
  const Case cases[] = {
      {"the target, its siblings, its ancestors and theirs share one group",
       {{ms(200), 5, false}},
       {"Transaction ease-in-out 200ms", "SetFrame 3 0 0 800 50", "SetFrame 5 0 0 50 30", "SetFrame 13 0 0 10 15",
        "SetFrame 7 0 30 50 20", "SetFrame 9 0 50 50 20", "Transaction"}},
      {"only the target's subtree; what it does not cover closes the group",
       {{ms(200), 5, true}},
       {"SetFrame 3 0 0 800 50", "Transaction ease-in-out 200ms", "SetFrame 5 0 0 50 30", "SetFrame 13 0 0 10 15",
        "Transaction", "SetFrame 7 0 30 50 20", "SetFrame 9 0 50 50 20"}},
      {"the first covering scope decides; another timing opens its own group",
       {{ms(100), 7, true}, {ms(200), 5, false}},
       {"Transaction ease-in-out 200ms", "SetFrame 3 0 0 800 50", "SetFrame 5 0 0 50 30", "SetFrame 13 0 0 10 15",
        "Transaction ease-in-out 100ms", "SetFrame 7 0 30 50 20", "Transaction ease-in-out 200ms",
        "SetFrame 9 0 50 50 20", "Transaction"}},
      {"a scope without timing lets its changes jump",
       {{std::nullopt, 5, false}},
       {"SetFrame 3 0 0 800 50", "SetFrame 5 0 0 50 30", "SetFrame 13 0 0 10 15", "SetFrame 7 0 30 50 20",
        "SetFrame 9 0 50 50 20"}},
      {"a request for a removed element is skipped, the others apply",
       {{ms(100), 99, false}, {ms(200), 9, true}},
       {"SetFrame 3 0 0 800 50", "SetFrame 5 0 0 50 30", "SetFrame 13 0 0 10 15", "SetFrame 7 0 30 50 20",
        "Transaction ease-in-out 200ms", "SetFrame 9 0 50 50 20", "Transaction"}},
  };
  for (const Case& c : cases) {
    LayoutAnimationsTree t;
    t.build_and_grow();
    for (const tree::LayoutAnimationRequest& r : c.requests) t.request(r.target, r.timing, r.self_only);
    EXPECT_EQ(t.groups(), c.lines) << c.what;
    EXPECT_TRUE(t.core.tree().commit_marks().layout_animations.empty()) << c.what;
    EXPECT_TRUE(t.core.tree().commit_marks().moved_elements.empty()) << c.what;
    // The next frame animates nothing.
    t.style(9, {{"width", StyleInput::num(60)}, {"height", StyleInput::num(20)}});
    EXPECT_EQ(t.groups(), (Lines{"SetFrame 9 0 50 60 20"})) << c.what;
  }
}

TEST_F(LayoutAnimations, ADescendantOfACoveredSiblingIsCoveredOnlyThroughAnElementThatMoved) {
  // 13 sits in 5; the scope is 7's, so 5 is a covered sibling. 5 grows (a
  // move of its own) and keeps its children: 13 is covered. When 5 also
  // changes its children, 13's change is not covered.
  for (bool change_children : {false, true}) {
    LayoutAnimationsTree t;
    t.build_and_grow();
    if (change_children) {
      t.box(15, 5, 5);
      t.insert(5, 15);
    }
    t.request(7, ms(100));
    EXPECT_EQ(in_group(t.groups(), "SetFrame 13 0 0 10 15"), !change_children) << "changed children: " << change_children;
  }
}

TEST_F(LayoutAnimations, AFrameThatAlreadyOpenedAGroupAnimatesNothingElse) {
  build_and_grow();
  request(5, ms(200));
  core.view_updates().emplace_back(plain_transaction());
  const Lines lines = groups();
  EXPECT_EQ(only(lines, "Transaction"), (Lines{"Transaction"})) << "only the group queued before";
  EXPECT_TRUE(core.tree().commit_marks().layout_animations.empty()) << "the request is gone";
}

// The script's layout animation (`animateLayout`, a layout animation
// command for the node) animates the next layout's changes around it; a
// command for a node that is gone is refused.
TEST_F(LayoutAnimations, TheScriptsLayoutAnimationCommandAnimatesTheNextLayout) {
  build_and_grow();
  messages::ViewCommand command{messages::ViewCommandKind::LayoutAnimation, 5,
                                messages::LayoutAnimationCommand{std::nullopt, ms(200), std::nullopt}};
  command.code = 0;
  apply({command});
  EXPECT_TRUE(in_group(groups(), "SetFrame 7 0 30 50 20"));
  command.node = 99;
  EXPECT_FALSE(core.dispatcher.apply_op({command}).has_value());
  EXPECT_TRUE(core.tree().commit_marks().layout_animations.empty());
}

// A layout animation that says how views appear: an element inserted in
// its scope is inserted inside a group carrying that timing (the
// platform grows or fades it in), with the scope's frame changes; an
// insertion outside every scope with one comes in at once.
TEST_F(LayoutAnimations, ViewsInsertedInAScopeWithACreateTimingComeInWithIt) {
  build_and_grow();
  box(15, 5, 5);
  box(17, 5, 5);
  insert(5, 15);
  insert(9, 17);
  core.tree().commit_marks().layout_animations.push_back({std::nullopt, 5, true, ms(300)});
  Lines lines;
  for (const std::string& l : step()) {
    if (l.starts_with("Transaction") || l.starts_with("InsertView")) lines.push_back(l);
  }
  EXPECT_TRUE(in_group(lines, "InsertView 15 in 5")) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_FALSE(in_group(lines, "InsertView 17 in 9")) << "outside the scope";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Transaction create ease-in-out 300ms"), lines.end());

  // The script's command carries its create timing to the same place.
  box(19, 5, 5);
  insert(5, 19);
  messages::ViewCommand command{messages::ViewCommandKind::LayoutAnimation, 1,
                                messages::LayoutAnimationCommand{ms(250), std::nullopt, std::nullopt}};
  command.code = 0;
  apply({command});
  lines.clear();
  for (const std::string& l : step()) {
    if (l.starts_with("Transaction") || l.starts_with("InsertView")) lines.push_back(l);
  }
  EXPECT_TRUE(in_group(lines, "InsertView 19 in 5")) << fmt::format("{}", fmt::join(lines, "\n"));
}

// A layout animation that says how views go away: an element taken out
// of its scope is removed inside a group carrying that timing (the
// platform fades or shrinks it out), one taken out elsewhere goes at once
// and closes that group first; the script's command brings its delete
// timing to the same place, for views released as for views removed.
TEST_F(LayoutAnimations, ViewsRemovedInAScopeWithADeleteTimingLeaveWithIt) {
  build_and_grow();
  auto removals = [&] {
    Lines lines;
    for (const std::string& l : step()) {
      if (l.starts_with("Transaction") || l.starts_with("RemoveView") || l.starts_with("ReleaseView")) {
        lines.push_back(l);
      }
    }
    return lines;
  };
  core.tree().commit_marks().layout_animations.push_back({std::nullopt, 5, true, std::nullopt, ms(200)});
  remove(5, 13);
  remove(3, 7);
  Lines lines = removals();
  EXPECT_EQ(lines, (Lines{"Transaction delete ease-in-out 200ms", "RemoveView 13", "Transaction", "RemoveView 7"}));

  messages::ViewCommand command{messages::ViewCommandKind::LayoutAnimation, 1,
                                messages::LayoutAnimationCommand{std::nullopt, std::nullopt, ms(250)}};
  command.code = 0;
  apply({command});
  box(21, 5, 5);
  insert(9, 21);
  (void)step();
  apply({command});
  release(21);
  release(9);
  lines = removals();
  EXPECT_TRUE(in_group(lines, "RemoveView 9")) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(in_group(lines, "ReleaseView 9")) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(in_group(lines, "ReleaseView 21")) << "a child released before its element leaves with it\n"
                                                 << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Transaction delete ease-in-out 250ms"), lines.end());
  EXPECT_TRUE(core.tree().commit_marks().detached_children.empty());
}

}  // namespace
}  // namespace qel_core::frame::transitions
