#include "qel_platform_windows/surface/damage.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::surface {
namespace {

namespace vu = qel_core::records;

// The fixtures' window area: the root's frame.
constexpr render::DipRect kWindow{0, 0, 200, 100};

// A window root (node 1) with a box (node 2) at (10, 20), 30 x 40.
class DamageTest : public ::testing::Test {
 public:
  void SetUp() override {
    root = view::new_view(1, view::ViewKind::Plain);
    root->frame = {0, 0, 200, 100};
    box = view::new_view(2, view::ViewKind::Plain);
    box->frame = {10, 20, 30, 40};
    view::insert_child(*root, *box, nullptr);
    view::set_repaint_hook(*root, view::RepaintHookRef::make([](const view::RepaintRequest&) {}));
    pending.root_id = 1;
  }
  std::vector<render::DipRect> rects() {
    Damage d = take_damage(pending, *root, kWindow);
    EXPECT_TRUE(std::holds_alternative<std::vector<render::DipRect>>(d));
    return std::holds_alternative<std::vector<render::DipRect>>(d) ? std::get<1>(d) : std::vector<render::DipRect>{};
  }
  bool whole() { return std::holds_alternative<WholeWindow>(take_damage(pending, *root, kWindow)); }

  view::ViewRef root;
  view::ViewRef box;
  PendingRepaint pending;
};

TEST_F(DamageTest, AChangedViewGivesItsBoundsInWindowSpace) {
  queue_view_repaint(pending, box);
  queue_view_repaint(pending, box);  // once
  EXPECT_EQ(pending.changed.size(), 1u);
  const auto r = rects();
  ASSERT_EQ(r.size(), 1u);
  // Its box with the one-pixel margin.
  EXPECT_EQ(r[0].left, 9);
  EXPECT_EQ(r[0].top, 19);
  EXPECT_EQ(r[0].right, 41);
  EXPECT_EQ(r[0].bottom, 61);
  EXPECT_FALSE(box->pending_in.has_value());
  // Its old damage comes too, and a retired area is mapped from its view.
  box->damage = view::PixelRect{100, 0, 110, 10};
  box->subtree_damaged = true;
  queue_view_repaint(pending, box);
  queue_view_rect_repaint(pending, root, {50, 50, 5, 5});
  const auto again = rects();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].left, 100);
  EXPECT_EQ(again[2].left, 50);
  EXPECT_EQ(again[2].right, 55);
}

TEST_F(DamageTest, DamageThatIsNotRectanglesIsTheWholeWindow) {
  struct Case {
    const char* name;
    void (*setup)(DamageTest&);
  };
  const Case cases[] = {
      {"nothing pending", [](DamageTest&) {}},
      {"a full redraw wins over rectangles",
       [](DamageTest& t) {
         queue_window_rect(t.pending, {0, 0, 5, 5});
         queue_view_repaint(t.pending, t.box);
         mark_full_redraw(t.pending);
       }},
      {"a rotated changed view",
       [](DamageTest& t) {
         auto turn = std::make_shared<vu::NodeTransform>();
         turn->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::RotateZ), 30});
         t.box->side.edit().transform = turn;
         queue_view_repaint(t.pending, t.box);
       }},
      {"a moved root",
       [](DamageTest& t) {
         t.root->frame.x = 3;
         queue_view_repaint(t.pending, t.box);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    const bool queued = !pending.changed.empty();
    EXPECT_TRUE(whole());
    // The record is empty afterwards, and queued views lost their mark.
    EXPECT_TRUE(pending.changed.empty() && pending.dirty.empty() && !pending.full_redraw);
    if (queued) {
      EXPECT_FALSE(box->pending_in.has_value());
    }
    box->side.edit().transform = nullptr;
    root->frame.x = 0;
  }
}

TEST_F(DamageTest, ARectangleWhileAFullRedrawIsMarkedAddsNothing) {
  mark_full_redraw(pending);
  queue_window_rect(pending, {0, 0, 5, 5});
  EXPECT_TRUE(pending.dirty.empty());
  EXPECT_TRUE(whole());
  queue_window_rect(pending, {0, 0, 5, 5});
  ASSERT_EQ(rects().size(), 1u);
}

