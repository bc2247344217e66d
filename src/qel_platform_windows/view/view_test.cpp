#include "qel_platform_windows/view/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/view_test_support.h"
#include "qel_platform_windows/view/animator.h"

namespace qel_platform_windows::view {
namespace {

using testing::TestWindow;
using ::testing::ElementsAre;
using testing::add_child;
using Kind = RepaintRequest::Kind;

std::vector<NodeId> child_ids(const View& v) {
  std::vector<NodeId> ids;
  for (const auto& c : v.children()) ids.push_back(c->node_id);
  return ids;
}

// Records what the tree tells the motion cache. It stands in for the
// thread's cache while it lives and puts that one back after, so the tests
// that run later on this thread keep a cache that hears removals.
struct RecordingCache : MotionCacheLink {
  RecordingCache() : previous(thread_motion_cache()) { set_thread_motion_cache(this); }
  ~RecordingCache() override { set_thread_motion_cache(previous); }
  MotionCacheLink* previous;
  void evict_subtree(View& v) override { evicted.push_back(v.node_id); }
  void forget_view(View& v) override {
    forgotten.push_back(v.node_id);
    v.in_motion_cache = false;
  }
  void prune_window(std::uint64_t) override {}
  std::vector<NodeId> evicted;
  std::vector<NodeId> forgotten;
};

TEST(ViewTest, NewViewStartsEmpty) {
  ViewRef v = new_view(8, ViewKind::Text);
  EXPECT_EQ(v->node_id, 8u);
  EXPECT_EQ(v->kind, ViewKind::Text);
  EXPECT_EQ(*v->paint_props, NodePaint{});
  EXPECT_EQ(v->frame, RectF{});
  EXPECT_EQ(v->side->transition_opacity, 1.0f);
  EXPECT_EQ(v->parent(), nullptr);
  EXPECT_TRUE(v->children().empty());
  EXPECT_FALSE(v->repaint_hook());
  EXPECT_EQ(v->change_epoch, 0u);
  EXPECT_FALSE(v->damage || v->painted || v->pending_in || v->side->left_root || v->text || v->side->transform);
}

// --- The side record ---

// The block is made by the first value other than none, kept while any
// field holds one, and goes with the last; none alone never makes one.
TEST(ViewSideRecordTest, BlockLivesWhileAFieldHoldsAValue) {
  ViewRef v = new_view(3, ViewKind::Plain);
  set_side(*v, &ViewSideRecord::subtree_bounds, std::nullopt);
  set_side(*v, &ViewSideRecord::accessibility, nullptr);
  EXPECT_FALSE(v->side.holds_block());

  set_side(*v, &ViewSideRecord::subtree_bounds, RectF{-2, 0, 12, 10});
  set_side(*v, &ViewSideRecord::left_root, NodeId{5});
  ASSERT_TRUE(v->side.holds_block());
  set_side(*v, &ViewSideRecord::subtree_bounds, std::nullopt);
  EXPECT_TRUE(v->side.holds_block());
  EXPECT_EQ(v->side->left_root, NodeId{5});
  EXPECT_FALSE(v->side->subtree_bounds);

  set_side(*v, &ViewSideRecord::left_root, std::nullopt);
  EXPECT_FALSE(v->side.holds_block());
  EXPECT_FALSE(v->side->left_root);
}

// A field whose default is not zero (a page transition's opacity of 1)
// makes the block for any other value, zero included, and lets it go when
// it is back at its default; so does an offset, an animator and a shader.
TEST(ViewSideRecordTest, FieldsWithOtherDefaultsMakeTheBlockForAnyOtherValue) {
  ViewRef v = new_view(3, ViewKind::Plain);
  EXPECT_EQ(v->side->transition_opacity, 1.0f);
  set_side(*v, &ViewSideRecord::transition_opacity, 1.0f);
  set_side(*v, &ViewSideRecord::translate, std::array<float, 2>{0, 0});
  set_side(*v, &ViewSideRecord::animator, nullptr);
  EXPECT_FALSE(v->side.holds_block()) << "defaults make no block";

  set_side(*v, &ViewSideRecord::transition_opacity, 0.0f);
  ASSERT_TRUE(v->side.holds_block()) << "fully faded is a value of its own";
  EXPECT_EQ(v->side->transition_opacity, 0.0f);
  set_side(*v, &ViewSideRecord::translate, std::array<float, 2>{0, 12});
  set_side(*v, &ViewSideRecord::transition_opacity, 1.0f);
  EXPECT_TRUE(v->side.holds_block());
  EXPECT_EQ(v->side->translate, (std::array<float, 2>{0, 12}));
  set_side(*v, &ViewSideRecord::translate, std::array<float, 2>{0, 0});
  EXPECT_FALSE(v->side.holds_block());

  v->side.edit().animator = std::make_unique<ViewAnimator>();
  set_side(*v, &ViewSideRecord::animator, nullptr);
  EXPECT_FALSE(v->side.holds_block()) << "the animator went with its block";
}

// The transform, the press settings, the handled event kinds, the
// semantics and a root's repaint hook live in the block too: each makes it
// and gives it back when set to its default again, and a view holding two
// keeps it until both are back.
TEST(ViewSideRecordTest, TheSeldomSetFieldsOfEveryViewMakeAndGiveBackTheBlock) {
  struct Field {
    const char* name;
    std::function<void(View&)> set;
    std::function<void(View&)> clear;
    std::function<bool(const View&)> reads_set;
  };
  auto transform = std::make_shared<NodeTransform>();
  transform->steps.push_back({0, 12});
  const auto hook = qel_util::Rc<RepaintHook>::make([](const RepaintRequest&) {});
  const std::vector<Field> fields = {
      {"transform", [&](View& v) { set_side(v, &ViewSideRecord::transform, transform); },
       [](View& v) { set_side(v, &ViewSideRecord::transform, nullptr); },
       [&](const View& v) { return v.side->transform == transform; }},
      {"press settings",
       [](View& v) { set_side(v, &ViewSideRecord::press, qel_util::SharedRecord<PressSettings>(PressSettings{.pan_edge = 2})); },
       [](View& v) { set_side(v, &ViewSideRecord::press, qel_util::SharedRecord<PressSettings>{}); },
       [](const View& v) { return v.side->press->pan_edge == 2; }},
      {"event flags", [](View& v) { set_side(v, &ViewSideRecord::event_flags, EventFlags{.low = 1}); },
       [](View& v) { set_side(v, &ViewSideRecord::event_flags, EventFlags{}); },
       [](const View& v) { return v.side->event_flags.low == 1; }},
      {"semantics",
       [](View& v) { set_side(v, &ViewSideRecord::semantics, qel_util::SharedRecord<Semantics>(Semantics{.disabled = true})); },
       [](View& v) { set_side(v, &ViewSideRecord::semantics, qel_util::SharedRecord<Semantics>{}); },
       [](const View& v) { return v.side->semantics->disabled; }},
      {"repaint hook", [&](View& v) { set_repaint_hook(v, hook); }, [](View& v) { set_repaint_hook(v, nullptr); },
       [&](const View& v) { return v.repaint_hook() == hook; }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    ViewRef v = new_view(3, ViewKind::Plain);
    f.clear(*v);
    EXPECT_FALSE(v->side.holds_block()) << "the default makes no block";
    f.set(*v);
    ASSERT_TRUE(v->side.holds_block());
    EXPECT_TRUE(f.reads_set(*v));
    set_side(*v, &ViewSideRecord::left_root, NodeId{5});
    f.clear(*v);
    EXPECT_TRUE(v->side.holds_block()) << "the other field keeps it";
    EXPECT_FALSE(f.reads_set(*v));
    set_side(*v, &ViewSideRecord::left_root, std::nullopt);
    EXPECT_FALSE(v->side.holds_block());
  }
}

// --- A parent's children ---

// The list of children grows past its first block of four at the front, in
// the middle and at the end, keeps its order through moves and removals,
// and holds the only reference a caller let go of: a child taken out is
// freed, and so are the rest when all are removed.
TEST(ChildListTest, GrowingPastItsFirstBlockKeepsTheOrderAndTheReferences) {
  ViewRef parent = new_view(100, ViewKind::Plain);
  std::vector<WeakView> weak;
  {
    std::vector<ViewRef> kids;
    for (NodeId id = 1; id <= 9; ++id) {
      kids.push_back(new_view(id, ViewKind::Plain));
      weak.emplace_back(kids.back());
    }
    auto put = [&](NodeId id, std::optional<NodeId> before) {
      insert_child(*parent, *kids[id - 1], before ? kids[*before - 1].get() : nullptr);
    };
    for (NodeId id = 1; id <= 4; ++id) put(id, std::nullopt);
    put(5, 1);  // the front, the first block full
    put(6, 3);  // the middle of the grown block
    put(7, std::nullopt);
    put(8, std::nullopt);
    put(9, 5);  // the front again, growing once more
    EXPECT_THAT(child_ids(*parent), ElementsAre(9, 5, 1, 2, 6, 3, 4, 7, 8));
    for (const ViewRef& k : kids) EXPECT_EQ(k->parent(), parent.get());
  }
  for (const WeakView& w : weak) EXPECT_TRUE(w.alive()) << "the list holds every child";

  remove_from_parent(*weak[5].lock());
  EXPECT_FALSE(weak[5].alive()) << "the list held its last reference";
  EXPECT_THAT(child_ids(*parent), ElementsAre(9, 5, 1, 2, 3, 4, 7, 8));

  insert_child(*parent, *weak[8].lock(), nullptr);
  EXPECT_THAT(child_ids(*parent), ElementsAre(5, 1, 2, 3, 4, 7, 8, 9)) << "an inserted child moves to the end";
  insert_child(*parent, *weak[3].lock(), parent->children().front().get());
  EXPECT_THAT(child_ids(*parent), ElementsAre(4, 5, 1, 2, 3, 7, 8, 9));

  remove_children(*parent);
  EXPECT_TRUE(parent->children().empty());
  for (const WeakView& w : weak) EXPECT_FALSE(w.alive());
}

// --- Placement among siblings ---

struct PlacementCase {
  const char* name;
  friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
  int child;   // index into a, b, c of the view inserted
  int before;  // index into a, b, c, or -1 for none, 3 for a foreign view
  std::vector<NodeId> order;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PlacesTheChildOnce) {
  const auto& c = GetParam();
  ViewRef parent = new_view(1, ViewKind::Plain);
  ViewRef foreign = new_view(99, ViewKind::Plain);
  std::vector<ViewRef> kids = {add_child(*parent, 2), add_child(*parent, 4), add_child(*parent, 6)};
  const View* before = c.before < 0 ? nullptr : c.before == 3 ? foreign.get() : kids[c.before].get();
  insert_child(*parent, *kids[c.child], before);
  EXPECT_EQ(child_ids(*parent), c.order);
  EXPECT_EQ(kids[c.child]->parent(), parent.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(PlacementCase{"BeforeItselfIsAppended", 0, 0, {4, 6, 2}},
                      PlacementCase{"BeforeAnEarlierSiblingMovesIt", 2, 0, {6, 2, 4}},
                      PlacementCase{"BeforeALaterSiblingMovesIt", 0, 2, {4, 2, 6}},
                      PlacementCase{"WithoutBeforeMovesItLast", 1, -1, {2, 6, 4}},
                      PlacementCase{"BeforeAForeignViewAppends", 0, 3, {4, 6, 2}}),
    [](const auto& info) { return info.param.name; });

// --- Repaint requests of insertion and removal ---

class ViewTreeTest : public ::testing::Test {
 protected:
  TestWindow window{1};
  TestWindow other{9};
  ViewRef root = window.make_root();
  ViewRef other_root = other.make_root();
};

TEST_F(ViewTreeTest, MovingBetweenWindowsRepaintsBothWholeAndNothingElse) {
  RecordingCache cache;
  ViewRef v = add_child(*root, 2);
  ViewRef inner = add_child(*v, 4);
  v->painted = PixelRect{0, 0, 10, 10};
  inner->damage = PixelRect{1, 1, 2, 2};
  v->subtree_damaged = inner->subtree_damaged = true;
  window.take_queue();
  window.clear();
  cache.evicted.clear();

  insert_child(*other_root, *v, nullptr);

  EXPECT_THAT(window.kinds(), ElementsAre(Kind::Window));
  EXPECT_THAT(other.kinds(), ElementsAre(Kind::Window));
  EXPECT_EQ(v->parent(), other_root.get());
  EXPECT_TRUE(root->children().empty());
  EXPECT_FALSE(inner->damage || v->subtree_damaged || v->pending_in || v->side->left_root);
  EXPECT_EQ(other_root->content_epoch, current_change_stamp());
  EXPECT_THAT(cache.evicted, ElementsAre(2));
}

TEST_F(ViewTreeTest, RemovingAPaintedViewRepaintsItsAreaOnce) {
  RecordingCache cache;
  ViewRef p = add_child(*root, 2);
  ViewRef v = add_child(*p, 4);
  ViewRef g = add_child(*v, 6);
  p->painted = PixelRect{10, 10, 30, 30};
  v->painted = PixelRect{12, 12, 20, 20};
  g->damage = PixelRect{40, 45, 60, 70};
  v->subtree_damaged = g->subtree_damaged = true;
  window.clear();
  cache.evicted.clear();

  remove_from_parent(*v);

  ASSERT_THAT(window.kinds(), ElementsAre(Kind::WindowArea));
  EXPECT_EQ(window.requests[0].window_area, (PixelRect{10, 10, 60, 70}));
  EXPECT_EQ(v->side->left_root, NodeId{1});
  EXPECT_FALSE(p->side.holds_block() || g->side.holds_block());
  EXPECT_FALSE(g->damage || v->subtree_damaged || g->subtree_damaged);
  EXPECT_EQ(root->content_epoch, current_change_stamp());
  EXPECT_EQ(v->parent(), nullptr);
  EXPECT_EQ(child_ids(*p), std::vector<NodeId>{});
  EXPECT_THAT(cache.evicted, ElementsAre(4));
}

TEST_F(ViewTreeTest, RemovingASubtreeWithHostedContentRepaintsTheWindow) {
  ViewRef v = add_child(*root, 2);
  ViewRef g = add_child(*v, 4);
  v->painted = PixelRect{0, 0, 5, 5};
  g->side.edit().hosted.push_back({qel_util::Rc<Host>::make(), RectF{}});
  window.clear();
  remove_from_parent(*v);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::Window));
}

TEST_F(ViewTreeTest, RemovalRepaintsShaderAncestorsNearestFirst) {
  ViewRef far = add_child(*root, 2);
  ViewRef near = add_child(*far, 4);
  ViewRef v = add_child(*near, 6);
  far->side.edit().shader_state = std::make_unique<shader::ShaderState>();
  near->side.edit().shader_state = std::make_unique<shader::ShaderState>();
  v->side.edit().shader_state = std::make_unique<shader::ShaderState>();  // the removed view itself is not asked
  window.clear();
  remove_from_parent(*v);
  ASSERT_THAT(window.kinds(), ElementsAre(Kind::View, Kind::View));
  EXPECT_EQ(window.requests[0].view.get(), near.get());
  EXPECT_EQ(window.requests[1].view.get(), far.get());
}

TEST_F(ViewTreeTest, RemovingFromADetachedTreeSendsNothingAndKeepsLeftRoot) {
  ViewRef top = new_view(2, ViewKind::Plain);
  ViewRef v = add_child(*top, 4);
  v->painted = PixelRect{0, 0, 1, 1};
  set_side(*v, &ViewSideRecord::left_root, NodeId{7});
  remove_from_parent(*v);
  EXPECT_EQ(v->side->left_root, NodeId{7});
  EXPECT_EQ(v->parent(), nullptr);
  EXPECT_TRUE(window.requests.empty());
}

// Removing all children at once leaves what removing each would: in a
// detached tree no request, every child unlinked without its damage and
// out of the motion cache; in a window the same requests as one by one.
TEST_F(ViewTreeTest, RemovingAllChildrenMatchesRemovingEach) {
  RecordingCache cache;
  ViewRef top = new_view(2, ViewKind::Plain);
  std::vector<ViewRef> kids;
  for (NodeId id = 10; id < 14; ++id) kids.push_back(add_child(*top, id));
  ViewRef grandchild = add_child(*kids[1], 20);
  grandchild->damage = PixelRect{0, 0, 4, 4};
  kids[1]->subtree_damaged = grandchild->subtree_damaged = true;
  cache.evicted.clear();  // insertion evicts too

  remove_children(*top);

  EXPECT_TRUE(top->children().empty());
  for (const ViewRef& k : kids) EXPECT_EQ(k->parent(), nullptr) << k->node_id;
  EXPECT_EQ(grandchild->parent(), kids[1].get()) << "only the direct children leave";
  EXPECT_FALSE(grandchild->damage || kids[1]->subtree_damaged);
  EXPECT_THAT(cache.evicted, ElementsAre(10, 11, 12, 13));
  EXPECT_EQ(top->change_epoch, current_change_stamp());
  EXPECT_TRUE(window.requests.empty());

  // In a window: the same requests as removing each child in turn.
  ViewRef a = add_child(*root, 30);
  ViewRef b = add_child(*root, 31);
  a->painted = PixelRect{0, 0, 5, 5};
  b->painted = PixelRect{5, 5, 9, 9};
  window.clear();
  remove_children(*root);
  ASSERT_THAT(window.kinds(), ElementsAre(Kind::WindowArea, Kind::WindowArea));
  EXPECT_EQ(window.requests[1].window_area, (PixelRect{5, 5, 9, 9}));
  EXPECT_EQ(a->side->left_root, NodeId{1});
  EXPECT_TRUE(root->children().empty());
}

TEST_F(ViewTreeTest, ReinsertingIntoTheSameWindowOnlyMarksTheView) {
  ViewRef v = add_child(*root, 2);
  v->painted = PixelRect{0, 0, 1, 1};
  window.take_queue();
  remove_from_parent(*v);
  window.clear();

  insert_child(*root, *v, nullptr);

  ASSERT_THAT(window.kinds(), ElementsAre(Kind::View));
  EXPECT_EQ(window.requests[0].view.get(), v.get());
  EXPECT_FALSE(v->side->left_root);
}

TEST_F(ViewTreeTest, AViewThatLeftAnotherWindowRepaintsTheNewWindowWhole) {
  ViewRef v = add_child(*root, 2);
  remove_from_parent(*v);  // left window 1
  window.clear();
  insert_child(*other_root, *v, nullptr);
  EXPECT_THAT(other.kinds(), ElementsAre(Kind::Window));
  EXPECT_TRUE(window.requests.empty());
}

TEST_F(ViewTreeTest, AViewQueuedInAnotherWindowRepaintsTheNewWindowWhole) {
  ViewRef top = new_view(2, ViewKind::Plain);
  ViewRef v = add_child(*top, 4);
  v->pending_in = 1;  // queued in window 1, then its tree was detached
  insert_child(*other_root, *v, nullptr);
  EXPECT_THAT(other.kinds(), ElementsAre(Kind::Window));
}

TEST_F(ViewTreeTest, InsertingADamagedSubtreeFlagsTheNewAncestors) {
  ViewRef p = add_child(*root, 2);
  ViewRef v = new_view(4, ViewKind::Plain);
  v->subtree_damaged = true;
  v->damage = PixelRect{0, 0, 1, 1};
  insert_child(*p, *v, nullptr);
  EXPECT_TRUE(p->subtree_damaged);
  EXPECT_TRUE(root->subtree_damaged);
}

TEST_F(ViewTreeTest, AttachingTheSameContentTwiceKeepsOneEntryWithTheNewerRect) {
  ViewRef v = add_child(*root, 2);
  auto content = qel_util::Rc<Host>::make();
  window.take_queue();
  attach_host(*v, content, RectF{0, 0, 5, 5});
  window.take_queue();
  attach_host(*v, content, RectF{1, 2, 3, 4});
  ASSERT_EQ(v->side->hosted.size(), 1u);
  EXPECT_EQ(v->side->hosted[0].rect, (RectF{1, 2, 3, 4}));
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View, Kind::View, Kind::View));  // insert, then each attach
  attach_host(*v, qel_util::Rc<Host>::make(), RectF{});
  EXPECT_EQ(v->side->hosted.size(), 2u);
}

