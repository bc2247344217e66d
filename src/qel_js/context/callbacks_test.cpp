/*
 * Drives callback handles, the call queue and its notifier against a live script context. A handle
 * is made from evaluated source, then its record either runs directly in an entry, which skips the
 * queue, or is posted and run later by `run_core_calls`. Posts made by a native function that the
 * script called are held, and go on only once `apply_commands` has applied the node commands
 * queued with them or the command for them is dropped. Outcomes are read from a `Seen` filled by
 * the reply, from a `log` array kept in script, or from the fixture's list of reported errors.
 */
#include "qel_js/context/callbacks.h"

#include <gtest/gtest.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/test_support.h"
#include "qel_js/context/value_host_calls.h"

namespace qel_js::inline context::callbacks {
namespace {

namespace op = qel_core::messages;
using native_functions::FunctionEntry;
using native_functions::FunctionSet;
using native_functions::SyncResult;
using value_host::ScriptValueHost;

// What a reply saw.
struct Seen {
  // Tells a reply that was called from one that was dropped with its record; in the second case
  // all three fields keep their initial values.
  bool answered = false;
  std::string text;  // String(value) on success
  std::optional<CallError> error;
};

// The reply holds a reference to `seen`, so `seen` must outlive any record that can still be
// answered. The text is copied out inside the reply because the returned value is readable only
// while the reply runs.
Reply recorder(Seen& seen) {
  return [&seen](ReplyOutcome outcome) {
    seen.answered = true;
    if (outcome) {
      handles::CString text(outcome->host->frame().ctx, outcome->value);
      seen.text = text.str();
    } else {
      seen.error = outcome.error();
    }
  };
}

class CallbacksTest : public testing::HostFixture {
 protected:
  // A handle on the value of `source` (a function handle unless `hold`).
  CallTargetRef handle_of(const std::string& source, bool hold = false) {
    // A failed evaluation leaves this null: the assertion inside the lambda returns from the
    // lambda only, and the caller goes on with an empty handle.
    CallTargetRef out;
    host::enter_js(host(), [&](JSContext* ctx) {
      // The parentheses make the source an expression, so `() => 1` or an object literal yields
      // its value instead of being parsed as a statement.
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value && !value->is_exception()) << source;
      value_host::JsHostFrame frame{ctx};
      ScriptValueHost h(frame);
      out = hold ? h.hold_value(value->get()) : h.callback_of(value->get());
    });
    return out;
  }
  // Leaving out `seen` leaves the reply empty, which changes what happens to an exception: with no
  // reply to take it, it has to be reported instead.
  CallRecord record(CallTargetRef target, Seen* seen = nullptr, bool await = false, bool details = false) {
    CallRecord r;
    r.target = std::move(target);
    if (seen) r.reply = recorder(*seen);
    r.await = await;
    r.details = details;
    return r;
  }
  // A call of `target` with one text argument.
  CallRecord text_call(CallTargetRef target, std::string text) {
    CallRecord r = record(std::move(target));
    // The builder runs when the call does, which may be long after the post, so it owns a copy of
    // the text.
    r.arguments = [text](ScriptValueHost& h) -> std::expected<std::vector<handles::Value>, std::string> {
      std::vector<handles::Value> args;
      args.push_back(*h.make_string(text));
      return args;
    };
    return r;
  }
  // Runs a record in an entry (as the queue drain does).
  void run_in_entry(CallRecord r) {
    // Goes straight to `run_call`, so neither held entries nor the order of the queue has any
    // effect on the record.
    host::enter_js(host(), [&](JSContext* ctx) { run_call(ctx, std::move(r)); });
  }
  CallbackRegistry& registry() { return *context_state().callbacks.registry; }
  CallQueue& queue() { return *context_state().callbacks.queue; }
  // The borrow is a temporary that ends with this expression; one kept longer would turn handle
  // releases into deferred ones.
  size_t table_size() { return registry().table.borrow()->size(); }

