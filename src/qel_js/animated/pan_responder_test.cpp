/*
 * Runs small script modules against `PanResponder` and compares one joined string per test. Events
 * are plain objects handed straight to the `panHandlers` functions, so timestamps and positions
 * are exact.
 */
#include "qel_js/animated/pan_responder.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_js/test_support.h"

namespace qel_js::animated {
namespace {

class PanResponderTest : public testing::ModuleFixture {
 protected:
  // Puts the import and a `touch` helper before the test's script; `more` adds further touches to
  // the event. The script leaves its result in `globalThis.out`.
  std::string run_pan(const std::string& body) {
    return run_module(
        "import { PanResponder } from 'qel';\n"
        "const touch = (x, y, t, more = []) => ({ timestamp: t, touches: [{ pageX: x, pageY: y }, ...more] });\n" +
        body);
  }
};

// Creating `a` and `b` takes ids 1 and 2. The release of `a` still reports 1 and then takes 3,
// which its next grant shows.
TEST_F(PanResponderTest, StateIdsCountPerContextAndAReleaseTakesANewOne) {
  EXPECT_EQ(run_pan(R"(
    const seen = [];
    const a = PanResponder.create({ onPanResponderGrant: (e, g) => seen.push(g.stateID),
                                    onPanResponderRelease: (e, g) => seen.push(g.stateID) });
    const b = PanResponder.create({ onPanResponderGrant: (e, g) => seen.push(g.stateID) });
    a.panHandlers.onResponderGrant(touch(0, 0, 0));
    b.panHandlers.onResponderGrant(touch(0, 0, 0));
    a.panHandlers.onResponderRelease(touch(0, 0, 5));
    a.panHandlers.onResponderGrant(touch(0, 0, 9));
    globalThis.out = seen.join();)"),
            "ok: 1,2,1,3");
}

// Velocities are smoothed: 8 px in 16 ms from rest is 8 / 0.016 x 0.7.
TEST_F(PanResponderTest, MovesUpdateDisplacementAndVelocity) {
  // The repeated event at 1016 changes nothing. At 1032 a second touch moves the mean to (60, 20),
  // yet dx and vx stay 8 and 350. At 1048 the mean x is 70, so dx grows by 10 to 18, while x0
  // keeps 100.
  EXPECT_EQ(run_pan(R"(
    let state;
    const p = PanResponder.create({ onPanResponderMove: (e, g) => { state = { ...g }; } });
    const h = p.panHandlers;
    h.onResponderGrant(touch(100, 50, 1000));
    h.onResponderMove(touch(108, 50, 1016));
    const first = [state.dx, state.vx, state.moveX].join();
    h.onResponderMove(touch(108, 50, 1016));
    const repeated = [state.dx, state.vx].join();
    h.onResponderMove(touch(120, 40, 1032, [{ pageX: 0, pageY: 0 }]));
    const second = [state.numberActiveTouches, state.moveX, state.moveY, state.dx, state.vx].join();
    h.onResponderMove(touch(130, 50, 1048, [{ pageX: 10, pageY: 0 }]));
    globalThis.out = [first, repeated, second, state.dx, state.x0].join('|');)"),
            "ok: 8,350,108|8,350|2,60,20,8,350|18|100");
}

// The move has no default answer, so it gives undefined, which `join` writes as an empty last
// item. In the second responder the grant callback throws, and `skipped` staying true shows that
// the blocking callback was not asked.
TEST_F(PanResponderTest, DefaultsAndThrowingCallbacks) {
  EXPECT_EQ(run_pan(R"(
    const h = PanResponder.create({}).panHandlers;
    const answers = [h.onStartShouldSetResponder(touch(0, 0, 0)), h.onResponderGrant(touch(0, 0, 0)),
                     h.onResponderTerminationRequest(), h.onMoveShouldSetResponder(touch(1, 1, 1)),
                     h.onResponderMove(touch(2, 2, 2))];
    let skipped = true;
    const bad = PanResponder.create({ onPanResponderGrant: () => { throw new Error('grant'); },
                                      onShouldBlockNativeResponder: () => { skipped = false; return false; } });
    let message = 'none';
    try { bad.panHandlers.onResponderGrant(touch(0, 0, 0)); } catch (e) { message = e.message; }
    globalThis.out = [answers.join(), Object.keys(h).length, message, skipped].join('|');)"),
            "ok: false,true,true,false,|12|grant|true");
}

}  // namespace
}  // namespace qel_js::animated
