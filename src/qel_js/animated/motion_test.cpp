/*
 * These tests create motions from script and check them through the animation operations they
 * queue and the descriptions of the composites they build. Draining the queue between steps
 * separates what creation queued from what a later method call queued. Expected node ids and
 * operation counts are exact, so an extra animated value or product made during creation shows up
 * as a failure.
 */
#include "qel_js/animated/motion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/animated/classes.h"
#include "qel_js/context/state.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/signals.h"

namespace qel_js::animated {
namespace {

namespace messages = qel_core::messages;
using messages::AnimationOp;

class MotionTest : public testing::ModuleFixture {
 protected:
  std::string run_motion(const std::string& body) {
    return run_module("import { createMotion } from 'qel';\n" + body);
  }
  // Taking the operations empties the queue, and records other than animation operations are
  // dropped.
  std::vector<AnimationOp> queued() {
    std::vector<AnimationOp> out;
    for (const messages::OpRecord& r : host().shared->pending_ops.take()) {
      if (const auto* a = r.get_if<messages::Animate>()) out.push_back(a->operation);
    }
    return out;
  }
  // The initial values of the value nodes queued, in order, as text.
  std::string initial_values() {
    std::string out;
    for (const AnimationOp& op : queued()) {
      // Keeps value nodes only, so the two scale products that creation also queues do not appear
      // in the text.
      if (op.sub_kind != AnimationOp::kValueNode) continue;
      if (!out.empty()) out += ",";
      out += fmt::format("{}", op.value);
    }
    return out;
  }
  // The placeholder text remains when the expression does not give a composite, which makes the
  // comparison fail with a readable message.
  std::string description(const std::string& expression) {
    std::string out = "<not a composite>";
    with(expression, [&](JSContext* ctx, JSValueConst value) {
      if (CompositeAnimationData* data = composite_data(ctx, value)) {
        handles::Value text(ctx, JS_JSONStringify(ctx, data->description, JS_UNDEFINED, JS_UNDEFINED));
        out = handles::CString(ctx, text.get()).str();
      }
    });
    return out;
  }
};

TEST_F(MotionTest, StartValuesComeFromTheEnterMotionThenInitialThenRest) {
  struct Case {
    const char* options;
    const char* values;
  };
  // The string `'0'` is ignored rather than converted, the reversed track starts at its last
  // keyframe 30, and the unknown enter name leaves the initial scale of 2 in place.
  for (const Case& c : {
           Case{"", "1,0,0,0,0,0,1,1,1"},
           Case{"{initial: {opacity: 0, translateX: 5}}", "0,5,0,0,0,0,1,1,1"},
           Case{"{initial: {opacity: '0'}}", "1,0,0,0,0,0,1,1,1"},
           Case{"{initial: {opacity: 0.25}, enter: {keyframes: {opacity: [0.5, 1]}}}", "0.5,0,0,0,0,0,1,1,1"},
           Case{"{enter: {keyframes: {translateY: [10, 20, 30]}, direction: 'reverse'}}", "1,0,30,0,0,0,1,1,1"},
           Case{"{initial: {scale: 2}, enter: 'noSuchMotion'}", "1,0,0,0,0,0,2,1,1"},
       }) {
    const std::string call = std::string("globalThis.m = createMotion(") + c.options + ");";
    run_motion(call);
    // Reading the values also empties the queue, so each case sees only its own motion.
    EXPECT_EQ(initial_values(), c.values) << c.options;
  }
}

TEST_F(MotionTest, TheMotionObjectBindsItsValues) {
  // The script's own `m.scale.mul(m.scaleX)` has to return the very object bound in the transform.
  // The count of 11 operations below confirms that this call did not queue a third product.
  ASSERT_EQ(run_motion(R"(
    const m = createMotion();
    globalThis.out = [Object.keys(m).join(' '), m.transform.length, m.style.opacity === m.opacity,
                      m.style.transform[0] === m.transform[0], m.transform[0].translateX === m.translateX,
                      m.transform[5].scaleX === m.scale.mul(m.scaleX), m.play.length, m.animation.length].join('|');)"),
            "ok: opacity translateX translateY rotate rotateX rotateY scale scaleX scaleY transform style play stop "
            "reset animation|7|true|true|true|true|2|2");
  const std::vector<AnimationOp> ops = queued();
  ASSERT_EQ(ops.size(), 11u) << "nine values and two products, nothing started";
  EXPECT_EQ(ops[9].sub_kind, AnimationOp::kArithmetic);
}

TEST_F(MotionTest, EnterStartsAtOnceAndStopAndResetReachEveryValue) {
  ASSERT_EQ(run_motion("globalThis.m = createMotion({enter: 'fadeInUp', initial: {translateX: 7}});"),
            "ok: undefined");
  const std::vector<AnimationOp> made = queued();
  ASSERT_FALSE(made.empty());
  // The start has to come after the operations that make the nodes it refers to.
  EXPECT_EQ(made.back().sub_kind, AnimationOp::kCompositeStart);
  run("m.stop(); m.reset();");
  const std::vector<AnimationOp> ops = queued();
  // Nine stops followed by nine resets. `translateX` was created with 7 and is still reset to 0.
  ASSERT_EQ(ops.size(), 18u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(ops[i].sub_kind, AnimationOp::kStopNode);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(ops[9 + i].sub_kind, AnimationOp::kSetValue);
    EXPECT_EQ(ops[9 + i].value, kMotionRest[i]) << "the rest value, not the initial one";
  }
  // A replaced property is skipped.
  run("m.rotate = 3; m.stop();");
  // With `rotate` now a plain number, only eight of the nine properties are stopped.
  EXPECT_EQ(queued().size(), 8u);
}

TEST_F(MotionTest, TheDescriptionNamesTheNodesThePresetAndReduceMotion) {
  // Replacing `rotate` leaves a 0 at index 3 of the node list in each description below, while the
  // other ids keep their places.
  run_motion("globalThis.m = createMotion(); m.rotate = 'gone';");
  // An unknown name stays a string even with options, and the duration does not reach the
  // description.
  EXPECT_EQ(description("m.animation('noSuchMotion', {duration: 5})"),
            R"({"type":"motion","nodes":[2,4,6,0,10,12,14,16,18],"motion":"noSuchMotion","reduced":false})");
  EXPECT_EQ(description("m.animation('fadeIn')"),
            R"({"type":"motion","nodes":[2,4,6,0,10,12,14,16,18],"motion":"fadeIn","reduced":false})");
  EXPECT_EQ(eval_string("String(typeof m.animation('fadeIn', {duration: 5}))"), "object");
  // A preset's name with options: the preset's record, the options over it;
  // a name only the object's prototype has is no preset.
  struct Case {
    const char* call;
    const char* motion;
  };
  for (const Case& c : {
           Case{"m.animation('fadeIn', {duration: 5})", "FADEIN"},
           Case{"m.animation('toString', {duration: 5})", R"("toString")"},
           Case{"m.animation('constructor', {})", R"("constructor")"},
       }) {
    const std::string text = description(c.call);
    // The preset's record is checked by fragments: one member from the preset, the overriding
    // duration and the start of its keyframes.
    if (std::string_view(c.motion) == "FADEIN") {
      EXPECT_NE(text.find(R"("kind":"enter")"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("duration":5)"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("keyframes":{"opacity":[)"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(std::string(R"("motion":)") + c.motion), std::string::npos) << c.call << ": " << text;
    }
  }
  EXPECT_EQ(eval_string("(() => { const c = m.animation('fadeIn', {duration: 5}); return 'x'; })()"), "x");
  // With reduce motion on, a motion is reduced unless either side ignores it.
  host::enter_js(host(), [&](JSContext* ctx) {
    signals::write_signal(ctx, context_state(), context_state().environment_slots[environment::kReduceMotionSlot],
                          JS_TRUE);
  });
  // The empty options object still causes a copy, which here equals the animation passed in. The
  // setting is on and neither side ignores it, so `reduced` is true.
  EXPECT_EQ(description("m.animation({keyframes: {opacity: [0, 1]}}, {})"),
            R"({"type":"motion","nodes":[2,4,6,0,10,12,14,16,18],"motion":{"keyframes":{"opacity":[0,1]}},)"
            R"("reduced":true})");
  // The flag has two effects: it turns `reduced` off and, like the other options, it is copied
  // into the motion.
  EXPECT_EQ(description("m.animation({keyframes: {}}, {ignoreReduceMotion: true})"),
            R"({"type":"motion","nodes":[2,4,6,0,10,12,14,16,18],"motion":{"keyframes":{},"ignoreReduceMotion":true},)"
            R"("reduced":false})");
}

// The output `ok` shows that `play` returned normally although reading its options threw.
TEST_F(MotionTest, PlayRejectsInsteadOfThrowing) {
  ASSERT_EQ(run_motion(R"(
    const m = createMotion();
    globalThis.seen = [];
    const options = { get ignoreReduceMotion() { throw new RangeError('from getter'); } };
    m.play('fadeIn', options).then(() => seen.push('resolved'), (e) => seen.push(e.name + ' ' + e.message));
    globalThis.out = 'ok';)"),
            "ok: ok");
  // Read in a separate evaluation, because promise callbacks run as jobs after the script that
  // registered them.
  EXPECT_EQ(eval_string("seen.join()"), "RangeError from getter");
}

}  // namespace
}  // namespace qel_js::animated
