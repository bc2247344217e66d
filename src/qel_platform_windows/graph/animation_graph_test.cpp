#include "qel_platform_windows/graph/animation_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/messages/op_record.h"

namespace qel_platform_windows::graph {
namespace {

namespace vu = qel_core::records;
namespace easing = qel_core::animation;
using qel_core::messages::AnimationOp;

AnimationOp op(std::uint64_t kind, std::uint32_t id, float value = 0, std::uint32_t request = 0) {
  AnimationOp o(kind, id);
  o.value = value;
  o.request = request;
  return o;
}

// Views bound to values, as the engine's bindings updates and the ops
// reach the graph.
class ViewBindings : public ::testing::Test {
 protected:
  void apply(vu::ViewUpdate u) { apply_update(g, u); }
  void bind(NodeId view, std::vector<vu::AnimationBinding> list) {
    apply(vu::SetAnimationBindings{view, std::move(list)});
  }
  std::vector<NodeId> dirty() {
    std::vector<NodeId> out(g.views.affected.begin(), g.views.affected.end());
    std::sort(out.begin(), out.end());
    g.views.affected.clear();
    return out;
  }
  void set(std::uint32_t value, float v) {
    apply(vu::AnimationGraphOp{std::make_shared<const AnimationOp>(op(AnimationOp::kSetValue, value, v))});
    propagate(g);
  }
  AnimationGraph g;
};

TEST_F(ViewBindings, AChangedValueMarksEachBoundViewOnce) {
  apply(vu::AnimationGraphOp{std::make_shared<const AnimationOp>(op(AnimationOp::kValueNode, 7, 0))});
  apply(vu::AnimationGraphOp{std::make_shared<const AnimationOp>(op(AnimationOp::kValueNode, 8, 0))});
  bind(3, {{kBindOpacity, 0, 0, 7}, {kBindBackground, 0, 0, 8}});
  bind(4, {{kBindOpacity, 0, 0, 8}});
  propagate(g);
  EXPECT_EQ(dirty(), (std::vector<NodeId>{3, 4}));
  (void)resolve(g, 7);
  (void)resolve(g, 8);
  set(7, 0.5f);
  EXPECT_EQ(dirty(), std::vector<NodeId>{3});
  (void)resolve(g, 7);
  set(8, 0.5f);
  EXPECT_EQ(dirty(), (std::vector<NodeId>{3, 4}));
}

TEST_F(ViewBindings, UnbindingListsTheViewOnceAndAReleasedViewLeavesNothing) {
  bind(3, {{kBindOpacity, 0, 0, 7}});
  bind(3, {});
  bind(3, {});
  EXPECT_EQ(g.unbound_views, std::vector<NodeId>{3});
  EXPECT_TRUE(g.views.affected.empty());
  EXPECT_FALSE(g.views.dependents.contains(7));
  // Bound again, then the view goes: no entry names it.
  bind(3, {{kBindOpacity, 0, 0, 7}, {kBindBackground, 0, 0, 9}});
  EXPECT_TRUE(g.unbound_views.empty());
  apply(vu::ReleaseView{3});
  EXPECT_TRUE(g.view_bindings.empty());
  EXPECT_TRUE(g.views.dependents.empty());
  EXPECT_TRUE(g.views.affected.empty());
  // A view made again takes its values anew only while it has bindings.
  apply(vu::CreateView{3, vu::ViewKind::Plain});
  EXPECT_TRUE(g.views.affected.empty());
  bind(5, {{kBindOpacity, 0, 0, 7}});
  (void)dirty();
  apply(vu::CreateView{5, vu::ViewKind::Plain});
  EXPECT_EQ(dirty(), std::vector<NodeId>{5});
}

TEST_F(ViewBindings, AReleasedValueMarksItsViewsAndReadsZero) {
  apply(vu::AnimationGraphOp{std::make_shared<const AnimationOp>(op(AnimationOp::kValueNode, 7, 0.25f))});
  bind(3, {{kBindOpacity, 0, 0, 7}});
  (void)dirty();
  EXPECT_EQ(number_of(resolve(g, 7)), 0.25f);
  apply(vu::AnimationGraphOp{std::make_shared<const AnimationOp>(op(AnimationOp::kReleaseValue, 7))});
  propagate(g);
  EXPECT_EQ(dirty(), std::vector<NodeId>{3});
  EXPECT_EQ(number_of(resolve(g, 7)), 0.0f);
}

// A node's gesture bindings from its SetGesture: the pan drives its bound
// values from where they stood when the pan began, the pinch multiplies
// and the rotation adds; a node without bindings is left alone.
TEST(GestureBindings, PansPinchesAndRotationsDriveTheBoundValues) {
  AnimationGraph g;
  set_value(g, 1, 10.0f);
  set_value(g, 2, -4.0f);
  set_value(g, 3, 2.0f);
  set_value(g, 4, 30.0f);
  apply_update(g, vu::SetGesture{9, {vu::GestureBinding{1, 1}, vu::GestureBinding{1, 2}}, {1, 3}, {1, 4}});
  pan_began(g, 9);
  pan_moved(g, 9, 5, 6);
  EXPECT_EQ(pan_values(g, 9)[0], 15.0f);
  EXPECT_EQ(pan_values(g, 9)[1], 2.0f);
  // A new pan starts from where the last one left the values.
  pan_began(g, 9);
  pan_moved(g, 9, 1, 0);
  EXPECT_EQ(value_of(g, 1), 16.0f);
  gesture_began(g, 9, kGesturePinch);
  gesture_moved(g, 9, kGesturePinch, 1.5f);
  EXPECT_EQ(value_of(g, 3), 3.0f);
  gesture_began(g, 9, kGestureRotation);
  gesture_moved(g, 9, kGestureRotation, -90);
  EXPECT_EQ(value_of(g, 4), -60.0f);
  // Bindings switched off: the node drives nothing any more.
  apply_update(g, vu::SetGesture{9, {}, {}, {}});
  pan_moved(g, 9, 100, 100);
  EXPECT_EQ(value_of(g, 1), 16.0f);
  EXPECT_EQ(pan_values(g, 9), (std::array<std::optional<float>, 2>{}));
}

// The start values: a new binding starts from 0, a rebinding keeps them, a
// scale rebase without a scale node starts from 1; a pan with only its y
// bound moves only y.
TEST(GestureBindings, StartValuesAndPartialBindings) {
  AnimationGraph g;
  set_value(g, 1, 10.0f);
  set_value(g, 2, 20.0f);
  apply_update(g, vu::SetGesture{9, {vu::GestureBinding{}, vu::GestureBinding{1, 2}}, {}, {}});
  const GestureBindings& b = g.gestures.at(9);
  EXPECT_EQ(b.pan_base, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(b.pinch_base, 0.0f);
  gesture_began(g, 9, kGesturePinch);
  EXPECT_EQ(g.gestures.at(9).pinch_base, 1.0f);
  pan_began(g, 9);
  pan_moved(g, 9, 5, 5);
  EXPECT_EQ(value_of(g, 1), 10.0f);
  EXPECT_EQ(value_of(g, 2), 25.0f);
  apply_update(g, vu::SetGesture{9, {vu::GestureBinding{1, 1}, vu::GestureBinding{1, 2}}, {}, {}});
  EXPECT_EQ(g.gestures.at(9).pan_base[1], 20.0f);
  EXPECT_EQ(g.gestures.at(9).pinch_base, 1.0f);
}

// A pan sets its value nodes: a drive running on one is stopped and
// answered as not finished.
TEST(GestureBindings, APanStopsTheDriveOfItsValue) {
  AnimationGraph g;
  set_value(g, 2, 0.0f);
  AnimationOp drive = op(AnimationOp::kDrive, 2, 0, 6);
  drive.operands = qel_core::animation::DriveConfig{qel_core::animation::SpringDrive{.to = 100}};
  apply_update(g, vu::AnimationGraphOp{std::make_shared<const AnimationOp>(drive)});
  step(g, 1.0, false);
  apply_update(g, vu::SetGesture{9, {vu::GestureBinding{1, 2}, vu::GestureBinding{}}, {}, {}});
  pan_began(g, 9);
  pan_moved(g, 9, 3, 0);
  EXPECT_TRUE(is_idle(g));
  ASSERT_EQ(g.core.completions.size(), 1u);
  EXPECT_EQ(g.core.completions[0], (AnimationCompletion{0, 0, 6, 0}));
  EXPECT_EQ(value_of(g, 2), 3.0f);
}

}  // namespace
}  // namespace qel_platform_windows::graph
