#include "qel_js/host/host.h"

#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_js/context/heap.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/test_support.h"

namespace qel_js::host {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using qel_js::testing::HostFixture;

// --- Error texts ---------------------------------------------------------

class ScriptErrorTest : public HostFixture {};

// A thrown error is reported headed by its class, so the report tells a
// TypeError from a RangeError or a plain Error.
TEST_F(ScriptErrorTest, ThrownTypeErrorReportsItsClassMessageAndStack) {
  run("function thrower() { throw new TypeError('x'); }\nthrower();");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].text, StartsWith("TypeError: x\n"));
  EXPECT_THAT(errors[0].text, HasSubstr("at thrower"));
  EXPECT_FALSE(errors[0].thrown_null);
}

TEST_F(ScriptErrorTest, EmptyMessageStillAddsTheSpace) {
  run("throw new Error('')");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].text, StartsWith("Error: \n"));
}

TEST_F(ScriptErrorTest, ThrownValuesThatAreNotErrors) {
  struct Case {
    const char* source;
    const char* text;
    bool null;
  };
  const Case cases[] = {
      {"throw 'boom'", "a value that is not an Error was thrown: \"boom\"\n", false},
      {"throw 'say \"hi\"\\n'", "a value that is not an Error was thrown: \"say \\\"hi\\\"\\n\"\n", false},
      {"throw 5", "a value that is not an Error was thrown: 5\n", false},
      {"throw 1.5", "a value that is not an Error was thrown: 1.5\n", false},
      {"throw true", "a value that is not an Error was thrown: true\n", false},
      {"throw null", "a value that is not an Error was thrown: null\n", true},
      {"throw undefined", "a value that is not an Error was thrown: undefined\n", false},
      {"throw ({a: 1})", "a value that is not an Error was thrown: {\"a\":1}\n", false},
      {"throw [1]", "a value that is not an Error was thrown: [1]\n", false},
      {"throw (() => 1)", "a value that is not an Error was thrown: function\n", false},
  };
  for (const Case& c : cases) {
    errors.clear();
    run(c.source);
    ASSERT_EQ(errors.size(), 1u) << c.source;
    EXPECT_EQ(errors[0].text, c.text) << c.source;
    EXPECT_EQ(errors[0].thrown_null, c.null) << c.source;
  }
}

TEST_F(ScriptErrorTest, JobThrowingAStringReportsTheValueAlone) {
  enter_js(host(), [&](JSContext* ctx) {
    handles::Value reason = handles::new_string(ctx, "boom");
    JSValue arg = reason.get();
    JS_EnqueueJob(ctx, rethrow_job, 1, &arg);
  });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "\"boom\"");
}

TEST_F(ScriptErrorTest, JobThatThrowsDoesNotStopLaterJobs) {
  enter_js(host(), [&](JSContext* ctx) {
    handles::Value reason = handles::new_string(ctx, "first");
    JSValue arg = reason.get();
    JS_EnqueueJob(ctx, rethrow_job, 1, &arg);
    auto v = evaluate(ctx, "globalThis.later = 0; Promise.resolve().then(() => { globalThis.later = 1; });",
                      "t.js", 0);
  });
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(eval_string("later"), "1");
}

TEST_F(ScriptErrorTest, DescribeValueRules) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"({a: 1})", "{\"a\":1}"},
      {"[1, 'x']", "[1,\"x\"]"},
      {"(function f() {})", "[Function f]"},
      {"(() => {})", "[Function (anonymous)]"},
      {"undefined", "undefined"},
      {"'text'", "text"},
      {"new RangeError('r')", "Error: r\n"},
      {"Symbol('s')", "Symbol(s)"},
      {"({toJSON() { throw 1; }, toString() { return 'fallback'; }})", "fallback"},
  };
  enter_js(host(), [&](JSContext* ctx) {
    for (const Case& c : cases) {
      auto v = evaluate(ctx, std::string("(") + c.source + ")", "t.js", 0);
      ASSERT_TRUE(v && !v->is_exception()) << c.source;
      const std::string text = describe_value(ctx, v->get());
      if (std::string_view(c.text).starts_with("Error: "))
        EXPECT_THAT(text, StartsWith(c.text)) << c.source;
      else
        EXPECT_EQ(text, c.text) << c.source;
    }
  });
}