// A changed parent and changed views below it repaint the pixels that each
// view queued on its own repaints: where the parent's rectangle holds a
// view's the view adds nothing more, and where it may not (a clipping or
// hidden view on the way, a transform) the view's own rectangle or the
// whole window still comes.
TEST_F(DamageTest, ChangedViewsBelowAChangedParentRepaintWhatEachWouldAlone) {
  struct Case {
    const char* name;
    void (*setup)(view::View& parent, view::View& child, view::View& grandchild);
    bool whole;
  };
  const Case cases[] = {
      {"plain views inside the parent", [](view::View&, view::View&, view::View&) {}, false},
      {"a child reaching past the parent's box",
       [](view::View&, view::View& c, view::View&) { c.frame = {50, 30, 90, 60}; }, false},
      {"a clipping parent", [](view::View& p, view::View& c, view::View&) {
         p.paint_props.edit().clip = true;
         c.frame = {50, 30, 90, 60};
       }, false},
      {"a clipping child", [](view::View&, view::View& c, view::View& g) {
         c.paint_props.edit().clip = true;
         g.frame = {5, 5, 120, 20};
       }, false},
      {"a hidden child", [](view::View&, view::View& c, view::View&) {
         c.paint_props.edit().hidden = true;
         c.frame = {50, 30, 90, 60};
       }, false},
      {"a suppressed grandchild", [](view::View&, view::View&, view::View& g) {
         g.suppressed = true;
         g.frame = {5, 5, 120, 20};
       }, false},
      {"a moved child", [](view::View&, view::View& c, view::View&) { c.side.edit().translate[0] = 70; }, false},
      {"a scaled child", [](view::View&, view::View& c, view::View&) {
         auto grow = std::make_shared<vu::NodeTransform>();
         grow->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::Scale), 3});
         c.side.edit().transform = grow;
       }, false},
      {"a rotated child", [](view::View&, view::View& c, view::View&) {
         auto turn = std::make_shared<vu::NodeTransform>();
         turn->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::RotateZ), 30});
         c.side.edit().transform = turn;
       }, true},
  };
  using Pixels = std::optional<std::vector<render::PixelRect>>;
  const auto pixels = [](const Damage& d) -> Pixels {
    if (std::holds_alternative<WholeWindow>(d)) return std::nullopt;
    return render::simplify_dirty_rects(render::pixel_rects(std::get<1>(d), 1, 200, 100));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = view::new_view(1, view::ViewKind::Plain);
    root->frame = {0, 0, 200, 100};
    view::set_repaint_hook(*root, view::RepaintHookRef::make([](const view::RepaintRequest&) {}));
    view::ViewRef parent = view::new_view(3, view::ViewKind::Plain);
    parent->frame = {10, 10, 60, 40};
    view::ViewRef child = view::new_view(4, view::ViewKind::Plain);
    child->frame = {5, 5, 20, 10};
    view::ViewRef sibling = view::new_view(5, view::ViewKind::Plain);
    sibling->frame = {30, 5, 8, 8};
    view::ViewRef grandchild = view::new_view(6, view::ViewKind::Plain);
    grandchild->frame = {2, 2, 4, 4};
    view::insert_child(*root, *parent, nullptr);
    view::insert_child(*parent, *child, nullptr);
    view::insert_child(*parent, *sibling, nullptr);
    view::insert_child(*child, *grandchild, nullptr);
    c.setup(*parent, *child, *grandchild);
    const view::ViewRef views[] = {parent, child, sibling, grandchild};
    // Each view alone, then all of them queued together.
    std::vector<render::DipRect> alone;
    bool any_whole = false;
    for (const view::ViewRef& v : views) {
      queue_view_repaint(pending, v);
      const Damage d = take_damage(pending, *root, kWindow);
      if (std::holds_alternative<WholeWindow>(d)) {
        any_whole = true;
      } else {
        alone.insert(alone.end(), std::get<1>(d).begin(), std::get<1>(d).end());
      }
    }
    ASSERT_EQ(any_whole, c.whole);
    for (const view::ViewRef& v : views) queue_view_repaint(pending, v);
    const Damage together = take_damage(pending, *root, kWindow);
    EXPECT_EQ(pixels(together), any_whole ? Pixels{} : Pixels{render::simplify_dirty_rects(render::pixel_rects(alone, 1, 200, 100))});
    for (const view::ViewRef& v : views) EXPECT_FALSE(v->pending_in.has_value());
  }
}

