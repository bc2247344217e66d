/*
 * Runs scripts against the animation objects and checks two things: the string each script leaves
 * in `globalThis.out`, and the operations its calls queued for the UI thread. No graph runs here,
 * so a test plays the graph's part by delivering answers whose ids it takes from the queued
 * operations' `request` fields. Reading the queue empties it, so a test reads one batch, acts,
 * then reads the next. Releases by finalizers are read from the separate deferred list after a
 * forced collection.
 */
#include "qel_js/animated/classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel_js/animated/operations.h"
#include "qel_js/context/state.h"
#include "qel_js/host/frames.h"
#include "qel_js/test_support.h"

namespace qel_js::animated {
namespace {

namespace messages = qel_core::messages;
using messages::AnimationOp;

class AnimatedClasses : public testing::ModuleFixture {
 protected:
  // Runs `body` after importing the module's exports.
  std::string run_animated(const std::string& body) {
    // The body shares one module with the import, so its `const` names are out of reach of later
    // scripts. Whatever a later `run` or `eval_string` needs, or a collection must not take, goes
    // on `globalThis`.
    return run_module(
        "import { AnimatedNode, AnimatedValue, createAnimatedValue, Animated } from 'qel';\n" + body);
  }
  std::vector<AnimationOp> queued() {
    // Takes the whole pending list, so a second call sees only what was queued in between. Records
    // that are not `Animate` are dropped, so the counts in the tests are of animation operations
    // alone.
    std::vector<AnimationOp> out;
    for (const messages::OpRecord& r : host().shared->pending_ops.take()) {
      if (const auto* a = r.get_if<messages::Animate>()) out.push_back(a->operation);
    }
    return out;
  }
  std::vector<uint64_t> kinds() {
    // Drains through `queued`, so one batch can be read as kinds or as full operations, not both.
    std::vector<uint64_t> out;
    for (const AnimationOp& op : queued()) out.push_back(op.sub_kind);
    return out;
  }
  void collect_garbage() {
    // The collection runs finalizers, which put their releases on the deferred list and not in
    // `pending_ops`; tests therefore read `deferred_animations` afterwards.
    host::enter_lock_only(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  }
  void deliver(std::vector<messages::AnimationResult> answers) {
    // Each answer is matched by `animation_id`, which must be the `request` of the operation it
    // answers and not its `id`.
    host::deliver_animation_completions(host(), answers);
  }
};

TEST_F(AnimatedClasses, ConstructorsMakeNodesAndValues) {
  ASSERT_EQ(run_animated(R"(
    const plain = AnimatedNode(), made = new AnimatedNode(5);
    const v = AnimatedValue(), w = new AnimatedValue('2.5'), c = createAnimatedValue(3);
    globalThis.out = [typeof plain.__av, made.__av !== plain.__av, 'interpolate' in plain, 'set' in plain,
                      'set' in v, v instanceof AnimatedValue, v instanceof AnimatedNode, AnimatedNode.name,
                      AnimatedValue.length, AnimatedValue.prototype.constructor === AnimatedValue].join();)"),
            "ok: number,true,true,false,true,true,true,AnimatedNode,1,true");
  // The plain nodes have no counterpart; each value queues its node.
  const std::vector<AnimationOp> ops = queued();
  // Five objects are made but only `v`, `w` and `c` queue an operation, in the order of their
  // creation.
  ASSERT_EQ(ops.size(), 3u);
  for (const AnimationOp& op : ops) EXPECT_EQ(op.sub_kind, AnimationOp::kValueNode);
  // A missing argument converts as `Number(undefined)`, which is NaN. The string '2.5' is
  // converted too, unlike in `set`, which refuses strings.
  EXPECT_TRUE(std::isnan(ops[0].value));
  EXPECT_EQ(ops[1].value, 2.5f);
  EXPECT_EQ(ops[2].value, 3.0f);
}

// The derived-node cache: the same description from the same inputs is the
// same object while it lives; key order and -0 do not matter.
TEST_F(AnimatedClasses, EqualDerivedNodesShareOneObject) {
  // `d` shows that the namespace function and the method share one cache, and `j` that key order
  // and the sign of zero do not split it. `k` is a node of its own although it differs only by a
  // spelled-out `extrapolate`, and `e` is one because operand order counts.
  ASSERT_EQ(run_animated(R"(
    const v = new AnimatedValue(0), w = new AnimatedValue(1);
    const a = v.add(w), b = v.add(w), c = v.add(2), d = Animated.add(v, w);
    const i = v.interpolate({inputRange: [0, 1], outputRange: [0, 10]});
    const j = v.interpolate({outputRange: [-0, 10], inputRange: [-0, 1]});
    const k = v.interpolate({inputRange: [0, 1], outputRange: [0, 10], extrapolate: 'extend'});
    const s = v.sub(w), e = w.add(v);
    globalThis.kept = a;
    globalThis.out = [a === b, a === d, a === c, i === j, i === k, s === a, e === a].join();)"),
            "ok: true,true,false,true,false,false,false");
  // Two values, then add(w), add(2), one interpolation, the extended one,
  // sub and the swapped add: each made once.
  EXPECT_EQ(kinds(), (std::vector<uint64_t>{2, 2, 5, 5, 0, 0, 5, 5}));
}

TEST_F(AnimatedClasses, ACollectedDerivedNodeIsReleasedAndMadeAfresh) {
  // Only the id of the sum is kept, so the sum itself is free to be collected, while `v` stays
  // reachable and must not show up among the releases.
  ASSERT_EQ(run_animated(R"(
    globalThis.v = new AnimatedValue(0);
    globalThis.first = v.add(1).__av;)"),
            "ok: undefined");
  // Drops the operations of the setup, so the last check sees only what the second `v.add(1)`
  // queues.
  queued();
  collect_garbage();
  const auto released = host().shared->deferred_animations.take();
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].sub_kind, AnimationOp::kReleaseValue);
  // The finalizer must also take the cache entry out. A leftover entry would let the next equal
  // `add` find an object that is gone.
  EXPECT_TRUE(context_state().animation.derived.borrow()->empty());
  EXPECT_EQ(eval_string("String(v.add(1).__av !== first)"), "true");
  // Exactly one arithmetic operation shows that the second sum was made anew and not answered from
  // the cache.
  EXPECT_EQ(kinds(), (std::vector<uint64_t>{AnimationOp::kArithmetic}));
}

TEST_F(AnimatedClasses, MethodRefusals) {
  struct Case {
    const char* call;
    const char* answer;
  };
  // The `{__av: 2}` case shows that a matching property does not make an object a node, since
  // methods look for the native data. `Animated.subtract(1, v)` fails because the left operand
  // must be a node, while a plain number is allowed on the right, as in `v.add(2)`.
  for (const Case& c : {
           Case{"v.set('1')", "TypeError: qel/animated: expected a number"},
           Case{"v.set()", "TypeError: qel/animated: expected a number"},
           Case{"v.setOffset(true)", "TypeError: qel/animated: expected a number"},
           Case{"v.add.call({}, 1)", "TypeError: not an animated node"},
           Case{"v.interpolate.call({__av: 2}, {})", "TypeError: not an animated node"},
           Case{"v.interpolate()", "TypeError: qel/animated: expected an array"},
           Case{"v.add('x')", "TypeError: qel/animated: expected a number or animated value"},
           Case{"Animated.loop({})", "TypeError: loop: an animation"},
           Case{"Animated.timing({}, {})", "TypeError: not an animated value"},
           Case{"Animated.keyframes(1, {})", "TypeError: not an animated value"},
           Case{"Animated.subtract(1, v)", "TypeError: not an animated node"},
       }) {
    EXPECT_EQ(run_animated(std::string("const v = new AnimatedValue(0);\n"
                                       "try { ") +
                           c.call + "; globalThis.out = 'no error'; } catch (e) { globalThis.out = String(e); }"),
              std::string("ok: ") + c.answer)
        << c.call;
  }
}

TEST_F(AnimatedClasses, SetAndOffsetsQueueTheirOperations) {
  // Five undefined results join to four commas. NaN is a number and so passes the check that
  // refuses '1' and true.
  ASSERT_EQ(run_animated(R"(
    const v = new AnimatedValue(0);
    globalThis.out = [v.set(NaN), v.set(4), v.setOffset(-1), v.flattenOffset(), v.extractOffset()].join();)"),
            "ok: ,,,,");
  const std::vector<AnimationOp> ops = queued();
  // One operation creates the value and five come from the calls, so the calls start at index 1.
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[1].sub_kind, AnimationOp::kSetValue);
  // NaN equals nothing, itself included, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(ops[1].value));
  EXPECT_EQ(ops[2].value, 4.0f);
  EXPECT_EQ(ops[3].sub_kind, AnimationOp::kSetOffset);
  EXPECT_EQ(ops[3].value, -1.0f);
  EXPECT_EQ(ops[4].sub_kind, AnimationOp::kFlattenOffset);
  EXPECT_EQ(ops[5].sub_kind, AnimationOp::kExtractOffset);
  for (const AnimationOp& op : ops) EXPECT_EQ(op.id, ops[0].id);
}