TEST_F(ScriptErrorTest, NulInSourceIsRefusedBeforeEvaluation) {
  enter_js(host(), [&](JSContext* ctx) {
    auto v = evaluate(ctx, std::string_view("1;\0 2", 5), "t.js", 0);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message,
              "String contained internal null bytes: nul byte found in provided data at position: 2");
  });
}

TEST_F(ScriptErrorTest, StopWithMessageRecordsTheFirstMessageAndThrowsARangeError) {
  enter_js(host(), [&](JSContext* ctx) {
    JS_FreeValue(ctx, stop_with_message(ctx, *host().shared, "the app created more than 5 nodes and was stopped"));
    handles::Value e = handles::take_exception(ctx);
    EXPECT_EQ(describe_value(ctx, e.get()).substr(0, 56), "Error: the app created more than 5 nodes and was stopped");
    JS_FreeValue(ctx, stop_with_message(ctx, *host().shared, std::string_view("second\0", 7)));
    handles::Value second = handles::take_exception(ctx);
    handles::Value message = handles::property(ctx, second.get(), "message");
    EXPECT_EQ(handles::CString(ctx, message.get()).str(), "");
  });
  EXPECT_EQ(**host().shared->fatal_message.borrow(), "the app created more than 5 nodes and was stopped");
  // The VM ended when the entry left.
  EXPECT_FALSE(host().context.borrow()->has_value());
}

TEST_F(ScriptErrorTest, WithoutCallbackTheReportIsLogged) {
  // Nothing to observe but that it does not crash without a logger.
  host().on_error = nullptr;
  run("throw new Error('quiet')");
  EXPECT_TRUE(errors.empty());
}

// --- Time budget -----------------------------------------------------------

class BudgetTest : public HostFixture {
 protected:
  void SetUp() override {
    HostOptions options;
    options.call_budget = std::chrono::milliseconds(50);
    start(options);
  }
};

TEST_F(BudgetTest, OverBudgetCallIsInterruptedAndTheNextEntryRunsNormally) {
  run("for (;;) {}");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].text, StartsWith("the script was interrupted: a call into JS exceeded its budget of 50 ms\n"
                                         "InternalError: interrupted"));
  EXPECT_FALSE(host().shared->has_fatal());
  EXPECT_FALSE(host().cells->deadline.has_value());
  errors.clear();
  run("throw new Error('later')");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].text, StartsWith("Error: later"));
  EXPECT_EQ(eval_string("1 + 1"), "2");
}

TEST_F(BudgetTest, CatchingTheInterruptionIsNotPossible) {
  run("try { for (;;) {} } catch (e) { globalThis.caught = true; }");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(eval_string("typeof caught"), "undefined");
}

TEST_F(BudgetTest, RejectionByTheInterruptionIsNotRecorded) {
  run("(async () => { await null; for (;;) {} })()");
  EXPECT_TRUE(rejections.empty());
}

TEST(InterruptCheckTest, DeadlineEqualToNowDoesNotInterruptOneNanosecondLaterDoes) {
  using namespace std::chrono_literals;
  qel_util::ManualClock clock{qel_util::Instant{100s + 5ns}};
  InterruptCells cells;
  cells.phase = 0;
  EXPECT_FALSE(interrupt_check(cells, clock));  // no deadline
  cells.deadline = qel_util::Instant{100s + 5ns};
  EXPECT_FALSE(interrupt_check(cells, clock));
  EXPECT_EQ(cells.interrupted_phase, kNoPhase);
  clock.advance(1ns);
  EXPECT_TRUE(interrupt_check(cells, clock));
  EXPECT_EQ(cells.interrupted_phase, 0);
  // A stop flag interrupts without touching the phase cells.
  cells.deadline.reset();
  cells.interrupted_phase = kNoPhase;
  cells.stop = std::make_shared<std::atomic<uint8_t>>(1);
  EXPECT_TRUE(interrupt_check(cells, clock));
  EXPECT_EQ(cells.interrupted_phase, kNoPhase);
}

