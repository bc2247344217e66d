/*
 * Checks the placement functions against hand-computed points and rectangles, from a single
 * parent-child step up to whole ancestor chains. The views are built in memory and given just the
 * frames, scroll state, transforms and animators that a case needs. Table-driven tests build new
 * views for each row and name the row through SCOPED_TRACE, and points go through the matrices as
 * row vectors, with the translation in elements 12 and 13.
 */
#include "qel_platform_windows/view/placement.h"

#include <gtest/gtest.h>

#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/view/animator.h"

namespace qel_platform_windows::view {
namespace {

// Where the child's local point lands in its parent.
os::draw::PointF place(const View& parent, RectF frame, float dx, float dy, float x, float y) {
  // Row-vector product with z = 0 and w = 1. There is no division by a resulting w, which is
  // enough here because local_transform builds its matrices from translations and the zoom scale
  // alone.
  const transform::Mat4 m = local_transform(parent, frame, dx, dy);
  return {x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
}

TEST(LocalTransform, PlacesChildrenByFrameOffsetScrollAndZoom) {
  struct Case {
    const char* name;
    bool scroll;
    float parent_width, parent_height;
    float offset_x, offset_y, inset_top, zoom, min_zoom, max_zoom;
    bool zoom_enabled, centre, mirrored;
    RectF child;
    float dx;
    float x, y;  // a local point of the child
    float want_x, want_y;
  };
  // Worked rows: mirrored, the child's left edge 10 becomes 200 - 10 - 30 = 160. Centred at zoom
  // 1, half the spare width is (300 - 100) / 2 = 100. At zoom 2 the content is 200 wide, so the
  // margin is 50 and local point 10 lands at 10 * 2 + 50 = 70.
  const Case cases[] = {
      {"a plain parent: frame plus offset", false, 0, 0, 0, 0, 0, 1, 1, 1, false, false, false, {10, 20, 5, 5}, 5, 0, 0, 15, 20},
      {"a mirrored scroll view", true, 200, 100, 0, 0, 0, 1, 1, 1, false, false, true, {10, 0, 30, 10}, 0, 0, 0, 160, 0},
      {"an offset equal to the inset shows the laid-out place", true, 200, 100, 0, 8, 8, 1, 1, 1, false, false, false, {0, 0, 10, 10}, 0, 0, 0, 0, 0},
      {"no offset shows the content below its inset", true, 200, 100, 0, 0, 8, 1, 1, 1, false, false, false, {0, 0, 10, 10}, 0, 0, 0, 0, 8},
      {"centred content at zoom 1", true, 300, 300, 0, 0, 0, 1, 1, 4, true, true, false, {0, 0, 10, 10}, 0, 0, 0, 100, 100},
      {"centred content at zoom 2", true, 300, 300, 0, 0, 0, 2, 1, 4, true, true, false, {0, 0, 10, 10}, 0, 10, 10, 70, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRef parent = new_view(1, c.scroll ? ViewKind::Scroll : ViewKind::Plain);
    parent->frame = {0, 0, c.parent_width, c.parent_height};
    if (c.scroll) {
      parent->scroll = std::make_unique<ScrollState>();
      parent->scroll->offset = {c.offset_x, c.offset_y};
      parent->scroll->config.insets = {c.inset_top, 0, 0, 0};
      parent->scroll->zoom_scale = c.zoom;
      parent->scroll->config.min_zoom = c.min_zoom;
      parent->scroll->config.max_zoom = c.max_zoom;
      // Centring needs zooms(), which wants both this flag and max_zoom above min_zoom. With the
      // range 1 to 4, even the centred row at zoom 1 takes the longer path through
      // local_transform.
      parent->scroll->config.zoom_enabled = c.zoom_enabled ? 1 : 0;
      parent->scroll->config.center_content = c.centre ? 1 : 0;
      parent->scroll->content_size = {100, 100};
      parent->scroll->mirrored = c.mirrored;
    }
    const os::draw::PointF p = place(*parent, c.child, c.dx, 0, c.x, c.y);
    EXPECT_FLOAT_EQ(p.x, c.want_x);
    EXPECT_FLOAT_EQ(p.y, c.want_y);
  }
}

// A view's transform turns about its origin in the box it has now: a
// record made for an earlier size (the core does not resend it for a new
// size unless its steps depend on the size) turns the resized view about
// its new centre, and the turn of its own animations about the same point.
TEST(NodeMatrix, TurnsAboutTheOriginInTheViewsPresentBox) {
  ViewRef v = new_view(2, ViewKind::Plain);
  v->frame = {0, 0, 100, 50};
  auto t = std::make_shared<qel_core::records::NodeTransform>();
  t->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::RotateZ), 90});
  t->width = 10;  // laid out smaller before
  t->height = 10;
  v->side.edit().transform = std::move(t);
  const auto at = [](const transform::Mat4& m, float x, float y) {
    return os::draw::PointF{x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
  };
  // About the present centre (50, 25), the right edge's midpoint lies 50 to the right, and a
  // quarter turn carries it 50 down, to (50, 75). Turning about the centre of the record's 10 by
  // 10 box, (5, 5), would give (-15, 100).
  const os::draw::PointF p = at(*node_matrix(*v), 100, 25);
  EXPECT_NEAR(p.x, 50, 1e-4);
  EXPECT_NEAR(p.y, 75, 1e-4);
  v->side.edit().animator = std::make_unique<ViewAnimator>();
  v->side->animator->scale = 2;
  // The centre is the one point that both the doubling and the turn leave alone, provided they
  // share the pivot; scaling about (5, 5) instead would already move it to (95, 45).
  const os::draw::PointF centre = at(*drawn_matrix(*v), 50, 25);
  EXPECT_NEAR(centre.x, 50, 1e-4) << "the centre stays where it is";
  EXPECT_NEAR(centre.y, 25, 1e-4);
}

// A view without transform steps and without an animator's turn, scale
// or lift has no matrix; each of those alone gives one, and an empty record
// or an idle animator gives none.
TEST(NodeMatrix, OnlyStepsOrAnAnimatorsMotionGiveAMatrix) {
  struct Case {
    const char* name;
    bool record;
    bool step;
    bool animator;
    float scale, rotation, lift;
    bool want_node, want_drawn;
  };
  const Case cases[] = {
      {"nothing", false, false, false, 1, 0, 0, false, false},
      {"an empty record", true, false, false, 1, 0, 0, false, false},
      {"an idle animator", false, false, true, 1, 0, 0, false, false},
      {"an empty record and an idle animator", true, false, true, 1, 0, 0, false, false},
      {"a step", true, true, false, 1, 0, 0, true, true},
      {"an animator's scale", false, false, true, 0.5f, 0, 0, false, true},
      {"an empty record and an animator's turn", true, false, true, 1, 30, 0, false, true},
      {"an animator's lift", false, false, true, 1, 0, 0.25f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRef v = new_view(2, ViewKind::Plain);
    v->frame = {0, 0, 40, 20};
    if (c.record) {
      auto t = std::make_shared<qel_core::records::NodeTransform>();
      if (c.step) t->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::RotateZ), 90});
      v->side.edit().transform = std::move(t);
    }
    if (c.animator) {
      v->side.edit().animator = std::make_unique<ViewAnimator>();
      v->side->animator->scale = c.scale;
      v->side->animator->rotation = c.rotation;
      v->side->animator->lift = c.lift;
    }
    // node_matrix looks at the record's steps alone, while drawn_matrix also counts the animator.
    // An idle animator still passes may_have_drawn_matrix, so for those rows the empty answer has
    // to come from transform::to_matrix.
    EXPECT_EQ(node_matrix(*v).has_value(), c.want_node);
    EXPECT_EQ(drawn_matrix(*v).has_value(), c.want_drawn);
  }
}

