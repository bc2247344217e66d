/*
 * Exercises made functions, handles, spawned futures and cleanups against a real script context.
 * with_host lends each test a host for the length of one callback, so whatever must last longer
 * goes onto the global object, into the pending-operation queue or into locals captured by
 * reference. Later effects are then checked outside the entry, by calling the function from
 * script, by taking the queue or by disposing the owner.
 */
#include "qel_js/context/value_host_calls.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::inline context::value_host {
namespace {

namespace reactive = qel_core::reactive;

class ValueHostCallsTest : public testing::HostFixture {
 protected:
  // Runs f inside a script entry, with a frame that has a context but no arguments. The host dies
  // when f returns, so f must not store it.
  template <class F>
  void with_host(F f) {
    host::enter_js(host(), [&](JSContext* ctx) {
      JsHostFrame frame{ctx};
      ScriptValueHost h(frame);
      f(ctx, h);
    });
  }
};

TEST_F(ValueHostCallsTest, MadeFunctionsSeeTheirArgumentsAndAnswerUndefined) {
  std::vector<double> seen;
  with_host([&](JSContext* ctx, ScriptValueHost& h) {
    auto fn = h.make_function([&seen](ScriptValueHost& inner) {
      // A missing or non-number argument would be noted as -1, so {4, 5} proves that both arrived
      // as numbers.
      for (uint64_t i = 0; i < 2; ++i) seen.push_back(inner.as_number(inner.argument(i).get()).value_or(-1));
    });
    ASSERT_TRUE(fn);
    handles::Value global = handles::global_object(ctx);
    // JS_SetPropertyStr takes over the reference it is given, hence release(); with get() the
    // function would be freed twice.
    JS_SetPropertyStr(ctx, global.get(), "made", fn->release());
  });
  EXPECT_EQ(eval_string("String(made(4, 5))"), "undefined");
  EXPECT_EQ(seen, (std::vector<double>{4, 5}));
}

TEST_F(ValueHostCallsTest, HandlesOfFunctionsAndHeldValues) {
  with_host([](JSContext* ctx, ScriptValueHost& h) {
    handles::Value fn(ctx, JS_NewCFunction(ctx, [](JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; },
                                           "f", 0));
    EXPECT_NE(h.callback_of(fn.get()), nullptr);
    EXPECT_EQ(h.callback_of(JS_NULL), nullptr);
    // Unlike callback_of, hold_value takes a non-function, and a held null still counts as a value
    // that is present.
    auto held = h.hold_value(JS_NULL);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->script_value().has_value());
  });
}

// A future that notes whether it was polled and whether it is gone.
class NotingFuture final : public native_functions::NativeFuture {
 public:
  // The flags are references, so the test's locals must outlive the future, wherever the queue
  // takes it.
  NotingFuture(bool& polled, bool& gone) : polled_(polled), gone_(gone) {}
  ~NotingFuture() override { gone_ = true; }
  qel_core::executor::Poll poll(const qel_core::executor::Waker&) override {
    polled_ = true;
    return qel_core::executor::Poll::Ready;
  }
  components::CallOutcome take_outcome() override { return {}; }

 private:
  bool& polled_;
  bool& gone_;
};

TEST_F(ValueHostCallsTest, SpawnQueuesTheFutureInCommandOrderWithoutAPromise) {
  bool polled = false, gone = false;
  // Empties the queue of anything left by the set-up, so that the one entry counted below is the
  // spawned future.
  host().shared->pending_ops.take();
  with_host([&](JSContext*, ScriptValueHost& h) { h.spawn(std::make_unique<NotingFuture>(polled, gone)); });
  auto ops = host().shared->pending_ops.take();
  ASSERT_EQ(ops.size(), 1u);
  const auto* call = ops[0].get_if<qel_core::messages::CoreCall>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->kind, qel_core::messages::CoreCallKind::SpawnTask);
  EXPECT_EQ(call->operand, 0u) << "no promise";
  ASSERT_TRUE(call->run && *call->run);
  EXPECT_FALSE(polled) << "nothing runs before the core applies the command";
  // A command dropped unapplied drops its work unrun.
  ops.clear();
  EXPECT_TRUE(gone);
  EXPECT_FALSE(polled);
}

TEST_F(ValueHostCallsTest, CleanupsRunOnceWithTheirOwnerUnlessWithdrawn) {
  int ran = 0, withdrawn = 0;
  uint32_t owner = reactive::create_owner();
  {
    // Cleanups are filed under the owner current at the time, so it is pushed before the host is
    // used and popped before it is disposed.
    reactive::OwnerGuard g = reactive::push_owner(owner);
    with_host([&](JSContext*, ScriptValueHost& h) {
      CleanupHandle kept = h.on_cleanup([&ran] { ++ran; });
      CleanupHandle cancelled = h.on_cleanup([&withdrawn] { ++withdrawn; });
      EXPECT_TRUE(kept.filed());
      cancelled.cancel();
    });
    reactive::pop_owner(g);
  }
  // Both handles are already out of scope here, yet the kept cleanup still runs: dropping a handle
  // does not withdraw its cleanup, only cancel() does.
  reactive::dispose_node(owner);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(withdrawn, 0);
  // Without an owner nothing is filed and the callable never runs.
  int orphan = 0;
  with_host([&](JSContext*, ScriptValueHost& h) { EXPECT_FALSE(h.on_cleanup([&orphan] { ++orphan; }).filed()); });
  EXPECT_EQ(orphan, 0);
}

}  // namespace
}  // namespace qel_js::context::value_host
