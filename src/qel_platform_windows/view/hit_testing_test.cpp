/*
 * Checks which view a point reaches, for the pointer (`hit_test`) and for the keyboard
 * (`hit_test_point`), along with the ancestor chain and the inverse point mapping. The fixture's
 * root covers 400 x 400 and each test adds children whose frames are relative to their parent.
 * Many expected ids are those of a view behind the target, so that a refused hit shows where the
 * search went on. Several tests change the tree step by step, so the order of their checks
 * matters.
 */
#include "qel_platform_windows/view/hit_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "qel_core/style/shared_style.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/input/map_point.h"
#include "testing/allocation_counter.h"

namespace qel_platform_windows::view {
namespace {

// A small tree: root 1 (400 x 400) and what each test puts under it.
class HitTest : public ::testing::Test {
 protected:
  // `hit_test` measures the root against its frame too, so without a size the root could not be
  // the answer for points that its children refuse. `hit_test_point` does not need this, as a view
  // without a parent covers every point.
  HitTest() { root->frame = {0, 0, 400, 400}; }

  ViewRef add(View& parent, NodeId id, RectF frame, ViewKind kind = ViewKind::Plain) {
    ViewRef v = new_view(id, kind);
    v->frame = frame;
    // A scroll view gets its state before any test sets its offset or the walk places its
    // children.
    if (kind == ViewKind::Scroll) v->scroll = std::make_unique<ScrollState>();
    insert_child(parent, *v, nullptr);
    return v;
  }
  // The node hit at a point of the root, 0 for none.
  NodeId hit_at(View& start, float x, float y, bool with_content = false) {
    // The point is in the local space of `start`: with `*box`, (5, 5) is 5 inside the box wherever
    // its frame lies.
    const HitResult r = hit_test(start, x, y, with_content);
    return r.view ? r.view->node_id : 0;
  }