// Promise members reject instead of throwing; a composite method on
// anything else answers undefined.
TEST_F(AnimatedClasses, PromiseMembersRejectInsteadOfThrowing) {
  // The last three calls use receivers that are not composites; their undefined results join to
  // two bars.
  ASSERT_EQ(run_animated(R"(
    const v = new AnimatedValue(0);
    const seen = [];
    const note = (p) => p.then(() => seen.push('resolved'), (e) => seen.push(e.message));
    note(v.getValue.call({}));
    note(v.stop.call(1));
    note(v.timing(1, {duration: 'x'}));
    note(v.timing.call({}, 1, {}));
    note(v.keyframes.call({}, [], {}));
    const seq = Animated.sequence([]);
    globalThis.results = seen;
    globalThis.out = [seq.start.call({}), seq.stop.call(null), seq.reset.call(3)].join('|');)"),
            "ok: ||");
  // Promise reactions run after the script's synchronous part, so the messages are read by a
  // second script. They appear in the order of the `note` calls.
  EXPECT_EQ(eval_string("results.join('|')"),
            "not an animated node|not an animated node|Error converting from js 'string' into type 'f64'|"
            "not an animated node|not an animated value");
}

TEST_F(AnimatedClasses, AConfigurationGetterRunsWhenTheDecoderReadsTheCopy) {
  // `out` is taken before `start`, so the 0 shows that `timing` copied the accessor without
  // calling it. The non-enumerable `hidden` is there to be passed over by the copy.
  ASSERT_EQ(run_animated(R"(
    const v = new AnimatedValue(0);
    globalThis.reads = 0;
    const config = { get duration() { reads += 1; return 250; } };
    Object.defineProperty(config, 'hidden', {value: 1, enumerable: false});
    const anim = Animated.timing(v, config);
    globalThis.out = reads;
    anim.start();)"),
            "ok: 0");
  // One read in all: the getter runs when `start` has the copied configuration decoded.
  EXPECT_EQ(eval_string("String(reads)"), "1");
  const std::vector<AnimationOp> ops = queued();
  ASSERT_EQ(ops.size(), 2u);
  const auto* run = std::get_if<qel_core::animation::AnimationDescription>(&ops[1].operands);
  ASSERT_NE(run, nullptr);
}

