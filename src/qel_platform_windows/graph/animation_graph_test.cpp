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

AnimationOp timing(std::uint32_t id, float target, float ms, std::uint32_t request,
                   easing::Easing curve = easing::Easing::linear(), std::optional<float> frame_rate = {}) {
  AnimationOp o = op(AnimationOp::kDrive, id, 0, request);
  o.operands = qel_core::animation::DriveConfig{qel_core::animation::TimingDrive{
      .to = target, .duration_ms = ms, .easing = curve, .frame_rate = frame_rate}};
  return o;
}

AnimationOp spring(std::uint32_t id, float target, std::uint32_t request) {
  AnimationOp o = op(AnimationOp::kDrive, id, 0, request);
  o.operands = qel_core::animation::DriveConfig{qel_core::animation::SpringDrive{.to = target}};
  return o;
}

struct Answer {
  std::uint32_t has_value = 0;
  float value = 0;
  std::uint32_t request = 0;
  std::uint8_t finished = 0;
  friend bool operator==(const Answer&, const Answer&) = default;
};

std::vector<Answer> answers(AnimationGraph& g) {
  std::vector<Answer> out;
  for (const AnimationCompletion& c : std::exchange(g.completions, {})) {
    out.push_back({c.has_value, c.value, c.callback_id, c.finished});
  }
  return out;
}

struct OpCase {
  std::string name;
  std::vector<AnimationOp> ops;
  std::optional<float> value;  // of value 7 afterwards
  std::vector<Answer> answers;
};

TEST(AnimationGraphOps, EachOperationChangesTheValueAndAnswersAsItShould) {
  const std::vector<OpCase> cases = {
      {"a value node", {op(AnimationOp::kValueNode, 7, 3)}, 3, {}},
      {"a set value", {op(AnimationOp::kValueNode, 7, 3), op(AnimationOp::kSetValue, 7, -2)}, -2, {}},
      {"a set value of a missing value makes none", {op(AnimationOp::kSetValue, 7, 4)}, std::nullopt, {}},
      {"the offset adds to the value",
       {op(AnimationOp::kValueNode, 7, 5), op(AnimationOp::kSetOffset, 7, 2)}, 7, {}},
      {"flattening keeps the sum",
       {op(AnimationOp::kValueNode, 7, 5), op(AnimationOp::kSetOffset, 7, 2), op(AnimationOp::kFlattenOffset, 7),
        op(AnimationOp::kReadBack, 7, 0, 41), op(AnimationOp::kSetOffset, 7, 0)},
       7, {{1, 7, 41, 1}}},
      {"extracting keeps the sum and leaves the value 0",
       {op(AnimationOp::kValueNode, 7, 5), op(AnimationOp::kSetOffset, 7, 2), op(AnimationOp::kExtractOffset, 7),
        op(AnimationOp::kReadBack, 7, 0, 42), op(AnimationOp::kSetOffset, 7, 0)},
       0, {{1, 7, 42, 1}}},
      {"a read-back of a missing value answers 0", {op(AnimationOp::kReadBack, 9, 0, 43)}, std::nullopt,
       {{1, 0, 43, 1}}},
      {"a drive of a missing value starts nothing and answers nothing", {timing(7, 10, 100, 44)}, std::nullopt, {}},
      {"a set value stops the running drive",
       {op(AnimationOp::kValueNode, 7, 0), timing(7, 10, 100, 45), op(AnimationOp::kSetValue, 7, 1)}, 1,
       {{0, 0, 45, 0}}},
      {"a stop ends the drive where the value is",
       {op(AnimationOp::kValueNode, 7, 2), timing(7, 10, 100, 46), op(AnimationOp::kStopNode, 7)}, 2,
       {{0, 0, 46, 0}}},
      {"a second drive replaces the first",
       {op(AnimationOp::kValueNode, 7, 0), timing(7, 10, 100, 47), timing(7, 20, 100, 48)}, 0, {{0, 0, 47, 0}}},
      {"a release forgets the value and stops its drive",
       {op(AnimationOp::kValueNode, 7, 0), timing(7, 10, 100, 49), op(AnimationOp::kReleaseValue, 7)},
       std::nullopt, {{0, 0, 49, 0}}},
      {"a drive this graph does not run stops the running one and answers not finished",
       {op(AnimationOp::kValueNode, 7, 2), timing(7, 10, 100, 50),
        spring(7, 10, 51)},
       2, {{0, 0, 50, 0}, {0, 0, 51, 0}}},
      {"a value made again after its release starts afresh",
       {op(AnimationOp::kValueNode, 7, 5), op(AnimationOp::kSetOffset, 7, 2), op(AnimationOp::kReleaseValue, 7),
        op(AnimationOp::kValueNode, 7, 1)},
       1, {}},
  };
  for (const OpCase& c : cases) {
    AnimationGraph g;
    for (const AnimationOp& o : c.ops) apply_op(g, o, 0);
    EXPECT_EQ(value_of(g, 7), c.value) << c.name;
    EXPECT_EQ(answers(g), c.answers) << c.name;
  }
}

TEST(AnimationGraphOps, ReleasedSlotsAreReusedAndAValueWithoutChangeStaysClean) {
  AnimationGraph g;
  apply_op(g, op(AnimationOp::kValueNode, 1, 0), 0);
  apply_op(g, op(AnimationOp::kValueNode, 2, 0), 0);
  apply_op(g, op(AnimationOp::kReleaseValue, 1), 0);
  apply_op(g, op(AnimationOp::kValueNode, 3, 9), 0);
  EXPECT_EQ(g.values.size(), 2u);
  EXPECT_EQ(value_of(g, 3), 9.0f);
  EXPECT_EQ(value_of(g, 1), std::nullopt);
  (void)resolve(g, 3);
  apply_op(g, op(AnimationOp::kSetValue, 3, 9), 0);
  apply_op(g, op(AnimationOp::kSetOffset, 3, 0), 0);
  EXPECT_EQ(g.values[g.value_slots.at(3)].dirty, 0) << "the same bits mark nothing";
}

