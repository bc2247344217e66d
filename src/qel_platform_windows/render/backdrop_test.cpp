// The backdrop behind a view: its own colour, a covering child, an
// ancestor's colour seen through transparent ones, or the window's.
#include "qel_platform_windows/render/backdrop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::render {
namespace {

using Kind = CaptureBackdrop::Kind;
using view::testing::add_child;

constexpr std::uint32_t kBackdropWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBackdropGrey = 0x808080FFu;
constexpr std::uint32_t kBackdropWindow = 0x202020FFu;

// A window root (1) holding a card (2, 200 x 200 at 0, 0) holding the view
// (3, 50 x 50 at 20, 20), all transparent; the pass tracks backdrops over
// the window's colour.
class Backdrop : public ::testing::Test {
 public:  // the table's changes reach the views through the fixture
  void SetUp() override {
    pass.reset();  // a case run again drops the pass before its target
    target = std::make_unique<qel_platform_windows::testing::DrawTarget>(4, 4);
    pass = std::make_unique<RenderPass>(*target->context, *target->factory, target->cache, 1);
    pass->track_backdrop = true;
    pass->window_background = kBackdropWindow;
    root = window.make_root();
    card = add_child(*root, 2);
    card->frame = {0, 0, 200, 200};
    subject = add_child(*card, 3);
    subject->frame = {20, 20, 50, 50};
  }
  std::optional<CaptureBackdrop> backdrop(bool skip_own = false) { return backdrop_of(*pass, *subject, skip_own); }

  std::unique_ptr<qel_platform_windows::testing::DrawTarget> target;
  std::unique_ptr<RenderPass> pass;
  view::testing::TestWindow window{1};
  view::ViewRef root, card, subject;
};

TEST_F(Backdrop, TheNearestOpaqueColourBelowTheViewIsItsBackdrop) {
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::WindowColor, kBackdropWindow, 0})) << "all transparent";
  card->paint_props.edit().background_color = kBackdropGrey;
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::AncestorColor, kBackdropGrey, 2}));
  set_side(*card, &view::ViewSideRecord::animated, std::make_unique<view::AnimatedValues>(view::AnimatedValues{.background = kBackdropWhite}));
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::AncestorColor, kBackdropWhite, 2})) << "the animated colour counts";

  view::ViewRef cover = add_child(*subject, 4);
  cover->frame = {0, 0, 50, 50};
  cover->paint_props.edit().background_color = kBackdropGrey;
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::CoveringChild, 0, 4}));
  EXPECT_EQ(backdrop(true), (CaptureBackdrop{Kind::AncestorColor, kBackdropWhite, 2})) << "own drawing skipped";
  subject->paint_props.edit().background_color = kBackdropWhite;
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::OwnColor, kBackdropWhite, 0}));
}

TEST_F(Backdrop, WhatBlendsOrReachesUnderTheViewLeavesItUndetermined) {
  card->paint_props.edit().background_color = kBackdropGrey;
  struct Case {
    const char* what;
    void (*change)(Backdrop&);
  } cases[] = {
      {"a partly transparent ancestor", [](Backdrop& t) { t.card->paint_props.edit().background_color = 0x80808080u; }},
      {"an ancestor with rounded corners", [](Backdrop& t) { t.card->paint_props.edit().radii = {8, 8, 8, 8}; }},
      {"an ancestor drawing text of its own", [](Backdrop& t) { t.card->text.emplace(); }},
      {"an ancestor with a blur", [](Backdrop& t) {
         qel_core::style::SharedStyle s;
         s.filters.push_back({qel_core::css::FilterKind::Blur, 2, 0});
         t.card->paint_props.edit().decorations = qel_core::style::share_record(std::move(s));
       }},
      {"the view placed under a scale", [](Backdrop& t) {
         auto scaled = std::make_shared<view::NodeTransform>();
         scaled->steps.push_back({2, 2});
         t.subject->side.edit().transform = scaled;
       }},
      {"the view reaching outside its ancestor's box", [](Backdrop& t) { t.subject->frame.x = 180; }},
      {"an earlier sibling painted under the view", [](Backdrop& t) {
         view::ViewRef sibling = view::new_view(5, view::ViewKind::Plain);
         sibling->frame = {0, 0, 40, 40};
         sibling->paint_props.edit().background_color = kBackdropWhite;
         view::insert_child(*t.card, *sibling, t.subject.get());
       }},
      {"a layer open on the pass", [](Backdrop& t) { t.pass->push_layer(0.5f); }},
      {"a pass drawn at half opacity", [](Backdrop& t) { t.pass->group_opacity = 0.5f; }},
      {"a pass that does not track backdrops", [](Backdrop& t) { t.pass->track_backdrop = false; }},
  };
  for (const Case& c : cases) {
    SetUp();
    card->paint_props.edit().background_color = kBackdropGrey;
    ASSERT_TRUE(backdrop()) << c.what << ": before the change";
    c.change(*this);
    EXPECT_EQ(backdrop(), std::nullopt) << c.what;
  }

  // An earlier sibling beside the view, clear of it, changes nothing.
  SetUp();
  card->paint_props.edit().background_color = kBackdropGrey;
  view::ViewRef beside = view::new_view(5, view::ViewKind::Plain);
  beside->frame = {100, 100, 40, 40};
  beside->paint_props.edit().background_color = kBackdropWhite;
  view::insert_child(*card, *beside, subject.get());
  EXPECT_EQ(backdrop(), (CaptureBackdrop{Kind::AncestorColor, kBackdropGrey, 2}));
}