TEST_F(AnimatedClasses, RestartingAStartedCompositeStopsTheOldRunFirst) {
  ASSERT_EQ(run_animated(R"(
    const v = new AnimatedValue(0);
    globalThis.anim = Animated.timing(v, {toValue: 1, duration: 100});
    anim.start(); anim.start();
    anim.stop(); anim.reset();)"),
            "ok: undefined");
  const std::vector<AnimationOp> ops = queued();
  // The value, the first start, the stop of that run, the second start, then `stop` and `reset`.
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[1].sub_kind, AnimationOp::kCompositeStart);
  EXPECT_EQ(ops[2].sub_kind, AnimationOp::kCompositeStop);
  // Both runs share the composite's id and differ by request, so the stop has to carry the old
  // request to hit the right run.
  EXPECT_EQ(ops[2].request, ops[1].request);
  EXPECT_EQ(ops[3].sub_kind, AnimationOp::kCompositeStart);
  EXPECT_NE(ops[3].request, ops[1].request);
  EXPECT_EQ(ops[3].id, ops[1].id);
  // stop names the current run; reset the composite.
  EXPECT_EQ(ops[4].sub_kind, AnimationOp::kCompositeStop);
  EXPECT_EQ(ops[4].request, ops[3].request);
  EXPECT_EQ(ops[5].sub_kind, AnimationOp::kCompositeReset);
  EXPECT_EQ(ops[5].id, ops[1].id);
  // The first run's answer does not end the second; after the second's,
  // stop queues nothing.
  deliver({{.animation_id = ops[1].request, .finished = false}});
  run("anim.stop();");
  EXPECT_EQ(kinds(), (std::vector<uint64_t>{AnimationOp::kCompositeStop}));
  deliver({{.animation_id = ops[3].request, .finished = true}});
  run("anim.stop();");
  EXPECT_TRUE(queued().empty());
}