// A script the engine's stop interrupts is not reported as failing; the
// same loop cut off by its budget is.
class StopInterruptTest : public HostFixture {};

TEST_F(StopInterruptTest, AStopIsNoUncaughtErrorButABudgetIs) {
  using namespace std::chrono_literals;
  start({.call_budget = 50ms});
  run("for (;;) {}");
  ASSERT_EQ(errors.size(), 1u) << "the budget's interruption is the script's error";
  errors.clear();
  host().cells->stop = std::make_shared<std::atomic<uint8_t>>(1);
  run("for (;;) {}");
  EXPECT_TRUE(errors.empty()) << errors.front().text;
}

TEST(BudgetDeadlineTest, OverflowMakesNoDeadline) {
  using namespace std::chrono_literals;
  EXPECT_EQ(deadline::checked_add(qel_util::Instant::max(), 1ns), std::nullopt);
  EXPECT_EQ(deadline::checked_add(qel_util::Instant::max() - 1ns, 1ns), qel_util::Instant::max());
  EXPECT_EQ(deadline::checked_add(qel_util::Instant{1600ms}, 2500ms), qel_util::Instant{4100ms});
}

class EntryNestingTest : public HostFixture {};

TEST_F(EntryNestingTest, InnerEntriesThroughTheJobPumpKeepTheOutermostDeadline) {
  std::optional<deadline::Instant> outer, inner;
  enter_js(host(), [&](JSContext*) {
    outer = host().cells->deadline;
    standard::scheduler::drain_pending_jobs(host());
  });
  // A pump inside an entry does not touch the deadline; after the outermost
  // entry there is none.
  enter_js(host(), [&](JSContext*) { inner = host().cells->deadline; });
  EXPECT_TRUE(outer.has_value());
  EXPECT_TRUE(inner.has_value());
  EXPECT_FALSE(host().cells->deadline.has_value());
  EXPECT_FALSE(host().entered);
  EXPECT_EQ(host().depth, 0u);
}

TEST_F(EntryNestingTest, PumpOutsideAnyEntrySetsAndClearsItsOwnDeadline) {
  run("Promise.resolve().then(() => { globalThis.seen = globalThis.seen || 0; })");
  standard::scheduler::drain_pending_jobs(host());
  EXPECT_FALSE(host().cells->deadline.has_value());
  EXPECT_FALSE(host().entered);
}

TEST_F(EntryNestingTest, EntryFromInsideABodyStopsTheThread) {
  EXPECT_DEATH(enter_js(host(), [&](JSContext*) { enter_js(host(), [](JSContext*) {}); }),
               "nested asynchronous JS runtime entry");
}

// --- Heap exhaustion ---------------------------------------------------------

class OutOfMemoryTest : public HostFixture {
 protected:
  void SetUp() override {
    HostOptions options;
    options.heap_limit = 16 * 1024 * 1024;
    start(options);
  }
};

constexpr const char* kSentence16 =
    "the script ran out of memory (the JS heap is limited to 16 MB) and was stopped. Keep large data out of JS: "
    "load it in pages, or keep it on the native side (a server, a native module) and hand JS only what it shows.";

