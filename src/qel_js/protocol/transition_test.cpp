/*
 * Checks decode_transition by evaluating small script literals and comparing the resulting specs.
 * One test covers named and bezier curves with their fallbacks; the other recomputes spring
 * settling times by formula.
 */
#include "qel_js/protocol/transition.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

class TransitionTest : public testing::HostFixture {
 protected:
  // An ASSERT inside the lambda leaves only the lambda, so a source that fails to evaluate records
  // a failure and still returns the default spec.
  TransitionSpec decode(const std::string& source, float default_duration = kDefaultTransitionDuration) {
    TransitionSpec spec;
    host::enter_js(host(), [&](JSContext* ctx) {
      // The parentheses make "{}" parse as an object literal rather than an empty block.
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      spec = decode_transition(ctx, value->get(), default_duration);
      EXPECT_FALSE(JS_HasException(ctx));
    });
    return spec;
  }
};

TEST_F(TransitionTest, NamedCurves) {
  EXPECT_EQ(decode("{}"), (TransitionSpec{{5, {}}, 300, 0, 0}));
  // A plain number has no properties to read, so everything falls back, including the passed
  // duration of 120.
  EXPECT_EQ(decode("5", 120), (TransitionSpec{{5, {}}, 120, 0, 0}));
  EXPECT_EQ(decode("{type: 'spring'}").curve, (TransitionCurve{7, {0.7f, 0, 0, 0}}));
  EXPECT_EQ(decode("{type: 'spring', springDamping: 5}").curve, (TransitionCurve{7, {1, 0, 0, 0}}));
  EXPECT_EQ(decode("{type: 'spring', springDamping: 0}").curve, (TransitionCurve{7, {0.01f, 0, 0, 0}}));
  EXPECT_EQ(decode("{type: 'Linear'}").curve.code, 5u);
  EXPECT_EQ(decode("{type: 'keyboard', duration: 250, delay: 10, property: 'scaleXY'}"),
            (TransitionSpec{{8, {}}, 250, 10, 1}));
  EXPECT_EQ(decode("{type: 'bezier', bezier: [2, 0.5, -1, 1]}").curve, (TransitionCurve{9, {1, 0.5f, 0, 1}}));
  EXPECT_EQ(decode("{type: 'bezier', bezier: [0, 0, 1]}").curve, (TransitionCurve{5, {}}));
  EXPECT_EQ(decode("{type: 'bezier', bezier: [0.2, 'x', 0, 1]}").curve, (TransitionCurve{9, {0.2f, 0, 0, 1}}));
}

TEST_F(TransitionTest, PhysicalSpringsSettle) {
  TransitionSpec over = decode("{type: 'spring', stiffness: 100, duration: 5}");
  EXPECT_EQ(over.curve, (TransitionCurve{0, {100, 26, 1, 0}}));
  // Stiffness 100 with the default damping 26 and mass 1 gives omega = sqrt(100 / 1) = 10 and zeta
  // = 26 / (2 * 10) = 1.3, which is overdamped.
  const float zeta = 1.3f, omega = 10, r = std::sqrt(zeta * zeta - 1);
  EXPECT_NEAR(over.duration, (std::log((zeta + r) / (2 * r)) + 6.907755f) / (omega * (zeta - r)) * 1000, 0.01);
  // Damping of 2 * sqrt(stiffness * mass) makes zeta exactly 1 in theory, the boundary between the
  // two other cases.
  TransitionSpec critical = decode("{type: 'spring', damping: 2 * Math.sqrt(170)}");
  EXPECT_NEAR(critical.duration, 9.233f / std::sqrt(170.0f) * 1000, 0.01);
  TransitionSpec under = decode("{type: 'spring', damping: 10}");
  EXPECT_NEAR(under.duration, 6.907755f / (std::sqrt(170.0f) * (10 / (2 * std::sqrt(170.0f)))) * 1000, 0.01);
  // A negative mass still counts as a physical spring: the curve keeps code 0 and the duration is
  // 0, with no fallback to the named spring.
  EXPECT_EQ(decode("{type: 'spring', mass: -1}").duration, 0);
  EXPECT_EQ(decode("{type: 'spring', mass: -1}").curve.code, 0u);
}

}  // namespace
}  // namespace qel_js::protocol