// `stop` during a drive: the drive settles {finished: false} and the stop
// with the value where it stopped; the callback of `start` gets {finished}.
TEST_F(AnimatedClasses, StopDuringADriveSettlesBothPromises) {
  // `v.stop()` queues two operations, the stop and a read-back, and its promise waits for the
  // read-back's request. With the value's creation, the drive and the delay's start that makes
  // five.
  ASSERT_EQ(run_animated(R"(
    globalThis.seen = [];
    const v = new AnimatedValue(0);
    v.timing(1, {duration: 400}).then((r) => seen.push('drive ' + JSON.stringify(r)));
    v.stop().then((r) => seen.push('stop ' + JSON.stringify(r)));
    Animated.delay(10).start((r) => seen.push('callback ' + JSON.stringify(r)))
        .then((r) => seen.push('start ' + JSON.stringify(r)));)"),
            "ok: undefined");
  const std::vector<AnimationOp> ops = queued();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[1].sub_kind, AnimationOp::kDrive);
  EXPECT_EQ(ops[2].sub_kind, AnimationOp::kStopNode);
  EXPECT_EQ(ops[3].sub_kind, AnimationOp::kReadBack);
  // 0.25 is exact in a float, so it prints without rounding digits.
  deliver({{.animation_id = ops[1].request, .finished = false},
           {.has_value = true, .value = 0.25f, .animation_id = ops[3].request, .finished = true},
           {.animation_id = ops[4].request, .finished = true}});
  // The callback comes first although its answer was delivered last: it is called during delivery,
  // whereas the `then` handlers run later as jobs, in the order of the answers.
  EXPECT_EQ(eval_string("seen.join('|')"),
            "callback {\"finished\":true}|drive {\"finished\":false}|stop {\"value\":0.25}|"
            "start {\"finished\":true}");
}

TEST_F(AnimatedClasses, FinalizersReleaseCompositesAndValues) {
  // The function's scope ends with the call, so neither the value nor the composite that depends
  // on it stays reachable.
  ASSERT_EQ(run_animated(R"(
    (() => { const v = new AnimatedValue(0); Animated.timing(v, {toValue: 1}); })();)"),
            "ok: undefined");
  queued();
  collect_garbage();
  std::vector<uint64_t> released;
  for (const AnimationOp& op : host().shared->deferred_animations.take()) released.push_back(op.sub_kind);
  // The order in which finalizers run is not part of what is tested, so the kinds are sorted
  // before the compare.
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<uint64_t>{AnimationOp::kCompositeRelease, AnimationOp::kReleaseValue}));
  EXPECT_TRUE(context_state().animation.composites.borrow()->empty());
  // An id left in `live_nodes` would never be handed out again after the counter wraps.
  EXPECT_TRUE(context_state().animation.live_nodes.empty());
}

// Ids stay below 2^31 and a wrapped counter skips 0 and every id still
// live: node objects, pending requests, registered composites.
TEST_F(AnimatedClasses, WrappedCountersSkipLiveIds) {
  // Leaves one live id in each of the three counters: the value, a read that is never answered,
  // and the delay.
  ASSERT_EQ(run_animated("globalThis.v = new AnimatedValue(0); globalThis.p = v.getValue();"
                         "globalThis.c = Animated.delay(1);"),
            "ok: undefined");
  AnimationHostState& a = context_state().animation;
  ASSERT_EQ(a.live_nodes.size(), 1u);
  const uint32_t live_node = *a.live_nodes.begin();
  EXPECT_EQ(live_node, 2u);
  // Ids go up in steps of 2. The first take returns `kIdLimit - 2`; the next candidate reaches the
  // limit and wraps to 0, which is skipped, then 2 is live, so 4 comes out.
  a.next_node_id = kIdLimit - 2;
  EXPECT_EQ(take_node_id(context()), kIdLimit - 2);
  EXPECT_EQ(take_node_id(context()), 4u) << "2 is the live value";
  a.next_request_id = kIdLimit - 2;
  take_request_id(context());
  EXPECT_EQ(take_request_id(context()), 4u) << "2 is the pending read";
  // Here the counter already stands at the limit, so the first take has to wrap.
  a.next_composite_id = kIdLimit;
  EXPECT_EQ(take_composite_id(context()), 4u) << "2 is the live delay";
  // `take_id` is given the counter alone, and 6 shows that it had moved on past 4.
  EXPECT_EQ(take_id(a.next_composite_id), 6u);
}

}  // namespace
}  // namespace qel_js::animated