  ViewRef root = new_view(1, ViewKind::Plain);
};

TEST_F(HitTest, PointerEventsChooseTheViewItsSubtreeOrNeither) {
  ViewRef box = add(*root, 2, {0, 0, 200, 200});
  add(*box, 3, {0, 0, 50, 50});
  struct Case {
    std::uint8_t pointer_events;
    float x, y;
    NodeId want;
  };
  // Box-none still searches the children but refuses the box itself, so (100, 100) falls through
  // to the root. Box-only is the reverse: the child at (10, 10) is never asked. None drops both.
  const Case cases[] = {
      {kPointerAuto, 10, 10, 3},      {kPointerAuto, 100, 100, 2},
      {kPointerBoxNone, 10, 10, 3},   {kPointerBoxNone, 100, 100, 1},
      {kPointerBoxOnly, 10, 10, 2},   {kPointerNone, 10, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.pointer_events) << " at " << c.x);
    box->paint_props.edit().pointer_events = c.pointer_events;
    EXPECT_EQ(hit_at(*root, c.x, c.y), c.want);
  }
}

TEST_F(HitTest, SlopWidensOnlyTheViewsOwnHit) {
  ViewRef box = add(*root, 2, {100, 100, 10, 10});
  box->side.edit().semantics.edit().hit_slop = {5, 5, 5, 5};
  add(*box, 3, {0, 0, 10, 10});
  // The slop reaches from -5 up to but not including 15 on each axis, so (-4, 12) is in and a y of
  // -6 is out.
  EXPECT_EQ(hit_at(*box, -4, 12), 2u) << "inside the slop, beside the child";
  EXPECT_EQ(hit_at(*box, 5, 5), 3u);
  EXPECT_EQ(hit_at(*box, 7, -6), 0u);
  // Comparisons with NaN are false, so the point is neither inside nor in the slop.
  EXPECT_EQ(hit_at(*box, std::nanf(""), 5), 0u);
  // A child sticking out beyond the slop is reached only through the
  // subtree bounds.
  add(*box, 4, {-20, 0, 10, 10});
  EXPECT_EQ(hit_at(*box, -15, 5), 0u);
  // The rectangle runs from -20 to 10 in x, so -15 lets the search into the children though it is
  // beyond the slop. Child 4 then sees x = -15 + 20 = 5.
  set_side(*box, &ViewSideRecord::subtree_bounds, RectF{-20, 0, 30, 10});
  EXPECT_EQ(hit_at(*box, -15, 5), 4u);
}

TEST_F(HitTest, ClippingAndRoundedCornersCutTheSubtree) {
  ViewRef image = add(*root, 2, {0, 0, 100, 100}, ViewKind::Image);
  add(*image, 3, {50, 50, 100, 100});
  EXPECT_EQ(hit_at(*root, 120, 120), 1u) << "an image clips its children";
  ViewRef plain = add(*root, 4, {200, 0, 100, 100});
  add(*plain, 5, {50, 50, 100, 100});
  EXPECT_EQ(hit_at(*root, 320, 120), 1u) << "a plain view's overhang needs its subtree bounds";
  // The point is (120, 120) in the plain view, inside the 150 wide bounds, and (70, 70) in child
  // 5.
  set_side(*plain, &ViewSideRecord::subtree_bounds, RectF{0, 0, 150, 150});
  EXPECT_EQ(hit_at(*root, 320, 120), 5u);

  ViewRef rounded = add(*root, 6, {0, 200, 100, 100});
  rounded->paint_props.edit().radii = {20, 20, 20, 20};
  add(*rounded, 7, {0, 0, 30, 30});
  // The corner's circle has its centre at (20, 20) and radius 20. Local (1, 1) is about 26.9 away
  // and is refused before the children are searched; (15, 15) is about 7.1 away and passes.
  EXPECT_EQ(hit_at(*root, 1, 201), 1u) << "the corner misses the view and the child over it";
  EXPECT_EQ(hit_at(*root, 15, 215), 7u);
  EXPECT_EQ(hit_at(*root, 50, 250), 6u);
}

TEST_F(HitTest, TheLaterSiblingWinsAndHiddenViewsAreSkipped) {
  add(*root, 2, {0, 0, 100, 100});
  ViewRef later = add(*root, 3, {50, 50, 100, 100});
  EXPECT_EQ(hit_at(*root, 75, 75), 3u);
  later->paint_props.edit().hidden = true;
  EXPECT_EQ(hit_at(*root, 75, 75), 2u);
  later->paint_props.edit().hidden = false;
  later->suppressed = true;
  EXPECT_EQ(hit_at(*root, 75, 75), 2u);
}

TEST_F(HitTest, AScrolledViewPassesTheContentPoint) {
  ViewRef scroller = add(*root, 2, {0, 50, 200, 200}, ViewKind::Scroll);
  // The offset moves the content up, so the child's translation is -100 in y and subtracting it
  // adds 100 to the point.
  scroller->scroll->offset = {0, 100};
  ViewRef content = add(*scroller, 3, {0, 0, 200, 1000});
  ViewRef row = add(*content, 4, {0, 100, 200, 20});
  // 10 below the scroll view's top is y = 110 of its content.
  EXPECT_EQ(hit_at(*root, 5, 60), 4u);
  EXPECT_EQ(hit_at(*root, 5, 75), 3u) << "y = 125 of the content is below the row";
  EXPECT_EQ(hit_at(*root, 5, 49), 1u);
  (void)row;
}

TEST_F(HitTest, TransformedChildrenAreInvertedAndSingularOnesSkipped) {
  ViewRef box = add(*root, 2, {100, 100, 100, 100});
  auto scaled = std::make_shared<qel_core::records::NodeTransform>();
  scaled->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::Scale), 2});
  scaled->width = 100;
  scaled->height = 100;
  box->side.edit().transform = scaled;
  // Scaled 2x about its centre it covers 50 ... 250.
  EXPECT_EQ(hit_at(*root, 60, 60), 2u);
  // A copy, so that changing the step leaves the transform already set on the box as it was.
  auto flat = std::make_shared<qel_core::records::NodeTransform>(*scaled);
  flat->steps[0].value = 0;
  box->side.edit().transform = flat;
  EXPECT_EQ(hit_at(*root, 150, 150), 1u) << "a zero scale has no local point";
}

