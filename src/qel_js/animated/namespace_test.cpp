/*
 * Checks the `Animated` namespace mostly from script: expressions build composites from two shared
 * animated values, and the tests read the native description and parents back, or evaluate results
 * as strings. `stagger_distance` and `sample_step` are called directly. The sampler tests compare
 * curves with a closed formula and with each other. No composite is started, so what is tested is
 * what gets built.
 */
#include "qel_js/animated/namespace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel_js/animated/classes.h"
#include "qel_js/test_support.h"

namespace qel_js::animated {
namespace {

// `v` is made before `w`, and node ids start at 2 and go up by 2, so the expected descriptions
// name `v` as node 2 and `w` as node 4.
class AnimatedNamespace : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    ASSERT_EQ(run_module("import { Animated, AnimatedValue } from 'qel';\n"
                         "globalThis.Animated = Animated; globalThis.v = new AnimatedValue(0);"
                         "globalThis.w = new AnimatedValue(1);"),
              "ok: undefined");
  }
  // The description of the composite that `expression` makes, as JSON.
  std::string description(const std::string& expression) {
    // Stays in place when the expression gives something other than a composite, so the failed
    // comparison shows it.
    std::string out = "<not a composite>";
    with(expression, [&](JSContext* ctx, JSValueConst value) {
      CompositeAnimationData* data = composite_data(ctx, value);
      if (data == nullptr) return;
      handles::Value text(ctx, JS_JSONStringify(ctx, data->description, JS_UNDEFINED, JS_UNDEFINED));
      handles::CString s(ctx, text.get());
      out = s.str();
    });
    return out;
  }
  size_t parent_count(const std::string& expression) {
    size_t count = 0;
    with(expression, [&](JSContext* ctx, JSValueConst value) {
      if (CompositeAnimationData* data = composite_data(ctx, value)) count = data->parents.size();
    });
    return count;
  }
};

TEST_F(AnimatedNamespace, DescriptionsOfTheComposites) {
  struct Case {
    const char* call;
    const char* description;
  };
  // The comparison is on JSON text, so key order counts: the options' own keys come first, then
  // `type`, the target and the node. List entries that aren't composites (3 and 'x') are dropped,
  // and a loop without options gets -1 iterations with reset on.
  for (const Case& c : {
           Case{"Animated.timing(v, {toValue: 5, duration: 10})",
                R"({"duration":10,"type":"timing","to":5,"node":2})"},
           Case{"Animated.spring(v)", R"({"type":"spring","node":2})"},
           Case{"Animated.decay(w, {velocity: 3})", R"({"velocity":3,"type":"decay","node":4})"},
           Case{"Animated.parallel([])", R"({"type":"parallel","children":[],"stopTogether":true})"},
           Case{"Animated.parallel([], {stopTogether: false})",
                R"({"type":"parallel","children":[],"stopTogether":false})"},
           Case{"Animated.parallel([], {})", R"({"type":"parallel","children":[],"stopTogether":true})"},
           Case{"Animated.sequence([Animated.delay(1), 3, Animated.delay(2), 'x'])",
                R"({"type":"sequence","children":[{"type":"delay","ms":1},{"type":"delay","ms":2}]})"},
           Case{"Animated.sequence(7)", R"({"type":"sequence","children":[]})"},
           Case{"Animated.delay()", R"({"type":"delay"})"},
           Case{"Animated.loop(Animated.delay(5))",
                R"({"type":"loop","child":{"type":"delay","ms":5},"iterations":-1,"reset":true})"},
           Case{"Animated.loop(Animated.delay(5), {iterations: 3, resetBeforeIteration: false})",
                R"({"type":"loop","child":{"type":"delay","ms":5},"iterations":3,"reset":false})"},
           Case{"Animated.keyframes(v, {duration: 100})", R"({"duration":100,"type":"keyframes","node":2})"},
       }) {
    EXPECT_EQ(description(c.call), c.description) << c.call;
  }
}