struct DriveCase {
  std::string name;
  easing::Easing curve;
  double at;
  float expected;
};

TEST(AnimationGraphDrives, ATimingDriveFollowsItsEasingAndAnswersOnceAtTheEnd) {
  const std::vector<DriveCase> cases = {
      {"linear, half way", easing::Easing::linear(), 1.5, 50},
      {"linear, a quarter", easing::Easing::linear(), 1.25, 25},
      {"ease-in lags half way", easing::Easing::preset(easing::Kind::EaseIn), 1.5,
       100 * easing::evaluate(easing::Easing::preset(easing::Kind::EaseIn), 0.5f)},
      {"at the end exactly the target", easing::Easing::preset(easing::Kind::EaseOut), 2.0, 100},
      {"past the end the target", easing::Easing::linear(), 7.0, 100},
  };
  for (const DriveCase& c : cases) {
    AnimationGraph g;
    apply_op(g, op(AnimationOp::kValueNode, 7, 0), 0);
    apply_op(g, timing(7, 100, 1000, 5, c.curve), 1.0);
    EXPECT_FALSE(is_idle(g)) << c.name;
    step(g, c.at);
    EXPECT_NEAR(*value_of(g, 7), c.expected, 1e-3) << c.name;
    const bool ended = c.at >= 2.0;
    EXPECT_EQ(is_idle(g), ended) << c.name;
    const std::vector<Answer> want = ended ? std::vector<Answer>{{1, 100, 5, 1}} : std::vector<Answer>{};
    EXPECT_EQ(answers(g), want) << c.name;
  }
  // A drive with a frame rate of its own is driven alike; springs and
  // decays are not this graph's and start nothing.
  AnimationGraph g;
  apply_op(g, op(AnimationOp::kValueNode, 7, 0), 0);
  apply_op(g, timing(7, 10, 1000, 6, easing::Easing::linear(), 1000.0f), 0);
  step(g, 0.5);
  EXPECT_NEAR(*value_of(g, 7), 5, 1e-4);
  AnimationGraph springs;
  apply_op(springs, op(AnimationOp::kValueNode, 7, 0), 0);
  apply_op(springs, spring(7, 10, 6), 0);
  EXPECT_TRUE(is_idle(springs));
}

TEST(AnimationGraphDrives, TheDriveStartsFromTheValueAsItIsAndTheOffsetRidesOnTop) {
  AnimationGraph g;
  apply_op(g, op(AnimationOp::kValueNode, 7, 10), 0);
  apply_op(g, op(AnimationOp::kSetOffset, 7, 100), 0);
  apply_op(g, timing(7, 20, 1000, 1), 0);
  step(g, 0.5);
  EXPECT_NEAR(*value_of(g, 7), 115, 1e-4);
  EXPECT_NEAR(number_of(resolve(g, 7)), 115, 1e-4);
}

// Views bound to values, as the engine's bindings updates and the ops
// reach the graph.
class ViewBindings : public ::testing::Test {
 protected:
  void apply(vu::ViewUpdate u) { apply_update(g, u, 0); }
  void bind(NodeId view, std::vector<vu::AnimationBinding> list) {
    apply(vu::SetAnimationBindings{view, std::move(list)});
  }
  std::vector<NodeId> dirty() {
    std::vector<NodeId> out(g.dirty_views.begin(), g.dirty_views.end());
    std::sort(out.begin(), out.end());
    g.dirty_views.clear();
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
  EXPECT_TRUE(g.dirty_views.empty());
  EXPECT_FALSE(g.bound_views.contains(7));
  // Bound again, then the view goes: no entry names it.
  bind(3, {{kBindOpacity, 0, 0, 7}, {kBindBackground, 0, 0, 9}});
  EXPECT_TRUE(g.unbound_views.empty());
  apply(vu::ReleaseView{3});
  EXPECT_TRUE(g.view_bindings.empty());
  EXPECT_TRUE(g.bound_views.empty());
  EXPECT_TRUE(g.dirty_views.empty());
  // A view made again takes its values anew only while it has bindings.
  apply(vu::CreateView{3, vu::ViewKind::Plain});
  EXPECT_TRUE(g.dirty_views.empty());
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
  EXPECT_EQ(dirty(), std::vector<NodeId>{3});
  EXPECT_EQ(number_of(resolve(g, 7)), 0.0f);
}

// A node's gesture bindings from its SetGesture: the pan drives its bound
// values from where they stood when the pan began, the pinch multiplies
// and the rotation adds; a node without bindings is left alone.
TEST(GestureBindings, PansPinchesAndRotationsDriveTheBoundValues) {
  AnimationGraph g;
  set_value(g, 1, pack_number(10));
  set_value(g, 2, pack_number(-4));
  set_value(g, 3, pack_number(2));
  set_value(g, 4, pack_number(30));
  apply_update(g, vu::SetGesture{9, {vu::GestureBinding{1, 1}, vu::GestureBinding{1, 2}}, {1, 3}, {1, 4}}, 0);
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
  apply_update(g, vu::SetGesture{9, {}, {}, {}}, 0);
  pan_moved(g, 9, 100, 100);
  EXPECT_EQ(value_of(g, 1), 16.0f);
  EXPECT_EQ(pan_values(g, 9), (std::array<std::optional<float>, 2>{}));
}

}  // namespace
}  // namespace qel_platform_windows::graph