TEST(TransformOf, ComposesUpToAWindowRootOnly) {
  ViewRef root = new_view(1, ViewKind::Plain);
  ViewRef a = new_view(2, ViewKind::Plain);
  ViewRef b = new_view(3, ViewKind::Plain);
  a->frame = {10, 20, 50, 50};
  b->frame = {5, 5, 10, 10};
  insert_child(*root, *a, nullptr);
  insert_child(*a, *b, nullptr);
  EXPECT_FALSE(transform_of(*b).has_value()) << "no window";
  // transform_of takes a repaint hook on the topmost view as the sign of a window, and looks for
  // it only after walking up to the root. The two translations then add up: 5 + 10 across and 5 +
  // 20 down.
  set_repaint_hook(*root, RepaintHookRef::make([](const RepaintRequest&) {}));
  const auto m = transform_of(*b);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->m[12], 15);
  EXPECT_EQ(m->m[13], 25);
}

TEST(VisibleRect, ClippingAncestorsCutTheViewsOwnRectangle) {
  struct Case {
    const char* name;
    bool parent_clips;
    std::optional<float> scale;  // a node transform on the child
    RectF want;
  };
  // First row: in the child's space the parent spans -150 to 50, which cuts 0 to 100 down to 0 to
  // 50. A zero scale has no inverse, so the parent's corners cannot be mapped back and
  // visible_rect gives up on clipping.
  const Case cases[] = {
      {"a clipping parent leaves the part inside it", true, std::nullopt, {0, 0, 50, 100}},
      {"no clipping ancestor: the whole rectangle", false, std::nullopt, {0, 0, 100, 100}},
      {"a zero scale below the clip: the whole rectangle", true, 0.0f, {0, 0, 100, 100}},
      {"a half scale about the centre: the clip in local units", true, 0.5f, {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRef root = new_view(1, ViewKind::Plain);
    root->frame = {0, 0, 1000, 1000};
    ViewRef parent = new_view(2, ViewKind::Plain);
    parent->frame = {0, 0, 200, 100};
    parent->paint_props.edit().clip = c.parent_clips;
    ViewRef child = new_view(3, ViewKind::Plain);
    child->frame = {150, 0, 100, 100};
    if (c.scale) {
      auto t = std::make_shared<qel_core::records::NodeTransform>();
      t->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::Scale), *c.scale});
      t->width = 100;
      t->height = 100;
      child->side.edit().transform = t;
    }
    insert_child(*root, *parent, nullptr);
    insert_child(*parent, *child, nullptr);
    const RectF r = visible_rect(*child);
    if (c.scale == 0.5f) {
      // Scaled about its centre the child covers 175 ... 225 of the
      // parent, of which 175 ... 200 is visible: half of its local width.
      EXPECT_FLOAT_EQ(r.x, 0);
      EXPECT_FLOAT_EQ(r.width, 50);
      EXPECT_FLOAT_EQ(r.height, 100);
      continue;
    }
    EXPECT_EQ(r, c.want);
  }
}

TEST(VisibleRect, AScrolledParentClipsByItsViewport) {
  ViewRef scroller = new_view(2, ViewKind::Scroll);
  scroller->scroll = std::make_unique<ScrollState>();
  scroller->frame = {0, 0, 100, 400};
  scroller->scroll->offset = {0, 300};
  ViewRef content = new_view(3, ViewKind::Plain);
  content->frame = {0, 0, 100, 1000};
  insert_child(*scroller, *content, nullptr);
  // The scroller clips through its kind, without the test setting a clip flag, and its offset
  // moves the content up by 300. The viewport 0 to 400 therefore maps back to 300 to 700 in the
  // content. No repaint hook is needed, since visible_rect does not ask for a window.
  EXPECT_EQ(visible_rect(*content), (RectF{0, 300, 100, 400}));
}

}  // namespace
}  // namespace qel_platform_windows::view