TEST_F(OutOfMemoryTest, CaughtAllocationFailureStillEndsTheVm) {
  run("const keep = []; try { for (;;) keep.push(new Array(100000).fill(1.5)); } catch (e) { globalThis.c = 1; }");
  EXPECT_TRUE(host().oom->load());
  auto fatal = *host().shared->fatal_message.borrow();
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(*fatal, kSentence16);
  // The report of the entry carries the sentence and "out of memory".
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().text, std::string(kSentence16) + "\nout of memory");
  // The VM is gone; later entries run nothing.
  EXPECT_FALSE(host().context.borrow()->has_value());
  EXPECT_FALSE(*host().vm.borrow());
  bool ran = false;
  enter_js(host(), [&](JSContext*) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST_F(OutOfMemoryTest, FirstFatalMessageStaysAndEveryReportCarriesTheSentence) {
  host().shared->record_fatal("first");
  host().oom->store(true);
  ScriptErrorReport a = decorate_script_error(host(), {"one", false});
  ScriptErrorReport b = decorate_script_error(host(), {"two", false});
  EXPECT_EQ(a.text, std::string(kSentence16) + "\none");
  EXPECT_EQ(b.text, std::string(kSentence16) + "\ntwo");
  EXPECT_EQ(**host().shared->fatal_message.borrow(), "first");
}

TEST_F(OutOfMemoryTest, EntryWithFatalMessageAndNoActiveEntryShutsTheVmDown) {
  host().shared->record_fatal("the app created more than 1 nodes and was stopped");
  bool ran = false;
  enter_js(host(), [&](JSContext*) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(host().context.borrow()->has_value());
}

TEST_F(OutOfMemoryTest, PendingRejectionsAreDroppedWhileTheFlagIsSet) {
  host().oom->store(true);
  run("Promise.reject(new Error('lost'))");
  EXPECT_TRUE(rejections.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, std::string(kSentence16) + "\nout of memory");
}

// --- Job pump and rejections -----------------------------------------------

class JobPumpTest : public HostFixture {};

TEST_F(JobPumpTest, ChainOfReactionsRunsBeforeTheEntryReturns) {
  run("globalThis.steps = []; Promise.resolve(1).then(v => { steps.push(v); return v + 1; })"
      ".then(v => { steps.push(v); return Promise.resolve(v + 1); }).then(v => steps.push(v));");
  bool checked = false;
  enter_js(host(), [&](JSContext* ctx) {
    auto v = evaluate(ctx, "steps.join(',')", "t.js", 0);
    handles::CString text(ctx, v->get());
    EXPECT_EQ(text.view(), "1,2,3");
    checked = true;
  });
  EXPECT_TRUE(checked);
}

TEST_F(JobPumpTest, UnhandledRejectionsAreDescribed) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"Promise.reject({a: 1})", "{\"a\":1}"},
      {"Promise.reject(function f() {})", "[Function f]"},
      {"Promise.reject(() => {})", "[Function (anonymous)]"},
      {"Promise.reject(undefined)", "undefined"},
      {"Promise.reject('trailing  \\n\\t')", "trailing"},
  };
  for (const Case& c : cases) {
    rejections.clear();
    run(c.source);
    ASSERT_EQ(rejections.size(), 1u) << c.source;
    EXPECT_EQ(rejections[0].text, c.text) << c.source;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(JobPumpTest, RejectionHandledBeforeThePumpIsNotReported) {
  run("const p = Promise.reject(new Error('later handled')); p.catch(() => {});");
  EXPECT_TRUE(rejections.empty());
}

TEST_F(JobPumpTest, WatchedPromiseThatRejectsLaterIsReported) {
  std::optional<ScriptErrorReport> first;
  enter_js(host(), [&](JSContext* ctx) {
    auto v = evaluate(ctx, "new Promise((_, reject) => { globalThis.rejectIt = reject; })", "t.js", 0);
    ASSERT_TRUE(v && !v->is_exception());
    handles::HeldValue promise(std::move(*v));
    // Not from inside the body: keep it for after the entry.
    host().shared->held_list.borrow_mut()->push_back({1, std::move(promise)});
  });
  handles::HeldValue promise = std::move(host().shared->held_list.borrow_mut()->back().second);
  host().shared->held_list.borrow_mut()->pop_back();
  first = watch_returned_promise(host(), std::move(promise));
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(host().watched.borrow()->size(), 1u);
  run("rejectIt(new Error('late'))");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].text, StartsWith("Error: late"));
  EXPECT_TRUE(host().watched.borrow()->empty());
}