// Claims the points inside its own rectangle. The caller passes the point relative to that
// rectangle, along with its size.
class ClaimingContent : public Host {
 public:
  bool hit_test(float x, float y, float width, float height) const override {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
};

TEST_F(HitTest, ContentShadowsChildrenOnlyWhenAskedFor) {
  ViewRef box = add(*root, 2, {0, 0, 100, 100});
  add(*box, 3, {0, 0, 100, 100});
  box->side.edit().hosted.push_back({qel_util::Rc<Host>::make(), {0, 0, 100, 100}});  // claims nothing
  // The last hosted content is asked first. At (15, 15) it sees (5, 5) and claims the point ahead
  // of child 3; at (50, 50) it sees (40, 40), outside its 20 x 20, and the search goes on to the
  // child.
  box->side.edit().hosted.push_back({qel_util::Rc<Host>(new ClaimingContent), {10, 10, 20, 20}});
  EXPECT_EQ(hit_at(*root, 15, 15, false), 3u);
  const HitResult r = hit_test(*root, 15, 15, true);
  ASSERT_TRUE(r.view);
  EXPECT_EQ(r.view->node_id, 2u);
  ASSERT_TRUE(r.content.has_value());
  EXPECT_EQ(r.content->rect, (RectF{10, 10, 20, 20}));
  EXPECT_EQ(hit_at(*root, 50, 50, true), 3u);
}

TEST_F(HitTest, AHitAllocatesNothing) {
  ViewRef column = add(*root, 2, {0, 0, 400, 400});
  for (NodeId id = 10; id < 60; ++id) add(*column, id, {0, static_cast<float>(id - 10) * 8, 400, 8});
  // Read after the tree is built, and compared before the checks on the result, so that only the
  // hit itself is measured.
  const long before = qel_testing::thread_allocations();
  const HitResult r = hit_test(*root, 10, 201, true);
  EXPECT_EQ(qel_testing::thread_allocations(), before);
  ASSERT_TRUE(r.view);
  // Each row is 8 high, so y = 201 falls in row 25, which spans 200 to 208 and has id 10 + 25.
  EXPECT_EQ(r.view->node_id, 35u);
}

// The keyboard's point query: the deepest view under the point, whatever
// its pointer-events and slop; hidden views, clipping, a missing hit
// rectangle and the clip shape cut it.
TEST_F(HitTest, ThePointQueryFindsTheDeepestViewUnderThePoint) {
  struct Case {
    const char* what;
    float x, y;
    NodeId want;
  };
  ViewRef box = add(*root, 2, {100, 100, 100, 100});
  ViewRef inner = add(*box, 3, {10, 10, 20, 20});
  // A child reaching 50 beyond its parent's right edge.
  ViewRef wide = add(*box, 4, {80, 50, 70, 10});
  ViewRef scroller = add(*root, 5, {0, 300, 50, 50}, ViewKind::Scroll);
  add(*scroller, 6, {0, 0, 100, 20});
  // Either setting would change the answer of `hit_test`; the cases below show that this query
  // ignores both.
  box->paint_props.edit().pointer_events = kPointerNone;
  box->side.edit().semantics.edit().hit_slop = {50, 50, 50, 50};
  const auto run = [&](std::span<const Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const ViewRef hit = hit_test_point(*root, c.x, c.y);
      EXPECT_EQ(hit ? hit->node_id : 0u, c.want);
    }
  };
  const Case plain[] = {
      {"a child inside, pointer-events none above it", 115, 115, 3},
      {"its parent around it", 150, 150, 2},
      {"the slop does not count", 95, 150, 1},
      {"outside a box without a hit rectangle", 220, 155, 1},
      {"a scroll view's child inside it", 10, 310, 6},
      {"outside a scroll view, over its child's overhang", 80, 310, 1},
  };
  run(plain);
  // This query only asks whether a rectangle is present, not whether the point is in it. The point
  // (220, 155) is (120, 55) in the box and falls in `wide`, which covers 80 to 150 by 50 to 60.
  set_side(*box, &ViewSideRecord::subtree_bounds, RectF{0, 0, 150, 100});
  const Case with_bounds[] = {
      {"outside, with a hit rectangle: the child that reaches there", 220, 155, 4},
      {"outside and over no child", 220, 120, 1},
  };
  run(with_bounds);
  box->paint_props.edit().clip = true;
  const Case clipping[] = {{"a clipping box cuts the overhang", 220, 155, 1}};
  run(clipping);
  // Clipping is undone so that the last cases miss `wide` because it is hidden and not because the
  // box clips.
  box->paint_props.edit().clip = false;
  // A clip shape inset by 40 on the left: the inner child lies outside it.
  qel_core::style::SharedStyle style;
  // The insets run top, right, bottom, left. Local x = 15 is left of the 40 inset, so the box is
  // refused with its whole subtree and the root answers; x = 50 is inside.
  style.clip_path = qel_core::style::ClipShape{{0, 0, 0, 40}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  box->paint_props.edit().decorations = std::make_shared<const qel_core::style::SharedStyle>(style);
  const Case shaped[] = {
      {"left of the clip shape", 115, 115, 1},
      {"inside the clip shape", 150, 150, 2},
  };
  run(shaped);
  // With the clip shape still set, the point over the suppressed child would give the root instead
  // of the box.
  box->paint_props.edit().decorations.reset();
  inner->suppressed = true;
  wide->paint_props.edit().hidden = true;
  const Case hidden[] = {
      {"a suppressed child", 115, 115, 2},
      {"a hidden child", 220, 155, 1},
  };
  run(hidden);
}

// Children are searched from the topmost, through their transforms.
TEST_F(HitTest, ThePointQueryTakesTheTopmostChildThroughItsTransform) {
  ViewRef first = add(*root, 2, {100, 100, 100, 100});
  ViewRef second = add(*root, 3, {150, 150, 100, 100});
  // Both boxes cover this point; the later sibling is on top.
  EXPECT_EQ(hit_test_point(*root, 160, 160), second);
  auto scaled = std::make_shared<qel_core::records::NodeTransform>();
  scaled->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::Scale), 2});
  scaled->width = 100;
  scaled->height = 100;
  first->side.edit().transform = scaled;
  EXPECT_EQ(hit_test_point(*root, 60, 60), first) << "scaled 2x about its centre it covers 50 ... 250";
  // Mapped back, 40 becomes (40 - 100 - 50) / 2 + 50 = -5, just outside the box.
  EXPECT_EQ(hit_test_point(*root, 40, 40), root) << "the root covers the window";
  // The starting view's own transform is not applied to the point. As `first` has a parent, it is
  // held to its 100 x 100 frame, unlike the root.
  EXPECT_EQ(hit_test_point(*first, 150, 150), ViewRef()) << "outside the box in its own space";
}