// The bounds that size a cached picture and that the backdrop walk checks
// earlier siblings with.
TEST(SubtreeBounds, ChildrenWidenTheBoundsUnlessClippedAndABudgetLimitsTheWalk) {
  view::ViewRef parent = view::new_view(2, view::ViewKind::Plain);
  parent->frame = {0, 0, 100, 100};
  view::ViewRef child = add_child(*parent, 3);
  child->frame = {150, 10, 40, 40};
  const RectF grown{-1, -1, 191, 101};  // each box grows by one past its paint
  EXPECT_EQ(subtree_bounds(*parent), grown);
  int budget = 2;
  EXPECT_EQ(subtree_bounds(*parent, &budget), grown);
  EXPECT_EQ(budget, 0);
  budget = 1;
  EXPECT_EQ(subtree_bounds(*parent, &budget), std::nullopt) << "the child is past the budget";

  auto turned = std::make_shared<view::NodeTransform>();
  turned->steps = {{10, 200}, {7, 40}};  // turned in perspective about y
  turned->width = turned->height = 40;
  child->side.edit().transform = turned;
  EXPECT_EQ(subtree_bounds(*parent), std::nullopt) << "a child in perspective cannot be bounded flat";
  parent->paint_props.edit().clip = true;
  EXPECT_EQ(subtree_bounds(*parent), (RectF{-1, -1, 101, 101})) << "a clipping view answers its own box";
}

// Children that are only moved (by their frame and their extra offset)
// shift their bounds; each view of the walk counts against the budget, a
// leaf too.
TEST(SubtreeBounds, MovedChildrenShiftByFrameAndOffsetAndEveryViewCountsAgainstTheBudget) {
  view::ViewRef parent = view::new_view(2, view::ViewKind::Plain);
  parent->frame = {0, 0, 100, 100};
  view::ViewRef child = add_child(*parent, 3);
  child->frame = {150, 10, 40, 40};
  child->side.edit().translate = {5, -3};
  view::ViewRef grandchild = add_child(*child, 4);
  grandchild->frame = {30, 30, 20, 20};
  // The grandchild's {-1, -1, 21, 21} moves by (30, 30) into the child,
  // the child's union {-1, -1, 51, 51} by (155, 7) into the parent.
  const RectF whole{-1, -1, 206, 101};
  EXPECT_EQ(subtree_bounds(*parent), whole);
  int budget = 3;
  EXPECT_EQ(subtree_bounds(*parent, &budget), whole);
  budget = 2;
  EXPECT_EQ(subtree_bounds(*parent, &budget), std::nullopt) << "the leaf is past the budget";
  grandchild->paint_props.edit().hidden = true;
  EXPECT_EQ(subtree_bounds(*parent), (RectF{-1, -1, 196, 101})) << "a hidden leaf adds nothing";
}

}  // namespace
}  // namespace qel_platform_windows::render