TEST_F(JobPumpTest, WatchingARejectedPromiseReturnsItsReport) {
  handles::HeldValue promise;
  enter_js(host(), [&](JSContext* ctx) {
    auto v = evaluate(ctx, "const p = Promise.reject('no'); p.catch(() => {}); p", "t.js", 0);
    promise = handles::HeldValue(std::move(*v));
  });
  std::optional<ScriptErrorReport> report = watch_returned_promise(host(), std::move(promise));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->text, "a value that is not an Error was thrown: \"no\"\n");
}

// --- Teardown and coverage ---------------------------------------------------

class TeardownTest : public HostFixture {
 protected:
  CoverageResult teardown_with_sink() {
    CoverageResult result = std::string("<sink not called>");
    int calls = 0;
    host().coverage_sink.replace(std::make_shared<std::function<void(CoverageResult)>>([&](CoverageResult r) {
      result = std::move(r);
      ++calls;
    }));
    shut_down_vm(host());
    EXPECT_EQ(calls, 1);
    return result;
  }
};

TEST_F(TeardownTest, NoCoverageGlobalGivesAnEmptyList) {
  CoverageResult r = teardown_with_sink();
  ASSERT_TRUE(std::holds_alternative<std::vector<CoverageFile>>(r));
  EXPECT_TRUE(std::get<std::vector<CoverageFile>>(r).empty());
  EXPECT_FALSE(host().context.borrow()->has_value());
  EXPECT_FALSE(*host().vm.borrow());
  // A second teardown does nothing more.
  shut_down_vm(host());
}

TEST_F(TeardownTest, CoverageFilesReachTheSink) {
  run(R"(globalThis.__qel_test_coverage = [
           ["a.js", "[[0, \"f\"], [7, null]]", [3, 2.7]],
           ["b.js", " [ ] ", []]];)");
  CoverageResult r = teardown_with_sink();
  ASSERT_TRUE(std::holds_alternative<std::vector<CoverageFile>>(r)) << std::get<std::string>(r);
  const auto& files = std::get<std::vector<CoverageFile>>(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], (CoverageFile{"a.js", {{0, "f"}, {7, std::nullopt}}, {3, 2}}));
  EXPECT_EQ(files[1], (CoverageFile{"b.js", {}, {}}));
}

TEST_F(TeardownTest, CoverageErrorsReachTheSinkAsText) {
  struct Case {
    const char* global;
    const char* text;
  };
  const Case cases[] = {
      {R"([["a.js", "[[0, null], [1, null], [2, null]]", [1, 2]]])", "coverage counters do not match the map for a.js"},
      {R"([["a.js", "[[0, null]]", [-1]]])", "Error converting from js 'int' into type 'u64': Underflow"},
      {R"([["a.js", "[[0, null]]", [-1.5]]])", "Error converting from js 'float' into type 'u64': Underflow"},
      {R"([["a.js", "[[0, null]]", [1e30]]])", "Error converting from js 'float' into type 'u64': Overflow"},
      {R"([["a.js", "[[0, null]]", ["1"]]])", "Error converting from js 'string' into type 'u64'"},
      {R"(5)", "Error converting from js 'int' into type 'array'"},
      {R"([5])", "Error converting from js 'int' into type 'array'"},
      {R"([["a.js", "[[4294967296, null]]", [1]]])",
       "coverage map for a.js: a map entry's number is not below 2^32"},
      {R"([["a.js", "[[0, null]] x", [1]]])", "coverage map for a.js: trailing characters at line 1 column 13"},
      {R"([["a.js", "[[0, null],\n [1, nul]]", [1, 2]]])", "coverage map for a.js: expected ident at line 2 column 9"},
      {R"([["a.js", "{}", []]])", "coverage map for a.js: the map is not an array of pairs"},
      {R"([["a.js", "[[-1, null]]", [1]]])", "coverage map for a.js: a map entry's number is negative"},
      {R"([["a.js", "[[1.5, null]]", [1]]])", "coverage map for a.js: a map entry's number is not an integer"},
      {R"([["a.js", "[[\"f\", 0]]", [1]]])", "coverage map for a.js: a map entry does not begin with a number"},
      {R"([["a.js", "[[0, 1]]", [1]]])", "coverage map for a.js: a map entry's second element is a number"},
      {R"([["a.js", "[[0, [1]]]", [1]]])", "coverage map for a.js: a map entry holds an array"},
      {R"([["a.js", "[true]", [1]]])", "coverage map for a.js: a map entry holds a boolean"},
      {R"([["a.js", "[[0]]", [1]]])", "coverage map for a.js: a map entry is not a pair"},
      // Only plain arrays' own elements are read: a proxy is no array, and
      // a length the script set over holes that a proxy prototype answers
      // stops at the first hole instead of reading 2^32 counters.
      {R"(new Proxy([], {}))", "Error converting from js 'proxy' into type 'array'"},
      {R"([["a.js", "[[0, null]]", new Proxy([1], {})]])", "Error converting from js 'proxy' into type 'array'"},
      {R"([["a.js", "[[0, null]]", Object.setPrototypeOf(Object.assign([], {length: 4294967295}),
                                                         new Proxy([], {get: () => 1}))]])",
       "Error converting from js 'undefined' into type 'u64'"},
      {R"(Object.setPrototypeOf(Object.assign([], {length: 3}), new Proxy([], {get: () => []})))",
       "Error converting from js 'undefined' into type 'array'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global);
    if (!context()) start();
    errors.clear();
    run(std::string("globalThis.__qel_test_coverage = ") + c.global + ";");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    CoverageResult r = teardown_with_sink();
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_THAT(std::get<std::string>(r), StartsWith(c.text));
  }
}