TEST(AncestorChain, RunsFromTheViewToTheRoot) {
  ViewRef a = new_view(1, ViewKind::Plain);
  ViewRef b = new_view(2, ViewKind::Plain);
  ViewRef c = new_view(3, ViewKind::Plain);
  insert_child(*a, *b, nullptr);
  insert_child(*b, *c, nullptr);
  // The chain includes the starting view itself, hence three entries for two ancestors.
  const std::vector<ViewRef> chain = ancestor_chain(*c);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].get(), c.get());
  EXPECT_EQ(chain[2].get(), a.get());
}

TEST(MapPointInverse, InvertsTranslationsScalesAndPerspectiveAndRefusesSingular) {
  using transform::Mat4;
  EXPECT_EQ(input::map_point_inverse(Mat4::translation(10, 20), 15, 25), (input::LocalPoint{5, 5}));
  // The scale applies first and the translation second, so the inverse gives (30 - 10) / 2 = 10
  // and 8 / 4 = 2. The other order would give x = 5.
  const auto scaled = input::map_point_inverse(transform::mul_mat4(Mat4::scale(2, 4), Mat4::translation(10, 0)), 30, 8);
  ASSERT_TRUE(scaled);
  EXPECT_FLOAT_EQ(scaled->x, 10);
  EXPECT_FLOAT_EQ(scaled->y, 2);
  EXPECT_FALSE(input::map_point_inverse(Mat4::scale(0, 1), 1, 1));
  // A projective matrix: w = 1 + x / 100.
  Mat4 p;
  p.m[3] = 0.01f;
  // Forwards, (50, 10) has w = 1.5 and lands at (50 / 1.5, 10 / 1.5); the inverse must undo that
  // division as well.
  const auto back = input::map_point_inverse(p, 50.0f / 1.5f, 10.0f / 1.5f);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 50, 1e-3);
  EXPECT_NEAR(back->y, 10, 1e-3);
  Mat4 nan = Mat4::scale(std::nanf(""), 1);
  // A NaN in the matrix yields no point, as a singular matrix does, so callers have one result to
  // check for.
  EXPECT_FALSE(input::map_point_inverse(nan, 1, 1));
}

}  // namespace
}  // namespace qel_platform_windows::view
