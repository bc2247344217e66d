/*
 * Checks the animation operation queue and the value reads that scripts wait on, against the
 * fixture's own host and context. The queue tests drain the shared pending list to see what was
 * sent; the read test registers promises, delivers answers by hand and looks at what the script
 * saw.
 */
#include "qel_js/animated/operations.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_js/context/state.h"
#include "qel_js/host/frames.h"
#include "qel_js/test_support.h"

namespace qel_js::animated {
namespace {

namespace messages = qel_core::messages;

class AnimationOperations : public testing::HostFixture {
 protected:
  // Taking the list empties it, so a second call returns just what was queued in between. Records
  // other than `Animate` are dropped.
  std::vector<messages::AnimationOp> queued() {
    std::vector<messages::AnimationOp> out;
    for (const messages::OpRecord& r : host().shared->pending_ops.take()) {
      if (const auto* a = r.get_if<messages::Animate>()) out.push_back(a->operation);
    }
    return out;
  }
};

TEST_F(AnimationOperations, EachKindOfIdHasItsOwnCounterInStepsOfTwo) {
  JSContext* ctx = context();
  EXPECT_EQ(take_node_id(ctx), 2u);
  EXPECT_EQ(take_node_id(ctx), 4u);
  EXPECT_EQ(take_request_id(ctx), 2u);
  EXPECT_EQ(take_composite_id(ctx), 2u);
  EXPECT_EQ(take_request_id(ctx), 4u);
  EXPECT_EQ(take_node_id(ctx), 6u);
}

TEST_F(AnimationOperations, QueuedOperationsGoOutInOrderAsAnimateCommands) {
  // Discards anything already pending, so the comparison below sees the two operations of this
  // test alone.
  host().shared->pending_ops.take();
  messages::AnimationOp value(messages::AnimationOp::kValueNode, 2);
  value.value = 5;
  messages::AnimationOp read(messages::AnimationOp::kReadBack, 2);
  read.request = 4;
  ASSERT_TRUE(queue(context(), value));
  ASSERT_TRUE(queue(context(), read));
  EXPECT_EQ(queued(), (std::vector<messages::AnimationOp>{value, read}));
}

TEST_F(AnimationOperations, AFullCommandListRefusesTheOperation) {
  host().shared->pending_ops.take();
  // With room for one command, the first operation fills the list and the second has to fail with
  // an exception and leave nothing behind.
  host().shared->batch_cap = 1;
  JSContext* ctx = context();
  ASSERT_TRUE(queue(ctx, messages::AnimationOp(messages::AnimationOp::kValueNode, 2)));
  EXPECT_FALSE(queue(ctx, messages::AnimationOp(messages::AnimationOp::kValueNode, 4)));
  ASSERT_TRUE(JS_HasException(ctx));
  handles::take_exception(ctx);
  EXPECT_EQ(queued().size(), 1u);
}

// Two value reads in a row: their promises settle with their own numbers,
// a read of a node the graph does not know (no value) with 0, and an
// answer delivered twice does nothing more.
TEST_F(AnimationOperations, ValueReadsSettleWithTheirOwnNumbers) {
  run("globalThis.seen = [];");
  with("(p) => p.then((v) => seen.push(v))", [&](JSContext* ctx, JSValueConst watch) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t request = take_request_id(ctx);
      handles::Value promise(ctx, register_pending(ctx, request, JS_UNDEFINED, 0, CompletionKind::Value));
      ASSERT_FALSE(promise.is_exception());
      // `argv` borrows the reference that `promise` owns, so just the call's result is freed.
      JSValue argv = promise.get();
      JS_FreeValue(ctx, JS_Call(ctx, watch, JS_UNDEFINED, 1, &argv));
    }
  });
  // The three reads hold the ids 2, 4 and 6. Answers arrive as 4, 2, 6, and `seen` follows that
  // order: 7.5, -1, then 0 because `has_value` is false, whatever `value` says. The second answer
  // for 2 finds no pending entry.
  const std::vector<messages::AnimationResult> answers = {
      {.has_value = true, .value = 7.5f, .animation_id = 4, .finished = true},
      {.has_value = true, .value = -1, .animation_id = 2, .finished = true},
      {.has_value = false, .value = 3, .animation_id = 6, .finished = true},
      {.has_value = true, .value = 99, .animation_id = 2, .finished = true},
  };
  host::deliver_animation_completions(host(), answers);
  EXPECT_EQ(eval_string("JSON.stringify(seen)"), "[7.5,-1,0]");
  EXPECT_TRUE(context_state().animation.pending.borrow()->empty());
}

}  // namespace
}  // namespace qel_js::animated