TEST_F(TeardownTest, WithoutSinkTheGlobalIsNeverRead) {
  run("globalThis.reads = 0; Object.defineProperty(globalThis, '__qel_test_coverage', "
      "{ get() { throw new Error('read'); } });");
  shut_down_vm(host());
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(host().context.borrow()->has_value());
}

TEST_F(TeardownTest, ReadingThatThrowsGivesTheErrorText) {
  run("Object.defineProperty(globalThis, '__qel_test_coverage', { get() { throw new Error('read'); } });");
  CoverageResult r = teardown_with_sink();
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_THAT(std::get<std::string>(r), StartsWith("Error: read"));
}

TEST_F(TeardownTest, TimersAndHeldValuesAreReleasedBeforeTheRuntime) {
  run("setTimeout(() => {}, 10); setInterval(() => {}, 5); requestAnimationFrame(() => {});");
  EXPECT_EQ(host().shared->timers.timers.borrow()->table.size(), 2u);
  // Freeing the runtime with a live value would abort; this must not.
  reset_host();
}

TEST_F(TeardownTest, DisposeCallbacksRunInOrderWhenTheContextIsReleased) {
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    host().shared->dispose_callbacks.borrow_mut()->push_back(
        {std::make_shared<std::function<void()>>([&order, i] { order.push_back(i); })});
  shut_down_vm(host());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WakeCellTest, WakeCallsTheHookUntilCleared) {
  WakeCell cell;
  int calls = 0;
  cell.wake();
  cell.set(std::make_shared<std::function<void()>>([&] { ++calls; }));
  cell.wake();
  cell.clear();
  cell.wake();
  EXPECT_EQ(calls, 1);
}


// --- The collector while a bundle runs --------------------------------------

class BundleCollectionTest : public HostFixture {
 protected:
  uint64_t in_use() { return (*host().vm.borrow())->account.in_use; }
  // Makes `pairs` pairs of objects that refer to each other and drops them:
  // garbage that only a collection frees.
  static std::string cycles(int pairs) {
    return "for (let i = 0; i < " + std::to_string(pairs) +
           "; i++) { const a = {i, p: [i, i, i, i]}; const b = {a}; a.b = b; }";
  }
  // Evaluates a bundle that leaves `pairs` pairs of cycles (holding its
  // threshold past its end when `hold`) and gives the heap held before it.
  uint64_t run_bundle_of_cycles(int pairs, bool hold = false) {
    run("globalThis.warm = 1");
    const uint64_t base = in_use();
    host().hold_bundle_collection = hold;
    enter_js(
        host(), [&](JSContext* ctx) { (void)evaluate(ctx, cycles(pairs), "bundle.js", 0); },
        JsPhase::LoadingBundle, 0);
    return base;
  }
};