  // Installs `post_from_script(fn)`, a native function that posts a call
  // of `fn` (called with the text given as its second argument).
  void install_posting_function() {
    FunctionSet set;
    FunctionEntry e;
    e.name = "post_from_script";
    // The script is inside a synchronous native call while this body runs, which is what makes
    // `post` file the call as ordered and held. The same post made from a test body is ready at
    // once.
    e.sync = [this](ScriptValueHost& h) -> SyncResult {
      CallTargetRef target = h.callback_of(h.argument(0).get());
      std::string text = *h.as_string(h.argument(1).get());
      // The record takes its own reference to the target, so the script function stays in the
      // registry after the local handle goes at the end of this body.
      target->post(text_call(target, text));
      return h.make_undefined();
    };
    set.functions.push_back(std::move(e));
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      ASSERT_TRUE(native_functions::install_exports(ctx, global.get(), set));
    });
  }
  // Applies the queued node commands in order with the core's dispatcher.
  void apply_commands() {
    // Takes the whole list out of the context first, then applies it in order. Applying the
    // command that belongs to a held post marks that post ready.
    op::OpList ops = context_state().shared->pending_ops.take();
    for (op::OpRecord& r : ops) ASSERT_TRUE(dispatcher.apply_op(std::move(r)).has_value());
  }
  qel_core::commands::Dispatcher dispatcher;
};

TEST_F(CallbacksTest, HandlesHaveTheirOwnIdsAndEntries) {
  run("globalThis.calls = 0; globalThis.f = () => ++calls;");
  CallTargetRef a = handle_of("f");
  // The same function again: entries are counted per handle and not per function, so the table now
  // has two.
  CallTargetRef b = handle_of("f");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(table_size(), 2u);
  EXPECT_EQ(handle_of("42"), nullptr);  // not a function
  // Drops the only reference to the first handle, which removes its entry and leaves that of `b`
  // usable.
  a.reset();
  EXPECT_EQ(table_size(), 1u);
  Seen seen;
  run_in_entry(record(b, &seen));
  EXPECT_EQ(seen.text, "1");
  EXPECT_EQ(b->type_identity(), kScriptHandleIdentity);
}

TEST_F(CallbacksTest, ExceptionsBecomeCallErrors) {
  struct Case {
    const char* thrower;
    const char* message;
    bool stack;
  };
  // A thrown string gives its own text and no stack, while an Error gives its message and a stack.
  // The third object has an undefined `message` and a `toString` that throws, so no text can be
  // had from it and the fixed text `an exception` is used.
  for (const Case& c : {Case{"() => { throw 'plain' }", "plain", false},
                        Case{"() => { throw new Error('boom') }", "boom", true},
                        Case{"() => { throw { get message() { return undefined }, toString() { throw 1 } } }",
                             "an exception", false}}) {
    Seen seen;
    run_in_entry(record(handle_of(c.thrower), &seen));
    ASSERT_TRUE(seen.error) << c.thrower;
    EXPECT_EQ(seen.error->message, c.message);
    EXPECT_EQ(seen.error->stack.has_value(), c.stack) << c.thrower;
    EXPECT_FALSE(seen.error->details);
  }
  Seen detailed;
  // The last argument asks for details. The error's own `code` property then comes back beside its
  // name and message, as a JSON object.
  run_in_entry(record(handle_of("() => { const e = new Error('no file'); e.code = 'ENOENT'; throw e }"), &detailed,
                      false, true));
  ASSERT_TRUE(detailed.error && detailed.error->details);
  EXPECT_EQ(qel_util::json::to_string(*detailed.error->details), R"({"code":"ENOENT","message":"no file","name":"Error"})");
}