// A view that was not drawn and holds no damage is left unqueued below a
// queued ancestor whose rectangle holds it; one that was drawn or holds
// damage is queued all the same, and one moved out from under that
// ancestor before the frame is queued where it went. The window's hook
// forwards the marks as the window's does.
TEST(DamageQueueTest, OnlyViewsThatAddNothingStayUnqueuedBelowAQueuedAncestor) {
  struct Case {
    const char* name;
    void (*change)(view::View& group, view::View& child, view::View& other);
    bool child_queued;
    // A window pixel the damage must reach.
    int x, y;
  };
  const Case cases[] = {
      {"a fresh child inside its fresh group", [](view::View&, view::View&, view::View&) {}, false, 15, 15},
      {"a child drawn before, where it stood",
       [](view::View&, view::View& c, view::View&) {
         c.drawn = true;
         c.visible_rect = view::PixelRect{150, 80, 160, 90};
       },
       true, 155, 85},
      {"a child holding damage",
       [](view::View&, view::View& c, view::View&) {
         c.damage = view::PixelRect{170, 5, 180, 15};
         c.subtree_damaged = true;
       },
       true, 175, 10},
      {"a child in a clipping group, past its box",
       [](view::View& g, view::View& c, view::View&) {
         g.paint_props.edit().clip = true;
         c.frame = {50, 5, 10, 10};
       },
       true, 15, 15},
      {"a child moved under an unqueued view before the frame",
       [](view::View&, view::View& c, view::View& o) { view::insert_child(o, c, nullptr); }, true, 110, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingRepaint pending;
    pending.root_id = 1;
    view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
    root->frame = {0, 0, 200, 100};
    view::set_repaint_hook(*root, view::RepaintHookRef::make([&pending](const view::RepaintRequest& r) {
      if (r.kind == view::RepaintRequest::Kind::View && r.view) queue_view_repaint(pending, r.view);
      if (r.kind == view::RepaintRequest::Kind::WindowArea) {
        queue_window_rect(pending, {r.window_area.left, r.window_area.top, r.window_area.right, r.window_area.bottom});
      }
    }));
    // Another view, drawn and unchanged, at (100, 50).
    view::ViewRef other = view::new_view(2, view::ViewKind::Plain);
    other->frame = {100, 50, 60, 40};
    view::insert_child(*root, *other, nullptr);
    (void)take_damage(pending, *root, kWindow);
    // A group at (10, 10) mounted with its child at (5, 5) inside it.
    view::ViewRef group = view::new_view(3, view::ViewKind::Plain);
    group->frame = {10, 10, 40, 30};
    view::ViewRef child = view::new_view(4, view::ViewKind::Plain);
    child->frame = {5, 5, 10, 10};
    view::insert_child(*root, *group, nullptr);
    view::insert_child(*group, *child, nullptr);
    EXPECT_FALSE(child->pending_in.has_value());
    // The change, then a mark of the child as the change would send.
    c.change(*group, *child, *other);
    queue_view_repaint(pending, child);
    EXPECT_EQ(child->pending_in.has_value(), c.child_queued);
    const Damage d = take_damage(pending, *root, kWindow);
    ASSERT_TRUE(std::holds_alternative<std::vector<render::DipRect>>(d));
    const std::vector<render::PixelRect> pixels = render::pixel_rects(std::get<1>(d), 1, 200, 100);
    EXPECT_TRUE(std::ranges::any_of(pixels, [&](const render::PixelRect& r) {
      return r.left <= c.x && c.x < r.right && r.top <= c.y && c.y < r.bottom;
    }));
    EXPECT_FALSE(child->pending_in.has_value());
    // Once the group's mark is taken, the next change of the child queues it.
    view::mark_dirty(*child);
    EXPECT_TRUE(child->pending_in.has_value());
    (void)take_damage(pending, *root, kWindow);
  }
}

// One rectangle holding the window's area makes the damage the whole
// window; one a pixel short of an edge stays a rectangle.
TEST_F(DamageTest, ARectangleCoveringTheWindowIsTheWholeWindow) {
  // The box's bounds grow one DIP past its box.
  box->frame = {1, 1, 198, 98};
  queue_view_repaint(pending, box);
  EXPECT_TRUE(whole());
  EXPECT_FALSE(box->pending_in.has_value());
  box->frame = {1, 1, 198, 97};
  queue_view_repaint(pending, box);
  EXPECT_FALSE(whole());
  queue_window_rect(pending, {0, 0, 200, 100});
  EXPECT_TRUE(whole());
}

}  // namespace
}  // namespace qel_platform_windows::surface
