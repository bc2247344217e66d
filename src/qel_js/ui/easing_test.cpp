/*
 * Checks the Easing object from the script's side and the reading of descriptions from the native
 * side. Script tests send results through JSON or join into globalThis.out and compare the text
 * after "ok: ", which also shows that no exception escaped. Reading tests evaluate an expression
 * and compare the resulting core record directly. Most tests are tables, and a failing row prints
 * its call or input.
 */
#include "qel_js/ui/easing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_js/test_support.h"

namespace qel_js::inline ui::easing {
namespace {

namespace animation = qel_core::animation;

// `Easing` as `qel/animated` exports it (reached through `qel`).
class EasingTest : public testing::ModuleFixture {
 protected:
  std::string run_easing(const std::string& body) {
    return run_module("import { Easing } from 'qel';\n" + body);
  }
  // The value is only at hand inside the callback, so the record is carried out through the
  // captured variable.
  std::optional<animation::Easing> read(const std::string& expression) {
    std::optional<animation::Easing> out;
    with(expression, [&](JSContext* ctx, JSValueConst value) { out = read_easing(ctx, value); });
    return out;
  }
};

// The rows cover each way to 0: a fraction below 1, a negative count, NaN and both infinities.
// 10000 is cut to the limit and 3600 sits exactly on it.
TEST(EasingSampleCount, ClampsAndTruncates) {
  struct Case {
    double n;
    uint32_t count;
  };
  for (const Case& c : {Case{5, 5}, Case{2.9, 2}, Case{0.5, 0}, Case{-2, 0}, Case{NAN, 0}, Case{INFINITY, 0},
                        Case{-INFINITY, 0}, Case{10000, 3600}, Case{3600, 3600}}) {
    EXPECT_EQ(sample_count(c.n), c.count) << c.n;
  }
}

// A bad count gives an empty array and a bad easing gives the linear samples; neither raises an
// error.
TEST_F(EasingTest, SampleEvaluatesAtEvenlySpacedPoints) {
  struct Case {
    const char* call;
    const char* answer;
  };
  // steps(2, 'start') jumps at the beginning of each step, so t = 0 already gives 0.5, while t =
  // 0.5 and t = 1 both give 1. In the last row both arguments throw when converted, and the answer
  // is still an empty array.
  for (const Case& c : {
           Case{"Easing.sample('linear', 5)", "[0,0.25,0.5,0.75,1]"},
           Case{"Easing.sample('easeIn', 1)", "[0]"},
           Case{"Easing.sample('linear', 10000).length", "3600"},
           Case{"Easing.sample('linear', -2)", "[]"},
           Case{"Easing.sample('linear', NaN)", "[]"},
           Case{"Easing.sample('linear', '3')", "[0,0.5,1]"},
           Case{"Easing.sample('linear')", "[]"},
           // Not a description: sampled as linear, no error.
           Case{"Easing.sample('wobbly', 3)", "[0,0.5,1]"},
           Case{"Easing.sample({ steps: 'x' }, 3)", "[0,0.5,1]"},
           Case{"Easing.sample(Easing.steps(2, 'start'), 3)", "[0.5,1,1]"},
           Case{"Easing.sample(Easing.bezier(0, 0, 1, 1), 3)[1]", "0.5"},
           Case{"Easing.sample({ [Symbol.toPrimitive]() { throw 1; } }, { valueOf() { throw 2; } })", "[]"},
       }) {
    EXPECT_EQ(run_easing(std::string("globalThis.out = JSON.stringify(") + c.call + ");"),
              std::string("ok: ") + c.answer)
        << c.call;
  }
}

// Missing arguments are compared with undefined explicitly, since join would print them as
// nothing. The final three numbers are the declared argument counts.
TEST_F(EasingTest, BuildersPlaceTheirArgumentsUnchecked) {
  EXPECT_EQ(run_easing("const b = Easing.bezier(1, 2);"
                       "globalThis.out = [b.length, b[0], b[1], b[2] === undefined, b[3] === undefined,"
                       "  Easing.bezier.length, Easing.steps.length, Easing.sample.length].join(',');"),
            "ok: 4,1,2,true,true,4,2,2");
  // JSON leaves out undefined, so steps() prints as {} although its steps key exists; the "in"
  // test shows that an omitted position is really absent.
  EXPECT_EQ(run_easing("globalThis.out = [JSON.stringify(Easing.steps(3, null)), 'position' in Easing.steps(3),"
                       "  JSON.stringify(Easing.steps(3, 'start')), JSON.stringify(Easing.steps())].join(' ');"),
            "ok: {\"steps\":3,\"position\":null} false {\"steps\":3,\"position\":\"start\"} {}");
  // The default parameter is a float widened to a double, which is why back() prints
  // 1.7015800476074219 and not 1.70158.
  EXPECT_EQ(run_easing("globalThis.out = [Easing.linear, Easing.ease, JSON.stringify(Easing.quad),"
                       "  JSON.stringify(Easing.poly(4)), JSON.stringify(Easing.back())].join(' ');"),
            "ok: linear ease {\"curve\":\"quad\",\"mode\":\"in\"} {\"curve\":\"poly\",\"param\":4,\"mode\":\"in\"} "
            "{\"curve\":\"back\",\"param\":1.7015800476074219,\"mode\":\"in\"}");
}

// Each kind of description takes its own path: objects are copied with a new mode, arrays and two
// of the names are changed by "out" alone, and other values pass through. In the getter check,
// e.mode is undefined and joins as an empty field, and reads stays 0.
TEST_F(EasingTest, ModeFunctionsCopyMirrorOrPassTheirDescription) {
  struct Case {
    const char* call;
    const char* answer;
  };
  // The first row holds '0.4' as a string to show that elements are converted: 1 - 0.3, 1 - 0.4, 1
  // - 0.1 and 1 - 0.2 give the answer.
  for (const Case& c : {
           Case{"Easing.out([0.1, 0.2, 0.3, '0.4'])", "[0.7,0.6,0.9,0.8]"},
           Case{"Easing.in([0.1, 0.2, 0.3, 0.4])", "[0.1,0.2,0.3,0.4]"},
           Case{"Easing.out('easeIn') + Easing.out('easeOut') + Easing.out('linear')", "\"easeOuteaseInlinear\""},
           Case{"Easing.inOut(Easing.poly(3))", "{\"curve\":\"poly\",\"param\":3,\"mode\":\"inOut\"}"},
           Case{"Easing.inOut('easeIn')", "\"easeIn\""},
           Case{"Easing.out(5)", "5"},
           Case{"Easing.out()", "undefined"},
       }) {
    // String is needed around the call because JSON.stringify answers undefined, not text, for
    // Easing.out().
    EXPECT_EQ(run_easing(std::string("globalThis.out = String(JSON.stringify(") + c.call + "));"),
              std::string("ok: ") + c.answer)
        << c.call;
  }
  // The copy is a new object; getters are copied, not called.
  EXPECT_EQ(run_easing("let reads = 0; const e = { curve: 'quad', get param() { reads++; return 2; } };"
                       "const c = Easing.out(e);"
                       "globalThis.out = [c !== e, e.mode, reads, typeof Object.getOwnPropertyDescriptor(c, 'param').get,"
                       "  c.mode, Easing.in.length, Easing.out.name].join(',');"),
            "ok: true,,0,function,out,1,out");
}

// What the reader does not recognise gives no easing, while a bad part of a known form falls back
// to a default or a limit.
TEST_F(EasingTest, DescriptionsReadIntoTheCoresEasing) {
  struct Case {
    const char* description;
    std::optional<animation::Easing> easing;
  };
  // Step counts are truncated and kept within 1 to 10000: 0 and NaN give 1, 3.7 gives 3 and 1e9
  // gives 10000. An unknown position means the jump at the end. In a Bezier array 'x' and the
  // missing fourth number both read as 0. Names are case-sensitive, so 'EaseIn' is refused.
  // Objects stand in parentheses so that a leading brace is not taken for a block.
  const Case cases[] = {
      {"'easeInOut'", animation::Easing::preset(animation::Kind::EaseInOut)},
      {"'ease'", animation::Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f)},
      {"'EaseIn'", std::nullopt},
      {"[0.1, 'x', 0.3]", animation::Easing::cubic_bezier(0.1f, 0, 0.3f, 0)},
      {"({ steps: 0 })", animation::Easing::steps(1, animation::StepPosition::JumpEnd)},
      {"({ steps: NaN, position: 'jump-both' })", animation::Easing::steps(1, animation::StepPosition::JumpBoth)},
      {"({ steps: 3.7, position: 'start' })", animation::Easing::steps(3, animation::StepPosition::JumpStart)},
      {"({ steps: 1e9, position: 7 })", animation::Easing::steps(10000, animation::StepPosition::JumpEnd)},
      {"({ curve: 'elastic', mode: 'inOut' })",
       animation::Easing::named(animation::Curve::Elastic, 1.0f, animation::CurveMode::InOut)},
      {"({ curve: 'poly', param: 3, mode: 'out' })",
       animation::Easing::named(animation::Curve::Power, 3.0f, animation::CurveMode::Out)},
      {"({ curve: 'spiral' })", std::nullopt},
      {"({ get steps() { throw 1; } })", std::nullopt},
      {"5", std::nullopt},
      {"undefined", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both sides are optionals, so a refused description matches when both are empty.
    EXPECT_EQ(read(c.description), c.easing) << c.description;
  }
}

}  // namespace
}  // namespace qel_js::ui::easing