TEST_F(AnimatedNamespace, GroupsMergeTheirChildrensParentsOnce) {
  // Three animations over two nodes: `v` is used twice but counts once, giving 2.
  EXPECT_EQ(parent_count("Animated.sequence([Animated.timing(v, {}), Animated.spring(v, {}), Animated.decay(w, {})])"),
            2u);
  EXPECT_EQ(parent_count("Animated.loop(Animated.parallel([Animated.timing(v, {}), Animated.delay(1)]))"), 1u);
  EXPECT_EQ(parent_count("Animated.delay(1)"), 0u);
}

// The delays of a stagger's children, in steps of the time given.
TEST_F(AnimatedNamespace, StaggerDelaysFollowTheStart) {
  struct Case {
    const char* from;
    int count;
    const char* delays;
  };
  // An index is cut to a whole number and kept within the list: with 3 elements, 10 acts as 2, -3
  // as 0 and 1.9 as 1. An unknown word such as 'middle' starts at the first, like undefined.
  for (const Case& c : {
           Case{"'center'", 5, "20,10,0,10,20"},
           Case{"'center'", 4, "10,0,0,10"},
           Case{"'last'", 3, "20,10,0"},
           Case{"undefined", 3, "0,10,20"},
           Case{"'middle'", 2, "0,10"},
           Case{"10", 3, "20,10,0"},
           Case{"-3", 3, "0,10,20"},
           Case{"1.9", 3, "10,0,10"},
       }) {
    const std::string call = std::string("Animated.stagger(10, Array.from({length: ") + std::to_string(c.count) +
                             "}, () => Animated.delay(1)), {from: " + c.from + "})";
    run(std::string("globalThis.s = ") + call + ";");
    with("s", [&](JSContext* ctx, JSValueConst value) {
      CompositeAnimationData* data = composite_data(ctx, value);
      ASSERT_NE(data, nullptr);
      handles::Value global(ctx, JS_GetGlobalObject(ctx));
      JS_SetPropertyStr(ctx, global.get(), "sd", JS_DupValue(ctx, data->description));
    });
    EXPECT_EQ(eval_string("sd.type + ' ' + sd.stopTogether"), "parallel true") << c.from;
    // `children[0]` of each entry is the delay that the stagger put in front; the given `delay(1)`
    // would read 1.
    EXPECT_EQ(eval_string("sd.children.map((q) => q.children[0].ms).join()"), c.delays) << c.from << " " << c.count;
  }
  EXPECT_EQ(description("Animated.stagger(10, null)"), R"({"type":"parallel","children":[],"stopTogether":true})");
}

TEST(StaggerDistance, CenterRoundsDownInSinglePrecision) {
  std::vector<uint32_t> five, four;
  for (uint32_t i = 0; i < 5; ++i) five.push_back(stagger_distance(i, 5, StaggerFrom::Center, 0));
  // The middle of 4 elements is 1.5, so the distances 1.5, 0.5, 0.5, 1.5 are cut to 1, 0, 0, 1.
  for (uint32_t i = 0; i < 4; ++i) four.push_back(stagger_distance(i, 4, StaggerFrom::Center, 0));
  EXPECT_EQ(five, (std::vector<uint32_t>{2, 1, 0, 1, 2}));
  EXPECT_EQ(four, (std::vector<uint32_t>{1, 0, 0, 1}));
}

TEST(SampleStep, FrameRates) {
  struct Case {
    double rate;
    double step;
  };
  // Rates 0 and -5 are raised to 1, while 5000 and infinity are lowered to 1000, so a clamped rate
  // never gives a step below 0.001; only NaN gets to the 0.0001 floor.
  for (const Case& c : {Case{60, 1.0 / 60}, Case{0, 1}, Case{-5, 1}, Case{5000, 0.001}, Case{1000, 0.001},
                        Case{NAN, 0.0001}, Case{INFINITY, 0.001}}) {
    EXPECT_DOUBLE_EQ(sample_step(c.rate), c.step) << c.rate;
  }
}

