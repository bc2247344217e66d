#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/watch.h"
#include "qel_core/style/shared_style.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/focus_ring.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;

constexpr std::uint8_t kScrollKind = 3;

// A button (3) of 100 × 30 inside a container (2) that clips, `room`
// points of padding round it.
struct RingTree : frame::testing::CoreFixture {
  void container(double room, std::uint8_t kind = frame::testing::kViewKind) {
    if (!made_) {
      create(2, kind);
      insert(1, 2);
    }
    style(2, {{"width", StyleInput::num(100 + 2 * room)},
              {"height", StyleInput::num(30 + 2 * room)},
              {"padding", StyleInput::num(room)},
              {"overflow", StyleInput::str("hidden")}});
    if (!made_) {
      create(3);
      insert(2, 3);
      made_ = true;
    }
  }
  void button(std::initializer_list<frame::testing::StyleProperty> ring) {
    style(3, ring);
  }
  void focus(bool on) { core.tree().classes().set_state_flags(key(3), on ? tree::kStateFocus : 0); }
  // The button's last paint record in the next frame, if it got one.
  std::shared_ptr<const records::NodePaint> paint() {
    std::shared_ptr<const records::NodePaint> out;
    if (std::optional<std::vector<records::ViewUpdate>> batch = watch_step(core)) {
      for (const records::ViewUpdate& u : *batch) {
        if (const auto* p = u.get_if<records::SetPaint>(); p && p->node == 3) out = p->paint;
      }
    }
    return out;
  }
  bool node_ring_inside() { return core.tree().element(key(3)).ring_inside; }
  bool made_ = false;
};
struct FocusRing : ::testing::Test, RingTree {};

const std::initializer_list<frame::testing::StyleProperty> kOutline{
    {"width", StyleInput::num(100)},          {"height", StyleInput::num(30)},
    {"outlineWidth", StyleInput::num(2)},     {"outlineOffset", StyleInput::num(2)},
    {"outlineStyle", StyleInput::str("solid")}};

// An outline of width 2 at offset 2 reaches 4 points out: with 1 point of
// room the clipping container would cut it, so it is drawn inside; with 5
// it stays outside. Only a shown ring counts.
TEST(FocusRingFit, AClippedOutlineIsDrawnInsideTheBox) {
  struct Case {
    double room;
    bool focused;
    float offset;
  };
  for (const Case& c : {Case{1, true, -2}, Case{5, true, 2}, Case{1, false, 2}}) {
    SCOPED_TRACE(::testing::Message() << "room " << c.room << (c.focused ? ", focused" : ""));
    RingTree f;
    f.container(c.room);
    f.button(kOutline);
    f.focus(c.focused);
    const std::shared_ptr<const records::NodePaint> p = f.paint();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outline_offset, c.offset);
    EXPECT_EQ(p->outline_width, 2);
    EXPECT_EQ(f.node_ring_inside(), c.offset < 0);
  }
}

// Focus coming and going, and the container's room changing under a
// focused button, each paint the button again with the ring where it fits.
TEST_F(FocusRing, FocusAndANewRoomMoveTheRingInAndOut) {
  container(5);
  button(kOutline);
  ASSERT_TRUE(paint());
  focus(true);
  std::shared_ptr<const records::NodePaint> p = paint();
  ASSERT_TRUE(p) << "focus alone paints again";
  EXPECT_EQ(p->outline_offset, 2);

  container(1);
  p = paint();
  ASSERT_TRUE(p) << "the commit of the smaller container refits the ring";
  EXPECT_EQ(p->outline_offset, -2);

  focus(false);
  p = paint();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->outline_offset, 2);
  EXPECT_FALSE(paint()) << "nothing more to send";

  // Focus set through the element's state prop shows the ring as well.
  (void)core.tree().classes().set_interaction_flags(key(3), tree::kStateFocus);
  p = paint();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->outline_offset, -2);
}

// A ring shadow (no offset, no blur, a spread) inside a scroll view of
// exactly the button's size becomes inset; other shadows stay as they are.
TEST_F(FocusRing, ARingShadowInAScrollViewOfTheButtonsSizeBecomesInset) {
  container(0, kScrollKind);
  button({{"width", StyleInput::num(100)},
          {"height", StyleInput::num(30)},
          {"boxShadow", StyleInput::str("0 0 0 3px blue, 0 2px 4px black")}});
  focus(true);
  const std::shared_ptr<const records::NodePaint> p = paint();
  ASSERT_TRUE(p && p->decorations);
  const std::vector<style::StoredShadow>& shadows = p->decorations->box_shadows;
  ASSERT_EQ(shadows.size(), 2u);
  EXPECT_EQ(shadows[0].inset, 1) << "the ring";
  EXPECT_EQ(shadows[0].spread, 3);
  EXPECT_EQ(shadows[1].inset, 0) << "a drop shadow is no ring";
  EXPECT_NE(p->decorations, core.tree().element(key(3)).computed_style->paint)
      << "the style's shared block is left as it was";
}

TEST(FocusRingReach, OutlineAndRingShadowsReachOut) {
  records::NodePaint paint;
  EXPECT_EQ(tree::ring_reach(paint), 0) << "no ring";
  paint.outline_width = 2;
  paint.outline_offset = 3;
  EXPECT_EQ(tree::ring_reach(paint), 5);
  paint.outline_offset = -1;
  EXPECT_EQ(tree::ring_reach(paint), 0) << "an outline drawn inside reaches nothing";
  style::SharedStyle block;
  block.box_shadows = {{0, 0, 0, 6}, {0, 0, 2, 9}, {1, 0, 0, 9}};
  paint.decorations = style::share_record(block);
  EXPECT_EQ(tree::ring_reach(paint), 6) << "blurred or offset shadows are no ring";
}

}  // namespace
}  // namespace qel_core::frame