// The hosted list lives in the view's side block: detaching a content the
// view does not host makes none, and the last detach lets the block go.
TEST_F(ViewTreeTest, DetachingTheLastHostedContentLetsTheSideBlockGo) {
  ViewRef v = add_child(*root, 2);
  auto first = qel_util::Rc<Host>::make();
  auto second = qel_util::Rc<Host>::make();
  detach_host(*v, *first);
  EXPECT_FALSE(v->side.holds_block());
  attach_host(*v, first, RectF{0, 0, 5, 5});
  attach_host(*v, second, RectF{0, 0, 6, 6});
  detach_host(*v, *first);
  ASSERT_EQ(v->side->hosted.size(), 1u);
  EXPECT_EQ(v->side->hosted[0].content, second);
  detach_host(*v, *second);
  EXPECT_TRUE(v->side->hosted.empty());
  EXPECT_FALSE(v->side.holds_block());
}

TEST(ViewLifetimeTest, ReleasingAParentLeavesItsChildrenWithoutParent) {
  ViewRef child = new_view(4, ViewKind::Plain);
  {
    ViewRef parent = new_view(2, ViewKind::Plain);
    insert_child(*parent, *child, nullptr);
    EXPECT_EQ(child->parent(), parent.get());
  }
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(child.use_count(), 1u);
}