// The spring sampler against the damped oscillator's closed form:
// x(t) = to + e^(-zeta w t) (A cos(wd t) + B sin(wd t)).
TEST_F(AnimatedNamespace, SampleSpringFollowsTheDampedOscillator) {
  const double k = 100, c = 10, m = 1, from = 0, to = 1;
  run("globalThis.samples = Animated.sampleSpring({toValue: 1, stiffness: 100, damping: 10, mass: 1}, 60);");
  const int count = std::stoi(eval_string("String(samples.length)"));
  // More than 30 samples gives the loop at least five points to compare; fewer than 3600 shows
  // that the spring came to rest before the cap.
  ASSERT_GT(count, 30);
  ASSERT_LT(count, 3600);
  const double w0 = std::sqrt(k / m), zeta = c / (2 * std::sqrt(k * m)), wd = w0 * std::sqrt(1 - zeta * zeta);
  // With these constants w0 is 10 and zeta 0.5, an underdamped spring, which the formula needs for
  // a real wd. A start at rest fixes `b`: a is -1, so b is about -0.577.
  const double a = from - to, b = zeta * w0 * a / wd;
  for (int i = 0; i < count; i += 7) {
    const double t = i / 60.0;
    const double expected = to + std::exp(-zeta * w0 * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
    const double got = std::stod(eval_string("String(samples[" + std::to_string(i) + "])"));
    EXPECT_NEAR(got, expected, 1e-3) << "sample " << i;
  }
  EXPECT_NEAR(std::stod(eval_string("String(samples[samples.length - 1])")), 1.0, 1e-2);
}

TEST_F(AnimatedNamespace, SamplerStepsAndLimits) {
  // A 1 s step: a slow spring's first samples are a second apart.
  run("globalThis.slow = Animated.sampleSpring({toValue: 1, stiffness: 1, damping: 0.5, mass: 1}, 0);"
      "globalThis.fast = Animated.sampleSpring({toValue: 1, stiffness: 1, damping: 0.5, mass: 1}, 5000);");
  const double slow1 = std::stod(eval_string("String(slow[1])"));
  // Rate 5000 is clamped to 1000, so sample 1000 lies 1000 * 0.001 = 1 s in, the same moment as
  // `slow[1]`.
  const double fast1000 = std::stod(eval_string("String(fast[1000])"));
  EXPECT_NEAR(slow1, fast1000, 1e-4) << "1 s at rate 0 is sample 1000 at rate 5,000";
  // Undamped: never done.
  EXPECT_EQ(eval_string("String(Animated.sampleSpring({toValue: 1, stiffness: 50, damping: 0}).length)"), "3600");
  // 3600 steps of 0.001 s cover only 3.6 s, too short for this weakly damped spring to settle, so
  // the cap ends it.
  EXPECT_EQ(eval_string("String(fast.length)"), "3600");
  // A decay from 10 glides away and stops.
  EXPECT_EQ(eval_string("const d = Animated.sampleDecay({from: 10, velocity: 100, deceleration: 0.99});"
                        "String(d[0] === 10 && d[d.length - 1] > 10 && d.length < 3600)"),
            "true");
  EXPECT_EQ(eval_string("try { Animated.sampleSpring({stiffness: 'x'}); 'no error' } catch (e) { e.name }"),
            "TypeError");
}

TEST_F(AnimatedNamespace, NamespaceShapeInOrder) {
  EXPECT_EQ(eval_string("Object.keys(Animated).map((k) => k + Animated[k].length).join()"),
            "timing2,spring2,decay2,sequence1,parallel2,stagger3,delay1,loop2,keyframes2,add2,subtract2,"
            "multiply2,divide2,modulo2,diffClamp3,sampleSpring2,sampleDecay2");
  // Strict equality holds because derived nodes are cached by their operation: the function and
  // the method answer the same object.
  EXPECT_EQ(eval_string("String(Animated.diffClamp(v, 0, w) === v.diffClamp(0, w))"), "true");
  EXPECT_EQ(eval_string("String(Animated.modulo(v, 3) === v.mod(3))"), "true");
}

}  // namespace
}  // namespace qel_js::animated
