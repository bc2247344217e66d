#include "qel_platform_windows/surface/damage.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/style/transform_values.h"

namespace qel_platform_windows::surface {
namespace {

namespace vu = qel_core::view_update;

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
    Damage d = take_damage(pending, *root);
    EXPECT_TRUE(std::holds_alternative<std::vector<render::DipRect>>(d));
    return std::holds_alternative<std::vector<render::DipRect>>(d) ? std::get<1>(d) : std::vector<render::DipRect>{};
  }
  bool whole() { return std::holds_alternative<WholeWindow>(take_damage(pending, *root)); }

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
         turn->steps.push_back({static_cast<std::uint8_t>(qel_core::transform::StepKind::RotateZ), 30});
         t.box->transform = turn;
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
    box->transform = nullptr;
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

}  // namespace
}  // namespace qel_platform_windows::surface