// The bundle's cycles stay until the heap holds the bundle's threshold, so a
// build of many nodes is not walked again and again; once the bundle has
// run the threshold is the engine's again, and the first later entry that
// allocates collects what the bundle left.
TEST_F(BundleCollectionTest, CyclesWaitWhileTheBundleRunsAndTheNextEntryCollectsThem) {
  const uint64_t base = run_bundle_of_cycles(4000);
  const uint64_t after_bundle = in_use();
  EXPECT_GT(after_bundle, base + (size_t{1} << 20)) << "the bundle's cycles were collected below its threshold";
  EXPECT_LT(after_bundle, base + runtime::kBundleCollectionThreshold);

  run(cycles(10));
  EXPECT_LT(in_use(), base + (size_t{256} << 10)) << "the entry after the bundle did not collect its cycles";
}

// A bundle that keeps what it builds (about 12 MB of objects, as a start
// of tens of thousands of nodes keeps its node objects) is walked once as it
// passes the threshold, not again at every half again of its growth. A
// counted object's mark function is called a fixed number of times a
// collection, which one collection outside the bundle gives.
TEST_F(BundleCollectionTest, ABuildThatKeepsWhatItMakesIsWalkedOnce) {
  static int marks = 0;
  JSContext* ctx = context();
  JSRuntime* rt = JS_GetRuntime(ctx);
  JSClassID id = 0;
  JS_NewClassID(rt, &id);
  JSClassDef def{};
  def.class_name = "Counted";
  def.gc_mark = [](JSRuntime*, JSValueConst, JS_MarkFunc*) { ++marks; };
  ASSERT_EQ(JS_NewClass(rt, id, &def), 0);
  JSValue global = JS_GetGlobalObject(ctx);
  JS_SetPropertyStr(ctx, global, "counted", JS_NewObjectClass(ctx, id));
  JS_FreeValue(ctx, global);
  marks = 0;
  JS_RunGC(rt);
  const int per_collection = marks;
  ASSERT_GT(per_collection, 0);

  const uint64_t base = in_use();
  marks = 0;
  enter_js(
      host(),
      [&](JSContext* c) {
        (void)evaluate(c, "globalThis.kept = []; for (let i = 0; i < 40000; i++) kept.push({i, p: [i, i, i, i]});",
                       "bundle.js", 0);
      },
      JsPhase::LoadingBundle, 0);
  const uint64_t built = in_use() - base;
  ASSERT_GT(built, 2 * runtime::kBundleCollectionThreshold) << "the build is too small to show the growth";
  ASSERT_LT(built, heap::kBundleCollectionGrowth * runtime::kBundleCollectionThreshold);
  EXPECT_EQ(marks / per_collection, 1) << built << " bytes built";
}