TEST(ViewLifetimeTest, AnAttachedSlotDetachesItsViewWhenReleased) {
  ViewRef parent = new_view(2, ViewKind::Plain);
  ViewRef attached = add_child(*parent, 4);
  ViewRef held = add_child(*parent, 6);
  {
    AttachedView a(attached, 0);
    AttachedView b(held, AttachedView::kNotAttached);
    AttachedView moved = std::move(a);
  }
  EXPECT_EQ(child_ids(*parent), std::vector<NodeId>{6});
}

// --- Display and focus tests ---

TEST_F(ViewTreeTest, IsDisplayedNeedsAWindowAndNoHiddenOrSuppressedView) {
  ViewRef p = add_child(*root, 2);
  ViewRef v = add_child(*p, 4);
  EXPECT_TRUE(is_displayed(*v));
  p->paint_props.edit().hidden = true;
  EXPECT_FALSE(is_displayed(*v));
  p->paint_props.edit().hidden = false;
  v->suppressed = true;
  EXPECT_FALSE(is_displayed(*v));
  v->suppressed = false;
  remove_from_parent(*p);
  EXPECT_FALSE(is_displayed(*v));
}

TEST(ViewFocusTest, IsFocusableNeedsASizeAndNoHiddenOrDisabledAncestor) {
  ViewRef p = new_view(2, ViewKind::Plain);
  ViewRef v = add_child(*p, 4);
  EXPECT_FALSE(is_focusable(*v));
  v->frame = RectF{0, 0, 10, 0};
  EXPECT_FALSE(is_focusable(*v));
  v->frame = RectF{0, 0, 10, 10};
  EXPECT_TRUE(is_focusable(*v));  // no window needed
  p->side.edit().semantics.edit().disabled = true;
  EXPECT_FALSE(is_focusable(*v));
  p->side.edit().semantics.edit().disabled = false;
  p->paint_props.edit().hidden = true;
  EXPECT_FALSE(is_focusable(*v));
}

TEST(ViewRectTest, UnionTakesTheOuterEdgesAndIgnoresNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(unite({0, 5, 10, 10}, {2, 1, 20, 8}), (PixelRect{0, 1, 20, 10}));
  EXPECT_EQ(unite({nan, 5, 10, nan}, {2, nan, nan, 8}), (PixelRect{2, 5, 10, 8}));
}

}  // namespace
}  // namespace qel_platform_windows::view