TEST_F(CallbacksTest, AThrowWithoutAReplyIsReportedByTheJobPump) {
  // With no reply the exception has nowhere to go but a job that throws it again; the job has run
  // by the time the entry is left, so the error list can be checked at once.
  run_in_entry(record(handle_of("() => { throw new Error('nobody listens') }")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("nobody listens"), std::string::npos) << errors[0].text;
}

TEST_F(CallbacksTest, AwaitedCallsAnswerSettledValues) {
  Seen held;
  // Here the handle holds the promise itself and not a function, so there is nothing to call and
  // the answer is the value it settles with.
  run_in_entry(record(handle_of("Promise.resolve(7)", true), &held, true));
  EXPECT_EQ(held.text, "7");
  Seen returned;
  run_in_entry(record(handle_of("() => Promise.reject(new Error('later'))"), &returned, true));
  ASSERT_TRUE(returned.error);
  EXPECT_EQ(returned.error->message, "later");
  Seen not_awaited;
  // Without the await flag the promise is the result as it stands, so its string form is seen and
  // not 1.
  run_in_entry(record(handle_of("() => Promise.resolve(1)"), &not_awaited, false));
  EXPECT_EQ(not_awaited.text, "[object Promise]");
  // The rejected promise above was awaited, which counts as handling it, so it must not also show
  // up as an unhandled rejection.
  EXPECT_TRUE(rejections.empty());
}

TEST_F(CallbacksTest, TargetsOfAnotherKindOrReleasedValuesBelongToAnotherVm) {
  struct Foreign final : CallTarget {
    // Any identity other than `kScriptHandleIdentity` will do: `run_call` must refuse the target
    // before treating it as a script handle.
    TypeId type_identity() const override { return {9, 9}; }
    void call(CallRecord) override {}
    void post(CallRecord) override {}
    std::optional<handles::Value> script_value() const override { return std::nullopt; }
  };
  Seen seen;
  run_in_entry(record(std::make_shared<Foreign>(), &seen));
  ASSERT_TRUE(seen.error);
  EXPECT_EQ(seen.error->message, kOtherVm);
}

TEST_F(CallbacksTest, PostsFromScriptWaitForTheCommandsQueuedBeforeThem) {
  install_posting_function();
  run("globalThis.log = []; globalThis.note = (t) => log.push(t);"
      "post_from_script(note, 'ordered');");
  // A post from a task goes to the back, but the ordered one blocks it.
  CallTargetRef note = handle_of("note");
  note->post(text_call(note, "task"));
  run_core_calls(host());
  EXPECT_EQ(eval_string("log.join()"), "");
  apply_commands();  // marks the ordered post ready
  run_core_calls(host());
  EXPECT_EQ(eval_string("log.join()"), "ordered,task");
}

// The command that would make a post from script ready is dropped
// unapplied: the held call is cancelled and never runs, and the calls
// queued behind it run at the next drain instead of waiting for ever.
TEST_F(CallbacksTest, AHeldPostWhoseReadyCommandIsDroppedIsCancelled) {
  install_posting_function();
  run("globalThis.log = []; globalThis.note = (t) => log.push(t); post_from_script(note, 'held');");
  CallTargetRef note = handle_of("note");
  note->post(text_call(note, "task"));
  int wakes = 0;
  // Installed after both posts, so the count starts at zero and the one wake seen later can come
  // only from the cancellation.
  install_waker(queue(), std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  EXPECT_FALSE(has_pending_core_calls(host())) << "the held call blocks the queue";
  (void)context_state().shared->pending_ops.take();  // dropped, not applied
  EXPECT_EQ(wakes, 1) << "the cancellation wakes the queue";
  // The cancelled entry still stands at the front but no longer blocks, so the queue counts as
  // pending; the drain then drops it and runs `task`.
  EXPECT_TRUE(has_pending_core_calls(host()));
  run_core_calls(host());
  EXPECT_EQ(eval_string("log.join()"), "task");
  EXPECT_TRUE(queue().entries.borrow()->empty());
}

TEST_F(CallbacksTest, PostsMadeWhileCommandsApplyRunAheadOfBlockedOnes) {
  install_posting_function();
  run("globalThis.log = []; globalThis.note = (t) => log.push(t); post_from_script(note, 'ordered');");
  CallTargetRef note = handle_of("note");
  // Raised by hand to stand for a command being applied. A post made now goes ahead of the held
  // entry, so `applying` runs first although `ordered` was posted before it.
  queue().applying = 1;
  note->post(text_call(note, "applying"));
  queue().applying = 0;
  run_core_calls(host());
  EXPECT_EQ(eval_string("log.join()"), "applying");
  apply_commands();
  run_core_calls(host());
  EXPECT_EQ(eval_string("log.join()"), "applying,ordered");
}

TEST_F(CallbacksTest, QueuedAndMarkedCallsWakeTheInstalledNotifier) {
  install_posting_function();
  run("globalThis.log = []; globalThis.note = (t) => log.push(t);");
  CallTargetRef note = handle_of("note");
  // Without a notifier a post wakes nobody and still queues its call.
  note->post(record(note));
  EXPECT_TRUE(has_pending_core_calls(host()));
  run_core_calls(host());

  int wakes = 0;
  // The result is the notifier that was replaced, and null here shows that none had been
  // installed.
  EXPECT_EQ(install_waker(queue(), std::make_shared<const std::function<void()>>([&] { ++wakes; })), nullptr);
  note->post(record(note));
  EXPECT_EQ(wakes, 1) << "a call queued from outside the script";
  run("post_from_script(note, 'ordered');");
  EXPECT_EQ(wakes, 1) << "an ordered call is held, not yet runnable";
  apply_commands();
  EXPECT_EQ(wakes, 2) << "marked ready";
  run_core_calls(host());
  // The two posts without arguments pushed `undefined`, which `join` writes as an empty string;
  // three elements therefore give `,,ordered`.
  EXPECT_EQ(eval_string("log.join()"), ",,ordered");
}

TEST_F(CallbacksTest, ANotifierThatReplacesItselfCompletesItsCall) {
  CallTargetRef note = handle_of("() => {}");
  std::vector<std::string> calls;
  auto second = std::make_shared<const std::function<void()>>([&] {
    calls.push_back("second, removing itself");
    install_waker(queue(), nullptr);
    calls.push_back("second done");
  });
  // The first one's own callable goes when it is replaced; the wake's
  // reference keeps it alive to the end of its call.
  auto first = std::make_shared<std::function<void()>>();
  *first = [&, second, text = std::string("first done")] {
    calls.push_back("first, replacing itself");
    install_waker(queue(), second);
    // Reads a string stored inside the callable that was just replaced, so this line works only
    // while something still keeps that callable alive.
    calls.push_back(text);
  };
  // Moving hands the queue the only reference, so replacing the notifier really does release it
  // and the test depends on the reference held by `wake`.
  install_waker(queue(), std::move(first));
  // The first post wakes `first`, which installs `second`; the second post wakes `second`, which
  // removes itself; the third finds no notifier. All three calls are still queued.
  for (int i = 0; i < 3; ++i) note->post(record(note));
  EXPECT_EQ(calls, (std::vector<std::string>{"first, replacing itself", "first done", "second, removing itself",
                                             "second done"}));
  EXPECT_EQ(queue().entries.borrow()->size(), 3u);
}

// The queue of core calls: held calls, end marks and throwing calls.
class CoreCallsTest : public CallbacksTest {
 protected:
  void SetUp() override {
    CallbacksTest::SetUp();
    // The text is logged before the throw, so a throwing call still leaves its mark in `log`. The
    // text `posting` needs a global `postAgain`, which only the test that uses it defines.
    run("globalThis.log = []; globalThis.note = (t) => { log.push(t); if (t.startsWith('throw')) throw new Error(t);"
        "  if (t === 'posting') postAgain(); };");
    note_ = handle_of("note");
  }
  CallRecord note_call(std::string text) { return text_call(note_, std::move(text)); }
  // Writes the entry straight into the queue, without `post` and without a wake, so a test can lay
  // out any mix of kinds. An `Ordered` entry with the default flag is a held one, and an end mark
  // carries an empty record.
  void push(QueueEntry::Kind kind, std::string text = "", bool ready = false) {
    QueueEntry e{kind, ready, 0, kind == QueueEntry::Kind::Stop ? CallRecord{} : note_call(std::move(text))};
    queue().entries.borrow_mut()->push_back(std::move(e));
  }
  std::string log() { return eval_string("log.join()"); }
  CallTargetRef note_;
};

TEST_F(CoreCallsTest, AHeldCallAtTheFrontBlocksEverythingBehindIt) {
  push(QueueEntry::Kind::Ordered, "held");
  push(QueueEntry::Kind::Ready, "behind");
  EXPECT_FALSE(has_pending_core_calls(host()));
  run_core_calls(host());
  EXPECT_EQ(log(), "");
  // Sets the flag directly because entries made by `push` all have sequence 0, so `mark_ready`
  // could not tell them apart.
  queue().entries.borrow_mut()->front().ready = true;
  EXPECT_TRUE(has_pending_core_calls(host()));
  run_core_calls(host());
  EXPECT_EQ(log(), "held,behind");
  EXPECT_FALSE(has_pending_core_calls(host()));
}

// Cancelling by sequence: only the oldest held entry with it that is not
// cancelled yet; a sequence that is not held changes nothing and wakes
// nobody; a cancelled entry in the middle holds back nothing.
TEST_F(CoreCallsTest, CancellingMarksOnlyTheFirstHeldMatch) {
  // Makes a held entry with a chosen sequence. Two entries share 7 below, to show that one
  // cancellation affects one entry only.
  const auto held = [&](std::uint64_t sequence, std::string text) {
    queue().entries.borrow_mut()->push_back(QueueEntry{QueueEntry::Kind::Ordered, false, sequence, note_call(text)});
  };
  held(7, "first seven");
  held(7, "second seven");
  push(QueueEntry::Kind::Ready, "ready");
  int wakes = 0;
  install_waker(queue(), std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  EXPECT_FALSE(cancel_queued(queue(), 9));
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(cancel_queued(queue(), 7));
  EXPECT_EQ(wakes, 1);
  {
    // The borrow is confined to this block because the drain below has to change the same deque.
    auto entries = queue().entries.borrow();
    EXPECT_TRUE((*entries)[0].cancelled);
    EXPECT_FALSE((*entries)[1].cancelled);
  }
  // Drops the cancelled entry and stops at the second one, which is still held, so `ready` stays
  // queued behind it.
  run_core_calls(host());
  EXPECT_EQ(log(), "") << "the second held entry is now at the front";
  EXPECT_TRUE(cancel_queued(queue(), 7));
  run_core_calls(host());
  EXPECT_EQ(log(), "ready");
  EXPECT_FALSE(cancel_queued(queue(), 7)) << "nothing is left to cancel";
  // Of four cancel attempts only the two that found an entry woke the queue.
  EXPECT_EQ(wakes, 2);
}

TEST_F(CoreCallsTest, AnEndMarkEndsARunAndIsConsumed) {
  push(QueueEntry::Kind::Ready, "a");
  push(QueueEntry::Kind::Stop);
  push(QueueEntry::Kind::Stop);
  push(QueueEntry::Kind::Ready, "b");
  // The first run takes `a` and the first mark, the second takes only the other mark, and the
  // third takes `b`.
  run_core_calls(host());
  EXPECT_EQ(log(), "a");
  // The second mark is at the front: pending, and the next run only removes it.
  EXPECT_TRUE(has_pending_core_calls(host()));
  run_core_calls(host());
  EXPECT_EQ(log(), "a");
  run_core_calls(host());
  EXPECT_EQ(log(), "a,b");
  EXPECT_TRUE(queue().entries.borrow()->empty());
}

TEST_F(CoreCallsTest, AThrowingCallDropsTheRestOfItsRunAndIsReportedOnce) {
  push(QueueEntry::Kind::Ready, "first");
  push(QueueEntry::Kind::Ready, "throw one");
  push(QueueEntry::Kind::Ready, "dropped");
  push(QueueEntry::Kind::Stop);
  push(QueueEntry::Kind::Ready, "next run");
  // The run takes everything up to and including the mark before it starts. When `throw one`
  // throws, `dropped` goes with the rest of that batch, while `next run` was never taken and
  // survives.
  run_core_calls(host());
  EXPECT_EQ(log(), "first,throw one");
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // allows for further text after the message.
  EXPECT_EQ(errors[0].text.rfind("Error: throw one", 0), 0u) << errors[0].text;
  run_core_calls(host());
  EXPECT_EQ(log(), "first,throw one,next run");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(CoreCallsTest, CallsPostedDuringARunWaitForTheNext) {
  host::enter_js(host(), [&](JSContext* ctx) {
    auto post_again = [this](JSContext*, JSValueConst, int, JSValueConst*, bool, std::span<const JSValue>) -> JSValue {
      // Lands in the queue while a run is going on. That run took its entries beforehand, so this
      // call waits for the next one, which runs it without any command being applied in between.
      note_->post(note_call("posted"));
      return JS_UNDEFINED;
    };
    JSValue fn = native_functions::new_native_function(ctx, {"postAgain", 0}, post_again);
    handles::Value global = handles::global_object(ctx);
    // Setting the property takes over the reference to `fn`, so it must not be freed here.
    JS_SetPropertyStr(ctx, global.get(), "postAgain", fn);
  });
  note_->post(note_call("posting"));
  note_->post(note_call("queued"));
  run_core_calls(host());
  EXPECT_EQ(log(), "posting,queued");
  run_core_calls(host());
  EXPECT_EQ(log(), "posting,queued,posted");
}

TEST_F(CallbacksTest, AFatalMessageClosesTheQueueAndDropsItsRecords) {
  run("globalThis.log = []; globalThis.note = () => log.push('ran');");
  CallTargetRef note = handle_of("note");
  Seen seen;
  note->post(record(note, &seen));
  // Nothing changes in the queue yet; the next run sees the fatal message, closes the queue and
  // empties it.
  host().shared->record_fatal("stopped for the test");
  run_core_calls(host());
  EXPECT_TRUE(queue().closed);
  EXPECT_TRUE(queue().entries.borrow()->empty());
  note->post(record(note, &seen));  // dropped at once
  EXPECT_TRUE(queue().entries.borrow()->empty());
  // Both records were dropped, one by the run and one by the closed queue, and a dropped record
  // never calls its reply.
  EXPECT_FALSE(seen.answered);
}

// A native function that throws an uncatchable error, as an interrupt does.
JSValue throw_uncatchable(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  JSValue error = JS_NewInternalError(ctx, "%s", "interrupted");
  // Script `catch` blocks cannot stop an error marked this way, so it reaches the native caller
  // whatever the script does.
  JS_SetUncatchableError(ctx, error);
  return JS_Throw(ctx, error);
}

TEST_F(CallbacksTest, AnUncatchableExceptionEndsTheDrainAndIsReported) {
  run("globalThis.log = []; globalThis.note = () => log.push('ran');");
  CallTargetRef stopper;
  host::enter_js(host(), [&](JSContext* ctx) {
    // This reference ends with the lambda; the handle keeps the function alive through its own
    // entry in the registry.
    handles::Value fn(ctx, JS_NewCFunction(ctx, throw_uncatchable, "stopper", 0));
    stopper = make_function_handle(ctx, fn.get());
  });
  CallTargetRef note = handle_of("note");
  Seen seen;
  stopper->post(record(stopper, &seen));
  note->post(record(note));
  // The reply receives the error, yet the run still ends: `note` was already taken and is dropped,
  // and the exception is reported as well.
  run_core_calls(host());
  ASSERT_TRUE(seen.error);
  EXPECT_EQ(seen.error->message, "interrupted");
  EXPECT_EQ(eval_string("log.length"), "0");
  EXPECT_TRUE(queue().entries.borrow()->empty());
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().text.find("interrupted"), std::string::npos) << errors.back().text;
}

TEST_F(CallbacksTest, ArgumentBuilderFailuresAreAnswered) {
  Seen seen;
  CallRecord r = record(handle_of("() => 1"), &seen);
  // The failure text of the builder becomes the message of the `CallError`, so the caller sees it
  // in the same way as a script exception.
  r.arguments = [](ScriptValueHost&) -> std::expected<std::vector<handles::Value>, std::string> {
    return std::unexpected(std::string("bad argument"));
  };
  run_in_entry(std::move(r));
  ASSERT_TRUE(seen.error);
  EXPECT_EQ(seen.error->message, "bad argument");
}

TEST_F(CallbacksTest, ReleasesWhileTheTableIsBorrowedDoNotGrowIt) {
  run("globalThis.f = () => 1;");
  const size_t before = table_size();
  for (int i = 0; i < 1000; ++i) {
    CallTargetRef h = handle_of("f");
    auto borrowed = registry().table.borrow();
    // The last reference goes while the table is borrowed, so only the id is noted in
    // `deferred_releases`. The borrow ends with the iteration, and making the next handle clears
    // the noted entry.
    h.reset();  // the entry cannot be removed now
  }
  // At most the entry from the last iteration can still be waiting; without the deferred removal
  // there would be 1000 of them.
  EXPECT_LE(table_size(), before + 1);
  EXPECT_LE(registry().deferred_releases.size(), 1u);
  // The entry of a handle released under a borrow is gone once it ends.
  CallTargetRef last = handle_of("f");
  // The waiting entry was removed when `last` was made, so the one extra entry is that of `last`.
  EXPECT_EQ(table_size(), before + 1);
}

TEST_F(CallbacksTest, ReleasingAfterTeardownFreesNothing) {
  CallTargetRef h = handle_of("() => 1");
  // Taken before the host goes, and weak, so that after the teardown the handle is what keeps the
  // registry alive and not the test.
  std::weak_ptr<CallbackRegistry> registry_alive = context_state().callbacks.registry;
  reset_host();
  ASSERT_FALSE(registry_alive.expired());  // the handle keeps it
  EXPECT_EQ(h->script_value(), std::nullopt);
  h.reset();
  EXPECT_TRUE(registry_alive.expired());
}

TEST_F(CallbacksTest, CallRunsInsideASynchronousCallFromScript) {
  FunctionSet set;
  FunctionEntry e;
  e.name = "call_now";
  e.sync = [](ScriptValueHost& h) -> SyncResult {
    CallTargetRef target = h.callback_of(h.argument(0).get());
    std::string text;
    CallRecord r;
    r.target = target;
    // Capturing a local by reference works here because `call` answers before it returns; a posted
    // record would outlive `text`.
    r.reply = [&text](ReplyOutcome outcome) {
      text = outcome ? handles::CString(outcome->host->frame().ctx, outcome->value).str() : outcome.error().message;
    };
    target->call(std::move(r));
    return *h.make_string(text);
  };
  set.functions.push_back(std::move(e));
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    ASSERT_TRUE(native_functions::install_exports(ctx, global.get(), set));
  });
  EXPECT_EQ(eval_string("call_now(() => 'inside')"), "inside");
  CallTargetRef h = handle_of("() => 1");
  // An entry alone is not a synchronous call from script, so `call` ends the process with its
  // misuse message. The statement runs in a child process, and the test itself goes on.
  EXPECT_DEATH(host::enter_js(host(), [&](JSContext*) { h->call(record(h)); }), "synchronous call from JS");
}

}  // namespace
}  // namespace qel_js::context::callbacks