// A start holds the bundle's threshold past the bundle's end, so the
// entries of its first commit do not walk the whole build; the release
// after the hand-over gives the threshold back, and the next entry that
// allocates collects what the bundle left. While held, cycles made past the
// threshold are still collected: the heap stays bounded.
TEST_F(BundleCollectionTest, AHeldThresholdWaitsForTheReleaseAndStaysBounded) {
  struct Case {
    const char* name;
    int bundle_pairs;
    // Pairs made by entries while the threshold is held.
    int held_pairs;
    // The held entries' cycles outgrow the threshold and are collected.
    bool collected_while_held;
  };
  const Case cases[] = {
      {"a bundle of cycles", 4000, 10, false},
      {"a bundle of no cycles", 0, 10, false},
      {"entries that keep making cycles while held", 4000, 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    const size_t engine_threshold = JS_GetGCThreshold(JS_GetRuntime(context()));
    const uint64_t base = run_bundle_of_cycles(c.bundle_pairs, true);
    EXPECT_FALSE(host().hold_bundle_collection) << "the hold outlived its bundle entry";
    const uint64_t after_bundle = in_use();
    run(cycles(c.held_pairs));
    if (c.collected_while_held) {
      EXPECT_LT(in_use(), base + runtime::kBundleCollectionThreshold) << "the held heap grew past its threshold";
    } else {
      EXPECT_GE(in_use(), after_bundle) << "an entry collected while the threshold was held";
      EXPECT_GT(JS_GetGCThreshold(JS_GetRuntime(context())), engine_threshold);
    }
    release_bundle_collection(host());
    if (!c.collected_while_held) {
      EXPECT_EQ(JS_GetGCThreshold(JS_GetRuntime(context())), engine_threshold);
    }
    run(cycles(10));
    EXPECT_LT(in_use(), base + (size_t{256} << 10)) << "the entry after the release did not collect the bundle's cycles";
  }
}

// Without a hold, a bundle entry leaves nothing for a release to restore
// later: a release after a collection's own threshold changes nothing.
TEST_F(BundleCollectionTest, AReleaseWithoutAHoldLeavesTheThresholdAlone) {
  (void)run_bundle_of_cycles(4000);
  run(cycles(10));
  const size_t collected = JS_GetGCThreshold(JS_GetRuntime(context()));
  release_bundle_collection(host());
  EXPECT_EQ(JS_GetGCThreshold(JS_GetRuntime(context())), collected);
}

// Once a bundle that was collected while it ran has ended, returning or
// throwing, the engine's own rule holds again: the cycles a later entry
// makes are collected at half again what the bundle left live, not at the
// four times the bundle's collections waited for.
TEST_F(BundleCollectionTest, TheEnginesRuleHoldsAgainAfterABundleThatReturnedOrThrew) {
  for (const char* end : {"", "throw new Error('the bundle fails');"}) {
    SCOPED_TRACE(*end ? "throws" : "returns");
    start();
    errors.clear();
    run("globalThis.kept = []");
    const uint64_t base = in_use();
    enter_js(
        host(),
        [&](JSContext* c) {
          auto value = evaluate(
              c, std::string("for (let i = 0; i < 16000; i++) kept.push({i, p: [i, i, i, i]});") + end, "bundle.js", 0);
          ASSERT_TRUE(value.has_value());
          report_pending_exception(host(), c, value->get());
        },
        JsPhase::LoadingBundle, 0);
    EXPECT_EQ(errors.size(), *end ? 1u : 0u);
    const uint64_t live = in_use() - base;
    ASSERT_GT(live, runtime::kBundleCollectionThreshold) << "the bundle was not collected while it ran";
    run(cycles(25000));
    EXPECT_LT(in_use() - base, live + live / 2 + (size_t{512} << 10)) << live << " bytes live after the bundle";
  }
}

// A bundle whose cycles pass the threshold is collected while it runs.
TEST_F(BundleCollectionTest, ABundlePastItsThresholdIsCollectedWhileItRuns) {
  const uint64_t base = run_bundle_of_cycles(40000);
  EXPECT_LT(in_use(), base + runtime::kBundleCollectionThreshold);
}

// Under a limit of 48 MiB, a bundle that keeps about 13 MB and then makes
// cycles in a loop (far more than the limit in all) has them collected
// before an allocation would pass the limit: the wider spacing of a
// bundle's collections stays within it.
class BundleCollectionUnderALimitTest : public BundleCollectionTest {
 protected:
  void SetUp() override {
    HostOptions options;
    options.heap_limit = 48 * 1024 * 1024;
    start(options);
  }
};

TEST_F(BundleCollectionUnderALimitTest, CyclesMadeInALoopAreCollectedBeforeTheLimit) {
  enter_js(
      host(),
      [&](JSContext* c) {
        (void)evaluate(c,
                       "globalThis.kept = []; for (let i = 0; i < 40000; i++) kept.push({i, p: [i, i, i, i]});" +
                           cycles(1000000),
                       "bundle.js", 0);
      },
      JsPhase::LoadingBundle, 0);
  EXPECT_FALSE(host().oom->load());
  EXPECT_TRUE(errors.empty()) << errors.front().text;
  EXPECT_EQ(eval_string("kept.length"), "40000");
}

}  // namespace
}  // namespace qel_js::host
