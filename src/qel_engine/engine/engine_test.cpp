/*
 * Runs whole engines against a recording sink and a capturing logger, and checks what scripts,
 * frame updates, settles and teardowns leave there. Some tests start the engine on the test thread
 * through start_here and then drive it by hand with dispatch_event, advance_clock, run_turn or
 * run_loop; others use start_engine_thread, talk to it by messages and end it with Stop and a
 * join. The fixture keeps the start record, because the hand-driven calls need its receiver,
 * beside a copy of the sender and the engine state. Tests about kept events and release order hand
 * the state to drop_engine_state. A ManualClock stands in for real time where exact instants
 * matter.
 */
#include "qel_engine/engine/engine.h"
#include "qel_engine/engine/core_handler.h"

#include "qel_engine/engine/app_start.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "os/clock/counters.h"
#include "qel_core/executor/timer.h"
#include "qel_core/webview/downloads/shutdown.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/timers.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
using qel_core::messages::AdvanceClock;
using qel_core::messages::FrameTick;
using qel_core::messages::RunClosure;
using qel_core::messages::Settle;
using qel_core::messages::SettleReport;
using qel_core::messages::Stop;
using qel_util::log::Level;

// Owns its text, so a line can still be read after the log call that produced it has returned.
struct LogLine {
  Level level;
  std::string target;
  std::string message;
};

// Collects log lines from whichever thread writes them. The engine thread may log while the test
// thread reads, so lines_ is touched only under mutex_, and readers work on a copy taken by
// lines() instead of holding the lock while they search.
class CaptureLogger final : public qel_util::log::Logger {
 public:
  // Accepts each level and target, which leaves the filtering to the level passed to set_logger.
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The messages of `target` in order.
  std::vector<std::string> messages(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.target == target) out.push_back(l.message);
    return out;
  }
  // Whether a message of `target` holds `text`, waiting up to `limit`.
  bool wait_for(std::string_view target, std::string_view text, std::chrono::milliseconds limit = 10s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const auto& m : messages(target))
        if (m.find(text) != std::string::npos) return true;
      // The time is looked at only after a full pass over the lines, so a limit of 0 ms still
      // searches once. Tests that run the engine on the test thread use that: what they look for
      // must already be logged when the call returns.
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Stores what the engine hands to the UI side. The mutex is public so that a test can hold it
// while it walks `batches` and keeps pointers into them. It is not recursive, so batch_count() and
// the fixture's shown() must not be called while it is held. The frame request counter is atomic
// and needs no lock.
class RecordingSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError& e) override {
    std::lock_guard lock(mutex);
    errors.push_back(e);
  }
  void request_frame() override { ++frame_requests; }
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    batches.push_back(std::move(updates));
  }
  size_t batch_count() {
    std::lock_guard lock(mutex);
    return batches.size();
  }
  std::mutex mutex;
  std::vector<error::ScriptError> errors;
  std::vector<std::vector<ViewUpdate>> batches;
  std::atomic<int> frame_requests{0};
};

// Counts the messages that reach the core.
class CountingCore final : public CoreHandler {
 public:
  // Counts first and then lets the fallback do the real work, so the engine behaves as with its
  // default core. An event the engine drops before it reaches its core is not counted, which is
  // how the pause test tells an ignored tick from a handled one.
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (event.tag() == qel_core::messages::EngineEventTag::FrameTick) ++frame_ticks;
    ++handled;
    return fallback.handle_event(host, state, std::move(event));
  }
  int handled = 0;
  int frame_ticks = 0;
  CoreEventHandler fallback;
};

std::vector<uint8_t> compile(const std::string& source, const char* name = "bundle.js") {
  return qel_engine::testing::compile_bundle(source, name);
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class EngineTest : public ::testing::Test {
 protected:
  // The log is reset before the logger goes in, so each test starts from the same log state
  // whatever ran before it. The level is Trace because tests look for lines of different levels.
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger, Level::Trace);
  }
  // The engine goes first, so that lines it writes while it is destroyed still have a logger to go
  // to. The log is then reset while `logger`, a member of this fixture, is still alive.
  void TearDown() override {
    state.reset();
    qel_util::log::reset_for_testing();
  }

  // Makes a fresh channel for each start and puts both ends into the record. A test that moves the
  // record into an engine thread must copy the sender first, or it has no way left to post a Stop.
  EngineStart make_start(EngineSetup setup) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    return EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)};
  }

  // Starts on the test thread; the test keeps the receiver and a sender.
  void start_here(EngineSetup setup) {
    // The record is stored before the start and stays in the fixture, because receiver() returns a
    // reference into it. A second call replaces it, so an engine that is still alive has to be
    // reset, or moved out together with its record, beforehand. The resulting state is null when a
    // Stop was among the early events, hence the ASSERT_TRUE(state) in the tests.
    record.emplace(make_start(std::move(setup)));
    sender = record->sender;
    state = start(*record);
  }

  // Starts a source bundle on the test thread with `root` in scope and a
  // manual clock, as the frame tests below do.
  void start_frame_script(std::string source);

  // Returns a copy made under the lock, so the caller may index it freely but sees no error that
  // arrives later.
  std::vector<error::ScriptError> shown() {
    std::lock_guard lock(sink->mutex);
    return sink->errors;
  }

  CaptureLogger logger;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::optional<EngineStart> record;
  // Valid only while `record` holds a value, that is after start_here or an emplace by the test
  // itself.
  EventReceiver& receiver() { return record->receiver; }
  std::optional<EventSender> sender;
  std::unique_ptr<EngineState> state;
};

// Leaves the clock unset, so timers run on real time unless the test puts in a ManualClock. It
// also leaves root_global unset, so a script that appends to `root` needs that set as well;
// start_frame_script does both.
EngineSetup source_setup(std::string source) {
  EngineSetup setup;
  setup.kind = AppKind::SourceBundle;
  setup.bundle = bytes_of(source);
  return setup;
}

void EngineTest::start_frame_script(std::string source) {
  EngineSetup setup = source_setup(std::move(source));
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
}

// The rows keep a configured limit that leaves at least 1 MiB of the thread's stack free, and
// otherwise expect the stack less 1 MiB: 16 MiB on an 8 MiB thread gives 7 MiB, while 16 MiB and
// one byte on 64 MiB stays as it is. A configured 0 is treated as too large, not as a small limit.
// On a 1 MiB thread the subtraction would leave 0, so half the stack is expected there.
TEST(StackLimit, NeverZeroAndNeverPastTheThreadsStack) {
  constexpr uint64_t kMiB = 1024 * 1024;
  struct Case {
    uint64_t configured, thread, expected;
  };
  const Case cases[] = {
      {4 * kMiB, 8 * kMiB, 4 * kMiB},       {0, 8 * kMiB, 7 * kMiB},
      {8 * kMiB, 8 * kMiB, 7 * kMiB},       {16 * kMiB, 8 * kMiB, 7 * kMiB},
      {16 * kMiB + 1, 8 * kMiB, 7 * kMiB},  {16 * kMiB + 1, 64 * kMiB, 16 * kMiB + 1},
      {kMiB, kMiB, kMiB / 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_stack_limit(c.configured, c.thread), c.expected) << c.configured << " on " << c.thread;
    EXPECT_NE(clamp_stack_limit(c.configured, c.thread), 0u);
  }
}

TEST_F(EngineTest, EngineThreadHasItsNameAndAnEightMiBStack) {
  EngineStart s = make_start(source_setup("export default 1;"));
  std::promise<std::pair<std::string, uint64_t>> seen;
  // The closure fills the promise on the engine thread, so the name and the stack size it reads
  // are that thread's and not the test's.
  auto future = seen.get_future();
  // A closure that arrives before start-up waits for the first frame.
  (void)s.sender.send(EngineEvent(RunClosure{[&seen] {
    seen.set_value({qel_util::thread::current_name(), current_thread_stack_size().value_or(0)});
  }}));
  // Taken before the record is moved into the thread, since this copy is what posts the Stop that
  // lets the join return.
  EventSender tx = s.sender;
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value()) << thread.error().message;
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto [name, stack] = future.get();
  EXPECT_EQ(name, "qel-engine");
  // The platform may round a stack up, so the size is a lower bound and not an exact value.
  EXPECT_GE(stack, kEngineStackSize);
  (void)tx.send(EngineEvent(Stop{}));
  thread->join();
}

// examples/hello as the build compiled it with qelc, found from this test
// program's place in the build tree (build/src/qel_engine/).
std::vector<uint8_t> hello_bundle() {
  // The link gives the program's real path whatever the working directory is. From
  // build/src/qel_engine the two steps up lead to build, and so to
  // build/examples/hello/bundle.qelc.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  std::ifstream built(exe.parent_path() / "../../examples/hello/bundle.qelc", std::ios::binary);
  // A missing file gives an empty vector; the caller asserts that the bundle is not empty, so the
  // test fails there and not later on a missing log line.
  if (!built) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>());
}

TEST_F(EngineTest, AViewUnderTheRootReachesTheSinkAsOneBatch) {
  EngineSetup setup = source_setup(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    prop(view, 'style', { width: 100, height: 50 });
    append(root, view);
  )");
  setup.root_global = "root";
  setup.perf_log = true;
  EngineStart s = make_start(std::move(setup));
  EventSender tx = s.sender;
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value());
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (sink->batch_count() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  // Turns with nothing due send and log nothing.
  for (int i = 0; i < 3; ++i) (void)tx.send(EngineEvent(qel_core::messages::Wake{}));
  // The channel keeps its order, so once the settle has answered, the three wake-ups before it
  // have been handled. A batch or a turn line they caused would be there by the time of the
  // checks.
  std::promise<void> settled;
  (void)tx.send(EngineEvent(Settle{[&](const SettleReport&) { settled.set_value(); }}));
  settled.get_future().wait_for(10s);
  (void)tx.send(EngineEvent(Stop{}));
  thread->join();

  std::lock_guard lock(sink->mutex);
  ASSERT_EQ(sink->batches.size(), 1u);
  const std::vector<ViewUpdate>& batch = sink->batches[0];
  namespace vu = qel_core::records;
  // Returns a pointer into the batch. The batch is one contiguous vector, so comparing two such
  // pointers compares the positions of the updates, which is what the check that creation comes
  // before insertion relies on.
  auto find = [&](vu::ViewUpdateTag tag, uint32_t node) -> const ViewUpdate* {
    for (const ViewUpdate& u : batch)
      if (u.tag() == tag && vu::view_update_node(u) == node) return &u;
    return nullptr;
  };
  const ViewUpdate* created = find(vu::ViewUpdateTag::CreateView, 2);
  const ViewUpdate* inserted = find(vu::ViewUpdateTag::InsertView, 2);
  const ViewUpdate* framed = find(vu::ViewUpdateTag::SetFrame, 2);
  ASSERT_TRUE(created && inserted && framed);
  // Node 1 is the root the script appended to, and node 2 is the view it made.
  EXPECT_EQ(inserted->get_if<vu::InsertView>()->parent, 1u);
  EXPECT_EQ(framed->get_if<vu::SetFrame>()->frame, (qel_core::records::RectF{0, 0, 100, 50}));
  EXPECT_LT(created, inserted) << "the view exists before it is inserted";
  // The batch is start-up's first frame; no turn sent one.
  size_t turn_lines = 0, first_frame_lines = 0;
  // The perf lines are told apart by their prefix, and each comparison adds 0 or 1. Only the
  // first-frame line is expected, since the bundle's single batch was made during the start and
  // the later wake-ups had nothing to commit.
  for (const std::string& m : logger.messages("qel::perf")) {
    turn_lines += m.starts_with("turn: ");
    first_frame_lines += m.starts_with("first frame: eval ");
  }
  EXPECT_EQ(turn_lines, 0u);
  EXPECT_EQ(first_frame_lines, 1u);
}

TEST_F(EngineTest, HelloBundleRunsOnTheEngineThreadAndLogsUnderJs) {
  EngineSetup setup;
  setup.kind = AppKind::CompiledBundle;
  setup.bundle = hello_bundle();
  // Stops here if the bundle was not found, so that the wait below does not run out for an
  // unrelated reason.
  ASSERT_FALSE(setup.bundle.empty());
  EngineStart s = make_start(std::move(setup));
  EventSender tx = s.sender;
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value());
  EXPECT_TRUE(logger.wait_for("js", "Hello from qel"));
  (void)tx.send(EngineEvent(Stop{}));
  thread->join();
  EXPECT_TRUE(shown().empty());
}

// One start of an engine and how it must end. Each row fills exactly one of `logged` and
// `failure_part`, and the loop takes an empty string to mean that no such line may appear.
struct BundleCase {
  const char* name;
  AppKind kind;
  std::vector<uint8_t> bundle;
  std::optional<std::string> fallback;
  const char* logged;        // under "js", empty for none
  const char* failure_part;  // of the "bundle failed" line, empty for none
};

TEST_F(EngineTest, BundlesEvaluateOrReportBundleFailed) {
  std::vector<uint8_t> foreign = compile("console.log('foreign ran');");
  // Overwrites the first byte of a valid bundle. The expected message reads it back as bytecode
  // version 27, against the bc28 in this engine's own identity, and with a source fallback the
  // same bytes must lead to the fallback being run instead.
  foreign[0] = 27;
  const BundleCase cases[] = {
      {"bytecode", AppKind::CompiledBundle, compile("console.log('bytecode ran');"), std::nullopt, "bytecode ran", ""},
      {"source", AppKind::SourceBundle, bytes_of("console.log('source ran');"), std::nullopt, "source ran", ""},
      {"garbage bytecode", AppKind::CompiledBundle, {28, 1, 2, 3}, std::nullopt, "", "bundle failed: "},
      {"other engine, source used", AppKind::CompiledBundle, foreign, "console.log('fallback ran');", "fallback ran",
       ""},
      {"other engine, no source", AppKind::CompiledBundle, foreign, std::nullopt, "",
       "bundle failed: the bundle's bytecode is not for this engine (quickjs-ng-0.17.0/bc28/le): bytecode version 27"},
      {"syntax error", AppKind::SourceBundle, bytes_of("let = ;"), std::nullopt, "", "bundle failed: SyntaxError: variable name expected"},
      {"throws", AppKind::SourceBundle, bytes_of("throw new Error('top level');"), std::nullopt, "",
       "bundle failed: Error: top level"},
      {"rejects", AppKind::SourceBundle, bytes_of("await Promise.reject(new Error('later'));"), std::nullopt, "",
       "bundle failed: Error: later"},
      {"NUL", AppKind::SourceBundle, bytes_of(std::string_view("1;\0", 3)), std::nullopt, "",
       "bundle failed: String contained internal null bytes"},
      // The engine's loader serves built-in modules and refuses files.
      {"imports qel", AppKind::SourceBundle, bytes_of("import * as q from 'qel'; console.log('imported ' + typeof q);"),
       std::nullopt, "imported object", ""},
      {"imports the runtime's modules", AppKind::SourceBundle,
       bytes_of("import * as q from 'qel'; import { signal, effect } from 'qel'; import { join } from 'path';"
                "const s = signal(1); let seen = 0; effect(() => { seen = s(); }); s.set(2);"
                "console.log([Object.keys(q).length, seen, join('a', '../b'), q.appInfo().development].join());"),
       std::nullopt, "84,2,b,false", ""},
      {"imports a sub-module by its own name", AppKind::SourceBundle, bytes_of("import 'qel/device';"), std::nullopt,
       "",
       "bundle failed: ReferenceError: could not load module 'qel/device' (only registered native modules and bundle "
       "chunks can be imported at run time)"},
      {"imports a file", AppKind::SourceBundle, bytes_of("import './util.js';"), std::nullopt, "",
       "bundle failed: ReferenceError: could not load module 'util.js' (only registered native modules and bundle "
       "chunks can be imported at run time)"},
  };
  for (const BundleCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink->errors.clear();
    int fatal_calls = 0;
    EngineSetup setup;
    setup.kind = c.kind;
    setup.bundle = c.bundle;
    setup.source_fallback = c.fallback;
    // Adds one only for an error of kind Bundle, so the later comparison with 1 checks the kind as
    // well as the number of calls.
    setup.fatal_hook = std::make_shared<std::function<void(const error::ScriptError&)>>(
        [&](const error::ScriptError& e) { fatal_calls += e.kind == error::ScriptErrorKind::Bundle; });
    // The rows share one logger that cannot be emptied, so the count taken here marks where this
    // row's lines begin and the older ones are erased from the copy below. The sink's errors, in
    // contrast, are cleared for each row.
    const size_t before = logger.lines().size();
    start_here(std::move(setup));
    ASSERT_TRUE(state) << "a failed bundle still yields an engine";
    std::vector<LogLine> lines = logger.lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    bool logged = false, failed = false;
    for (const auto& l : lines) {
      if (l.target != "js") continue;
      if (*c.logged && l.message == c.logged) logged = true;
      if (l.message.starts_with("bundle failed: ")) {
        failed = true;
        // A row may give only the start of the message, as the garbage bytecode row does, and a
        // stack that follows the message does not matter. The plain "bundle failed: " prefix
        // decides whether the bundle failed at all.
        if (*c.failure_part) {
          EXPECT_TRUE(l.message.starts_with(c.failure_part)) << l.message;
        }
        EXPECT_EQ(l.level, Level::Error);
      }
    }
    EXPECT_EQ(logged, *c.logged != '\0');
    EXPECT_EQ(failed, *c.failure_part != '\0');
    EXPECT_EQ(fatal_calls, failed ? 1 : 0);
    EXPECT_EQ(shown().size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_EQ(shown()[0].kind, error::ScriptErrorKind::Bundle);
    }
    // The hook refers to this iteration's fatal_calls, and the next start_here replaces the
    // record, so the engine has to be gone before either happens.
    state.reset();
  }
}

TEST_F(EngineTest, ABusyTimerIsInterruptedAfterItsBudgetAndTheEngineGoesOn) {
  start_here(source_setup("setTimeout(() => { for (;;) {} }, 0); setTimeout(() => console.log('after'), 1);"));
  ASSERT_TRUE(state);
  // Lets both timers, at 0 and 1 ms, become due in real time, so that the single turn below meets
  // the endless one and then the one that logs.
  std::this_thread::sleep_for(5ms);
  // Blocks for about the 2000 ms of the budget, because the first timer's loop ends only when the
  // interrupt stops it.
  run_turn(*state);
  bool interrupted = false;
  for (const auto& m : logger.messages("js"))
    if (m.starts_with(
            "uncaught exception: the script was interrupted: a call into JS exceeded its budget of 2000 ms\n"))
      interrupted = true;
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(logger.wait_for("js", "after", 0ms)) << "the next entry runs with a fresh deadline";
  // An interrupted entry is reported as an uncaught exception but does not end the script: the
  // host must not be marked fatal, or later timers would have no script to run in.
  EXPECT_FALSE(state->host->shared->has_fatal());
}

// The script catches the error itself, so the test shows that endless recursion ends as an
// ordinary exception and that the engine thread survives it. It needs a real engine thread,
// because the limit is measured against that thread's stack: on 8 MiB, the StackLimit rows bring a
// limit of 64 MiB down to 7 MiB.
TEST_F(EngineTest, DeepRecursionOnTheEngineThreadIsARangeError) {
  EngineSetup setup = source_setup(
      "function down(n) { return down(n + 1) + 1; }"
      "try { down(0); } catch (e) { console.log('caught ' + e.name); }");
  // Far past the thread's real stack: without the clamp this would crash.
  setup.limits.max_stack_size = 64ull * 1024 * 1024;
  EngineStart s = make_start(std::move(setup));
  EventSender tx = s.sender;
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value());
  EXPECT_TRUE(logger.wait_for("js", "caught RangeError"));
  (void)tx.send(EngineEvent(Stop{}));
  thread->join();
}

TEST_F(EngineTest, AnAllocationPastTheHeapLimitStopsTheScript) {
  // Each array stays reachable through `keep`, so a collection frees nothing and the heap grows
  // until the 16 MiB limit refuses an allocation.
  EngineSetup setup = source_setup("const keep = []; for (;;) keep.push(new Array(100000).fill(1.5));");
  setup.limits.memory_limit = 16ull * 1024 * 1024;
  start_here(std::move(setup));
  // Running out of memory still yields an engine, whose script context is then empty. Code that
  // enters the script of a started engine therefore cannot assume that a context exists.
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->host->shared->has_fatal());
  EXPECT_TRUE(logger.wait_for("js", "the script ran out of memory (the JS heap is limited to 16 MB)", 0ms));
  EXPECT_FALSE(state->host->context.borrow()->has_value()) << "the VM is shut down";
}

TEST_F(EngineTest, ANestedEntryStopsTheThread) {
  // In this style the child process runs the test program again from the start up to the death
  // statement, instead of going on from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state);
  // The inner entry is made while the outer one is still on the stack. The statement runs in the
  // child process, so the parent's engine is untouched and TearDown resets it as usual.
  EXPECT_DEATH(qel_js::host::enter_js(*state->host,
                                      [&](JSContext*) { qel_js::host::enter_js(*state->host, [](JSContext*) {}); }),
               "nested asynchronous JS runtime entry");
}

TEST_F(EngineTest, AManualClockAdvanceRunsTimersInVirtualTime) {
  EngineSetup setup = source_setup(
      "let n = 0; setInterval(() => { n += 1; console.log('tick ' + n); }, 250);");
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // Differences are taken from this instant, so the check does not depend on where a new
  // ManualClock begins.
  const Instant begin = state->clock->now();
  EXPECT_TRUE(advance_clock(*state, 1s, receiver(), false));
  EXPECT_EQ(state->clock->now() - begin, 1s);
  // The interval falls due at 250, 500, 750 and 1000 ms. The fourth tick shows that an advance
  // also runs what is due exactly at its target, and the later advance by zero shows that it is
  // not run twice.
  EXPECT_EQ(logger.messages("js"), (std::vector<std::string>{"tick 1", "tick 2", "tick 3", "tick 4"}));
  // A zero advance runs only what is due now: nothing.
  EXPECT_TRUE(advance_clock(*state, 0s, receiver(), false));
  EXPECT_EQ(logger.messages("js").size(), 4u);
}

// The engine's clock is the operating-system layer's clock source: one
// manual clock, installed for the layer and given to the engine, moves the
// script's timers and the UI side's queue timers and message times alike.
TEST_F(EngineTest, OneManualClockDrivesTheEngineAndTheUiQueue) {
  // Starts at 10 s, so the advance by one second has to read 11,000 ms on the layer's tick count.
  // A clock that began at zero would not tell a shared clock from one started separately as
  // clearly.
  auto clock = std::make_shared<qel_util::ManualClock>(Instant{} + 10s);
  os::clock::install(clock);
  os::window::testing::reset_for_testing();
  EngineSetup setup = source_setup("let n = 0; setInterval(() => { n += 1; console.log('tick ' + n); }, 250);");
  setup.clock = clock;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // The timer belongs to this thread's queue and no window. It is set after the clock is
  // installed, so its 400 ms are counted on the manual clock.
  ASSERT_TRUE(os::window::set_timer(os::Hwnd{}, 0, 400, nullptr).has_value());
  EXPECT_TRUE(advance_clock(*state, 1s, receiver(), false));
  EXPECT_EQ(logger.messages("js"), (std::vector<std::string>{"tick 1", "tick 2", "tick 3", "tick 4"}));
  // The UI queue saw the same second: its 400 ms timer is due, once.
  os::window::Msg msg;
  int timers = 0;
  // Empties the queue and counts timer messages. Although 400 ms fits twice into the second, one
  // message is expected, because nobody read the queue in between.
  while (os::window::peek_message(msg, os::Hwnd{}, 0, 0, os::window::PM_REMOVE)) {
    timers += msg.message == os::window::WM_TIMER;
  }
  EXPECT_EQ(timers, 1);
  // Reads the message the loop removed last, and so relies on a peek that finds nothing leaving
  // `msg` as it was.
  EXPECT_EQ(msg.time, 11'000u);  // tick_count of the shared clock
  EXPECT_EQ(os::clock::tick_count(), 11'000u);
  // The queue is reset while the manual clock is still installed, and only then does the layer get
  // its own clock back. Both are process-wide, so leaving either behind would reach into later
  // tests.
  os::window::testing::reset_for_testing();
  os::clock::install(nullptr);
}

TEST_F(EngineTest, FramesAtEveryFrameIntervalWhileWanted) {
  auto core = std::make_shared<CountingCore>();
  EngineSetup setup = source_setup("export default 1;");
  setup.clock = std::make_shared<qel_util::ManualClock>();
  setup.core = core;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // Set by hand, since the script draws nothing that would ask for a frame.
  state->frame_requested = true;
  EXPECT_TRUE(advance_clock(*state, kFrameInterval * 3, receiver(), true));
  // The default core makes the frame and clears the request, so one frame.
  EXPECT_EQ(core->frame_ticks, 1);
  // The clock began at Instant{}, so the frame was made at the first interval of the three and not
  // at the advance's target.
  EXPECT_EQ(*state->last_frame - Instant{}, kFrameInterval);
}

TEST_F(EngineTest, SettleReportsIdleAndAPendingTimer) {
  start_here(source_setup("setTimeout(() => {}, 5000);"));
  ASSERT_TRUE(state);
  std::optional<SettleReport> seen;
  // The reply is called before dispatch_event returns, so `seen` can be read right after it
  // without waiting.
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(Settle{[&](const SettleReport& r) { seen = r; }}), receiver()));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->idle);
  ASSERT_TRUE(seen->next_instant);
  // The timer was set for 5 s from the start, so more than 4 s left allows up to a second for a
  // slow machine between the start and this line.
  EXPECT_GT(*seen->next_instant, std::chrono::steady_clock::now() + 4s);
}

TEST_F(EngineTest, ASettleThatMeetsStopFailsAndReportsNotIdle) {
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state);
  (void)sender->send(EngineEvent(Stop{}));
  std::optional<SettleReport> seen;
  // The Stop is already queued when the settle begins, so the settle finds it while it works
  // through the channel. False tells the caller that the engine has to end, and the reply is still
  // made, so that whoever waits for it is not left waiting.
  EXPECT_FALSE(dispatch_event(*state, EngineEvent(Settle{[&](const SettleReport& r) { seen = r; }}), receiver()));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->idle);
}

// Each message posts another: the settle's rounds run out and it reports
// that the engine is not idle, instead of spinning forever.
TEST_F(EngineTest, ASettleWithMessagesThatKeepPostingEndsNotIdle) {
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state);
  EventSender tx = *sender;
  // Each closure that runs posts one new closure, so the hundred queued below stay a hundred
  // however many the settle handles. The lambda refers to the local `repost` and `tx`, so no
  // closure may run after this test's body.
  std::function<void()> repost = [&] { (void)tx.send(EngineEvent(RunClosure{[&] { repost(); }})); };
  for (int i = 0; i < 100; ++i) repost();
  std::optional<SettleReport> seen;
  // True, because running out of rounds is not a stop: the engine goes on and only the report says
  // that work is left.
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(Settle{[&](const SettleReport& r) { seen = r; }}), receiver()));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->idle);
  // The channel still holds the reposting closures; this releases them without running them.
  drop_engine_state(std::move(state), receiver());
}

TEST_F(EngineTest, PausedFramesIgnoreTicksUntilTheRestoringClosure) {
  auto core = std::make_shared<CountingCore>();
  EngineSetup setup = source_setup("export default 1;");
  setup.clock = std::make_shared<qel_util::ManualClock>();
  setup.core = core;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  int ran = 0;
  // The flag in the closure message makes it a pausing one. The closure itself runs in either
  // case, which is why `ran` reaches 3 at the end, while automatic frames are switched off until a
  // closure without the flag arrives.
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(RunClosure{[&] { ++ran; }, true}), receiver()));
  EXPECT_EQ(state->pause_state, 1);
  EXPECT_FALSE(state->auto_frame);
  // A second pausing closure keeps the first saved flag.
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(RunClosure{[&] { ++ran; }, true}), receiver()));
  // If the second pause saved auto_frame again, it would save the false left by the first one, and
  // the restoring closure below could not switch frames back on.
  EXPECT_EQ(state->pause_state, 1);
  const Instant clock_before = state->clock->now();
  // Asks for a frame while paused. The tick that follows must not reach the core or move the
  // manual clock, and the sink must have been asked for one frame by the end, after the restoring
  // closure.
  state->frame_requested = true;
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(FrameTick{}), receiver()));
  EXPECT_EQ(core->frame_ticks, 0);
  EXPECT_EQ(state->clock->now(), clock_before);
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(RunClosure{[&] { ++ran; }, false}), receiver()));
  EXPECT_EQ(state->pause_state, 2);
  EXPECT_TRUE(state->auto_frame);
  EXPECT_EQ(sink->frame_requests.load(), 1);
  EXPECT_EQ(ran, 3);
}

TEST_F(EngineTest, AnAdvanceTakenBackIsDropped) {
  EngineSetup setup = source_setup("export default 1;");
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // While the shared flag is true, the advance counts as handled but neither moves the clock nor
  // calls its completion. The same request with the flag cleared moves the clock by the full
  // second, so the flag alone makes the difference.
  auto taken = std::make_shared<std::atomic<bool>>(true);
  bool called = false;
  const Instant before = state->clock->now();
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(AdvanceClock{[&] { called = true; }, taken, 1s}), receiver()));
  EXPECT_FALSE(called);
  EXPECT_EQ(state->clock->now(), before);
  taken->store(false);
  EXPECT_TRUE(dispatch_event(*state, EngineEvent(AdvanceClock{[&] { called = true; }, taken, 1s}), receiver()));
  EXPECT_TRUE(called);
  EXPECT_EQ(state->clock->now() - before, 1s);
}

TEST_F(EngineTest, TheScriptsCallQueueWakesTheEngine) {
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state);
  // Empties the channel of what the start posted, so that the event read below can only come from
  // the wake of the call queue.
  while (receiver().try_recv()) {
  }
  qel_js::host::enter_lock_only(*state->host, [](JSContext* ctx) {
    qel_js::callbacks::wake(*qel_js::state::context_state(ctx)->callbacks.queue);
  });
  auto event = receiver().try_recv();
  ASSERT_TRUE(event) << "the call queue's notifier sent nothing";
  EXPECT_EQ(event->tag(), qel_core::messages::EngineEventTag::Wake);
  // One wake posts one message; a second would show that the notifier was called twice.
  EXPECT_FALSE(receiver().try_recv());
}

// Notes the turn count at every wake-up it handles, taking 1 ms for each.
class SlowCore final : public CoreHandler {
 public:
  // Notes the turn count before the message is handled. Two messages with the same count were
  // handled with no turn between them and so belong to one burst. The time is taken after the
  // sleep, so it marks the end of the message's 1 ms.
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (event.tag() == qel_core::messages::EngineEventTag::Wake) {
      std::this_thread::sleep_for(1ms);
      turns_seen.push_back(state.turns);
      handled_at.push_back(std::chrono::steady_clock::now());
    }
    return fallback.handle_event(host, state, std::move(event));
  }
  std::vector<uint64_t> turns_seen;
  std::vector<std::chrono::steady_clock::time_point> handled_at;
  CoreEventHandler fallback;
};

TEST_F(EngineTest, ABurstEndsAfterOneSixtiethOfASecondAndTheTurnRuns) {
  auto core = std::make_shared<SlowCore>();
  EngineSetup setup = source_setup("export default 1;");
  setup.core = core;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // Sixty messages of at least 1 ms each take 60 ms or more, which is longer than three bursts of
  // 16.7 ms, so the loop has to break the queue up several times.
  for (int i = 0; i < 60; ++i) (void)sender->send(EngineEvent(qel_core::messages::Wake{}));
  (void)sender->send(EngineEvent(Stop{}));
  const auto loop_began = std::chrono::steady_clock::now();
  // Runs on the test thread and returns when it reaches the Stop queued behind the wake-ups, so no
  // second thread takes part and the core's vectors can be read directly.
  run_loop(*state, receiver());
  ASSERT_EQ(core->turns_seen.size(), 60u);
  // At least 1 ms each: the first burst holds at most 17 messages, and the
  // check after each message ends it once 16.7 ms have passed.
  const uint64_t first = core->turns_seen.front();
  size_t in_first = 0;
  while (in_first < 60 && core->turns_seen[in_first] == first) ++in_first;
  EXPECT_LE(in_first, 18u);
  // A burst that ended with messages still queued lasted its 1/60 s: it began
  // after the previous burst's last message, so the time from that message
  // (or from the loop's start) to its own last one is at least that long,
  // however slowly a loaded machine runs each message.
  auto burst_began = loop_began;
  for (size_t i = 0; i + 1 < core->turns_seen.size(); ++i) {
    // Skips pairs inside one burst. The last burst is never measured, because it ended when the
    // queue ran out of wake-ups and not at the time limit.
    if (core->turns_seen[i + 1] == core->turns_seen[i]) continue;
    EXPECT_GE(core->handled_at[i] - burst_began, std::chrono::microseconds(16'666)) << "burst ending at message " << i;
    burst_began = core->handled_at[i];
  }
  EXPECT_EQ(core->turns_seen[in_first], first + 1) << "one turn between two bursts";
  // With about 17 messages to a burst, 60 messages need at least four bursts, so the last one sees
  // a count of first + 3 or more.
  EXPECT_GT(core->turns_seen.back(), first + 2);
}

TEST_F(EngineTest, StopAmongTheEarlyEventsYieldsNoEngine) {
  EngineStart s = make_start(source_setup("console.log('never');"));
  bool deferred_ran = false;
  (void)s.sender.send(EngineEvent(RunClosure{[&] { deferred_ran = true; }}));
  (void)s.sender.send(EngineEvent(Stop{}));
  // The closure came before the Stop but was put off until the first frame, which never comes. The
  // start gives up before the bundle is evaluated, so nothing is logged under "js" and no state is
  // returned.
  EXPECT_EQ(start(s), nullptr);
  EXPECT_FALSE(deferred_ran);
  EXPECT_TRUE(logger.messages("js").empty());
}

TEST_F(EngineTest, TeardownReleasesQueuedMessagesWithoutCallingThem) {
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state);
  bool called = false;
  (void)sender->send(EngineEvent(RunClosure{[&] { called = true; }}));
  // Releases the queued closure instead of running it, since by now there is no engine for it to
  // work on. The receiver belongs to the record and not to the state, so it can still be asked
  // afterwards whether it is empty.
  drop_engine_state(std::move(state), receiver());
  EXPECT_FALSE(called);
  EXPECT_TRUE(receiver().is_empty());
}

// A reactive value that reports its release.
struct ReleaseProbe {
  // Calls `released` from the destructor. Copying is deleted, which also rules out an implicit
  // move, so the object is made in place and its release is reported exactly once.
  explicit ReleaseProbe(std::function<void()> released) : released(std::move(released)) {}
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;
  ~ReleaseProbe() { released(); }
  std::function<void()> released;
};

TEST_F(EngineTest, TeardownCancelsPendingWorkAndShutsDownloadsBeforeTheReactiveRuntime) {
  start_here(source_setup("export default 1;"));
  ASSERT_TRUE(state && state->core_state);
  namespace reactive = qel_core::reactive;
  namespace executor = qel_core::executor;
  // A reference of the test's own, so the task list can still be asked about the timer while the
  // engine state is being taken apart.
  std::shared_ptr<executor::TaskExecutor> tasks = state->executor;
  qel_core::state::CoreState& core = *state->core_state;

  // An evaluation still waiting for its web view, its time-out task queued.
  qel_core::state::PendingEvaluation evaluation;
  evaluation.reply = executor::make_reply<executor::WebEvaluationOutcome>();
  // Sixty seconds is far longer than the test runs, so the timer can leave the executor only by
  // being cancelled and not by firing.
  evaluation.timer = executor::schedule_timer(*tasks, executor::kCoreOwnerTag,
                                              qel_core::records::Duration::from_millis(60000), executor::TaskRecord{});
  // The id is read here because the evaluation, and the timer handle with it, is moved into the
  // pending map on the next line.
  const uint64_t timer = evaluation.timer.id();
  core.web_evaluations.pending.emplace(1, std::move(evaluation));

  // A staged download the web view let go of, and one it still writes.
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                       ("engine-teardown-downloads-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / ".staging");
  const std::filesystem::path released_file = folder / ".staging" / "done.part";
  const std::filesystem::path held_file = folder / ".staging" / "held.part";
  std::ofstream(released_file) << "x";
  std::ofstream(held_file) << "x";
  auto registry = std::make_shared<qel_core::webview::downloads::DownloadCleanupRegistry>();
  core.downloads.cleanup = registry;
  // Both downloads are registered for web view 7 with an existing file on disk. Only "done" is
  // released afterwards, so teardown may delete done.part but has to leave held.part alone.
  registry->insert(7, "done", {released_file.string(), folder.string(), true});
  registry->insert(7, "held", {held_file.string(), folder.string(), true});
  (void)registry->release_by_key(7, "done");

  bool cleaned = false;
  bool released = false;
  // The flags start out so that the checks fail if the probe is never released: timer_left begins
  // true and is expected false, the other two begin false and are expected true.
  bool timer_left = true;
  bool downloads_shut = false;
  {
    // Makes the engine's reactive runtime the current one for the calls in this block. The scope
    // ends before the teardown, so the runtime is not still in use here when it is destroyed.
    reactive::RuntimeScope scope(*state->reactive);
    const uint32_t owner = reactive::create_owner();
    reactive::OwnerGuard guard = reactive::push_owner(owner);
    reactive::on_cleanup(reactive::make_cleanup([&] { cleaned = true; }));
    (void)reactive::create_signal(reactive::make_value<ReleaseProbe>([&] {
                                    // Runs at the moment the reactive runtime frees the signal's
                                    // value and records what is already gone by then. That turns
                                    // an order inside the teardown into values: the timer has to
                                    // be cancelled and the released download forgotten before this
                                    // line runs.
                                    released = true;
                                    timer_left = tasks->contains_task(timer);
                                    downloads_shut = !registry->holds(7, "done");
                                  }),
                                  reactive::Equality::Always, nullptr);
    reactive::pop_owner(guard);
  }
  // The counter covers the whole process, so only its growth across the teardown counts.
  const uint64_t threads = qel_core::webview::downloads::cleanup_threads_started();
  drop_engine_state(std::move(state), receiver());

  EXPECT_TRUE(released);
  EXPECT_FALSE(timer_left);
  EXPECT_TRUE(downloads_shut);
  // Destroying the runtime frees its values but does not run the owner's cleanup callbacks, so
  // `cleaned` stays false.
  EXPECT_FALSE(cleaned);
  EXPECT_EQ(qel_core::webview::downloads::cleanup_threads_started() - threads, 1u);
  // The file is deleted on the cleanup thread, which may finish after the teardown has returned,
  // so the test waits up to 500 times 10 ms, that is 5 s.
  for (int i = 0; i < 500 && std::filesystem::exists(released_file); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(released_file));
  EXPECT_TRUE(std::filesystem::exists(held_file)) << "the web view still writes it";
  EXPECT_TRUE(registry->holds(7, "held"));
  std::filesystem::remove_all(folder);
}

TEST(GcDeadline, WaitsForQuietNeverWithinOneSecondAndNotPastTheGap) {
  const Instant t0 = Instant{} + 100s;
  // A default state is enough here, since the deadline is worked out from the recorded instants
  // without a running script.
  EngineState state;
  // Last collection 0.5 s ago, last message 1 s ago: one second after the collection.
  state.last_collection = t0 - 500ms;
  state.last_event = t0 - 1s;
  // Quiet was reached 300 ms after the last message, at t0 - 700 ms, but a collection must wait 1
  // s after the previous one, and t0 + 500 ms is the later of the two.
  EXPECT_EQ(gc_deadline(state, t0), t0 + 500ms);
  // A steady stream of messages: 5 s after the last collection, or 30 s while frames tick.
  state.last_collection = t0;
  state.last_event = t0 + 20s;
  // The quiet time would end at t0 + 20.3 s, but the 5 s gap caps it. The deadline is therefore
  // already in the past, which means that a collection is overdue.
  EXPECT_EQ(gc_deadline(state, t0 + 20s), t0 + 5s);
  state.last_tick = t0 + 20s - 50ms;
  // A tick 50 ms ago raises the cap to 30 s, so the quiet time at t0 + 20.3 s now comes first.
  // With messages up to t0 + 40 s it would be t0 + 40.3 s, and the cap of t0 + 30 s wins again.
  EXPECT_EQ(gc_deadline(state, t0 + 20s), t0 + 20s + 300ms);
  state.last_event = t0 + 40s;
  state.last_tick = t0 + 40s - 50ms;
  EXPECT_EQ(gc_deadline(state, t0 + 40s), t0 + 30s);
}

// The collection itself: never within 1 s of the last one, and while
// messages keep coming only once it is 5 s overdue (30 s while frames tick).
TEST(GcDeadline, CollectionGapsUnderQuietAndUnderMessages) {
  const Instant t0 = Instant{} + 100s;
  struct Case {
    const char* name;
    std::chrono::nanoseconds since_collection;
    std::chrono::nanoseconds since_message;
    bool ticking;
    bool messages_waiting;
    bool due;
  };
  // The rows sit in pairs on either side of a limit: 900 ms and 1 s for the shortest gap, 4.9 s
  // and 5 s with messages waiting, 29.9 s and 30 s when frames tick too. The row with 200 ms since
  // the last message fails on the 300 ms of quiet alone, since its 2 s gap is long enough.
  const Case cases[] = {
      {"quiet, 0.9 s after the last", 900ms, 400ms, false, false, false},
      {"quiet, 1 s after the last", 1s, 400ms, false, false, true},
      {"quiet for less than 300 ms", 2s, 200ms, false, false, false},
      {"messages waiting, 4.9 s", 4900ms, 0ms, false, true, false},
      {"messages waiting, 5 s", 5s, 0ms, false, true, true},
      {"messages and frames, 5 s", 5s, 0ms, true, true, false},
      {"messages and frames, 29.9 s", 29900ms, 0ms, true, true, false},
      {"messages and frames, 30 s", 30s, 0ms, true, true, true},
  };
  for (const Case& c : cases) {
    EngineState state;
    state.tree_changed = true;
    state.last_collection = t0 - c.since_collection;
    state.last_event = t0 - c.since_message;
    if (c.ticking) state.last_tick = t0 - 50ms;
    EXPECT_EQ(collection_due(state, t0, c.messages_waiting), c.due) << c.name;
    // The same instants are asked about again with no change to the tree, and no gap, however
    // long, makes a collection due then.
    state.tree_changed = false;
    EXPECT_FALSE(collection_due(state, t0, c.messages_waiting)) << c.name << ": nothing changed";
  }
}

TEST_F(EngineTest, ScriptReportsLogShowAndCallTheHookOnlyForFatalKinds) {
  int hook_calls = 0;
  ScriptReporter reporter{std::make_shared<std::function<void(const error::ScriptError&)>>(
                              [&](const error::ScriptError&) { ++hook_calls; }),
                          std::make_shared<const error::ScriptErrorOrigin>()};
  // The text is split at its first newline: the first line becomes the message shown and the rest
  // the stack, while the log line keeps both.
  report_error(reporter, sink.get(), error::ScriptErrorKind::Bundle, kBundleFailed, "Error: x\n    at f (a.js:1)");
  report_error(reporter, sink.get(), error::ScriptErrorKind::HotUpdate, "hot update failed", "Error: y");
  report_error(reporter, sink.get(), error::ScriptErrorKind::Stopped, kStopped, "z");
  report_uncaught_error(reporter, sink.get(), "Error: w");
  // All four reports are logged and shown, but only two of them reach the hook.
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(logger.messages("js"), (std::vector<std::string>{"bundle failed: Error: x\n    at f (a.js:1)",
                                                              "hot update failed: Error: y", "stopped: z",
                                                              "uncaught exception: Error: w"}));
  ASSERT_EQ(shown().size(), 4u);
  EXPECT_EQ(shown()[0].message, "Error: x");
  EXPECT_EQ(shown()[0].stack, "    at f (a.js:1)");
  EXPECT_EQ(shown()[0].origin, reporter.origin);
  EXPECT_EQ(shown()[3].kind, error::ScriptErrorKind::Uncaught);
  // The switch silences the whole reporter, so the log, the sink and the hook must all keep their
  // earlier counts after one more report.
  reporter.off_switch->store(true);
  report_error(reporter, sink.get(), error::ScriptErrorKind::Bundle, kBundleFailed, "muted");
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(logger.messages("js").size(), 4u);
  EXPECT_EQ(shown().size(), 4u);
}

}  // namespace
}  // namespace qel_engine::engine

namespace qel_engine::engine {
namespace {

using qel_core::messages::HostEvent;

constexpr std::string_view kHostChannelTarget = "qel_engine::host_channel";

// Holds the engine inside its Stop until the test lets it end, so that
// messages sent meanwhile arrive while the engine is quitting.
class HeldStopCore final : public CoreHandler {
 public:
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (event.tag() == qel_core::messages::EngineEventTag::Stop) {
      // A promise can be set once and its future taken once, so this core can handle a single
      // Stop.
      stopping.set_value();
      release.get_future().wait();
    }
    return fallback.handle_event(host, state, std::move(event));
  }
  std::promise<void> stopping;
  std::promise<void> release;
  CoreEventHandler fallback;
};

// Takes the link's mutex itself, so it must not be called from a block that already holds it.
std::vector<std::string> kept_names(host_channel::HostLink& link) {
  std::lock_guard lock(link.mutex);
  std::vector<std::string> names;
  for (const auto& [name, payload] : link.kept_events) names.push_back(name);
  return names;
}

// Records the host events that reach the core, and whether the bundle had
// run when the first one came.
class HostEventCore final : public CoreHandler {
 public:
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (auto* host_event = event.get_if<HostEvent>()) {
      // Looks at the script only for the first event, because a later one could not show whether
      // the bundle had run before it. The global `ran` is set by the test's bundle; before that it
      // is undefined and converts to false. The comparison with 1 also rules out the -1 of a
      // failed conversion.
      if (names.empty() && host) {
        qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
          qel_js::handles::Value global(ctx, JS_GetGlobalObject(ctx));
          qel_js::handles::Value ran(ctx, JS_GetPropertyStr(ctx, global.get(), "ran"));
          script_ran_first = JS_ToBool(ctx, ran.get()) == 1;
        });
      }
      names.push_back(host_event->name);
    }
    return fallback.handle_event(host, state, std::move(event));
  }
  std::vector<std::string> names;
  bool script_ran_first = false;
  CoreEventHandler fallback;
};

TEST_F(EngineTest, HostEventsThatArriveWhileTheEngineQuitsReachTheNextEngineInOrder) {
  auto [link, counter] = host_channel::new_host_link();
  auto core = std::make_shared<HeldStopCore>();
  EngineSetup setup = source_setup("export default 1;");
  setup.host_link = link;
  setup.host_call_counter = counter;
  setup.core = core;
  EngineStart s = make_start(std::move(setup));
  EventSender tx = s.sender;
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value());
  (void)tx.send(EngineEvent(Stop{}));
  // From here on the engine thread is inside its Stop, so the messages sent below are certain to
  // arrive while it quits and not before.
  core->stopping.get_future().wait();
  for (const char* name : {"first", "second", "third"})
    (void)tx.send(EngineEvent(HostEvent{name, qel_util::JsonValue(std::string(name))}));
  bool frame_ran = false;
  (void)tx.send(EngineEvent(RunClosure{[&] { frame_ran = true; }}));
  // Lets the Stop go on. The join after it ensures that the teardown is over before the kept
  // events are read.
  core->release.set_value();
  thread->join();

  EXPECT_FALSE(frame_ran) << "a queued non-host message is released without effect";
  EXPECT_EQ(kept_names(*link), (std::vector<std::string>{"first", "second", "third"}));
  {
    std::lock_guard lock(link->mutex);
    EXPECT_EQ(link->attachment, nullptr) << "the stopped engine no longer holds the channel";
    EXPECT_EQ(link->kept_events.front().second, qel_util::JsonValue(std::string("first")));
  }

  // The next engine for the same channel hands them to its core once its
  // bundle has run, in order.
  auto next_core = std::make_shared<HostEventCore>();
  EngineSetup next = source_setup("globalThis.ran = true;");
  next.host_link = link;
  next.host_call_counter = counter;
  next.core = next_core;
  start_here(std::move(next));
  ASSERT_TRUE(state);
  // The start has taken the kept events off the link and passed them to its core, so a third
  // engine would not receive them again.
  EXPECT_TRUE(kept_names(*link).empty());
  EXPECT_EQ(next_core->names, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(next_core->script_ran_first);
}

TEST_F(EngineTest, TeardownKeepsTheLast256HostEventsAndWarnsForEachDroppedOne) {
  auto [link, counter] = host_channel::new_host_link();
  EngineSetup setup = source_setup("export default 1;");
  setup.host_link = link;
  setup.host_call_counter = counter;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  for (int i = 0; i < 300; ++i)
    (void)sender->send(EngineEvent(HostEvent{fmt::format("e{}", i), qel_util::JsonValue(static_cast<double>(i))}));
  drop_engine_state(std::move(state), receiver());

  std::vector<std::string> expected_kept;
  // At most 256 events are kept and the oldest go first: of 300, the 44 from e0 to e43 are
  // dropped, each with its own warning, and e44 to e299 remain.
  for (int i = 44; i < 300; ++i) expected_kept.push_back(fmt::format("e{}", i));
  EXPECT_EQ(kept_names(*link), expected_kept);
  std::vector<std::string> expected_warnings;
  for (int i = 0; i < 44; ++i)
    expected_warnings.push_back(fmt::format("qel/host: the app stopped; the oldest kept event (\"e{}\") was dropped", i));
  EXPECT_EQ(logger.messages(kHostChannelTarget), expected_warnings);
  EXPECT_TRUE(receiver().is_empty());
}

TEST_F(EngineTest, ALateTeardownOfAnOlderEngineLeavesTheChannelToItsSuccessor) {
  auto [link, counter] = host_channel::new_host_link();
  EngineSetup first = source_setup("export default 1;");
  first.host_link = link;
  first.host_call_counter = counter;
  start_here(std::move(first));
  ASSERT_TRUE(state);
  // The first engine and its record are moved out together, because the next start_here overwrites
  // both members while this engine still has to be torn down with its own receiver.
  std::unique_ptr<EngineState> older = std::move(state);
  std::optional<EngineStart> older_record = std::move(record);

  EngineSetup second = source_setup("export default 2;");
  second.host_link = link;
  second.host_call_counter = counter;
  start_here(std::move(second));
  ASSERT_TRUE(state);

  (void)older_record->sender.send(EngineEvent(HostEvent{"old", qel_util::JsonValue()}));
  drop_engine_state(std::move(older), older_record->receiver);
  // The older engine no longer holds the channel, so its leftover event is released and not kept;
  // otherwise it would turn up among the events meant for the successor's follower.
  EXPECT_TRUE(kept_names(*link).empty());
  {
    std::lock_guard lock(link->mutex);
    ASSERT_NE(link->attachment, nullptr);
    // The attachment has to be the second engine's, shown by its channel, and still open: a
    // teardown that cleared the link without checking whose it is would cut off the running
    // engine.
    EXPECT_TRUE(link->attachment->engine.same_channel(*sender));
    EXPECT_FALSE(link->attachment->closed.load());
  }
  (void)sender->send(EngineEvent(HostEvent{"new", qel_util::JsonValue()}));
  drop_engine_state(std::move(state), receiver());
  EXPECT_EQ(kept_names(*link), (std::vector<std::string>{"new"}));
}

TEST_F(EngineTest, EntryBudgetsRunOnTheRealClockUnderAManualClock) {
  EngineSetup setup = source_setup("setTimeout(() => { for (;;) {} }, 0); setTimeout(() => console.log('after'), 1);");
  setup.clock = std::make_shared<qel_util::ManualClock>();
  setup.limits.call_budget = 50ms;
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // Virtual time stands still inside the loop; the real-time budget ends it.
  EXPECT_TRUE(advance_clock(*state, 1ms, receiver(), false));
  EXPECT_TRUE(logger.wait_for(
      "js", "uncaught exception: the script was interrupted: a call into JS exceeded its budget of 50 ms", 0ms));
  EXPECT_TRUE(logger.wait_for("js", "after", 0ms));
}

// --- Frame statistics ---------------------------------------------------------

class PerfOverlayTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start_here(source_setup("export default 1;"));
    ASSERT_TRUE(state);
  }
  // The ambient figures of the engine's reactive runtime (none before the
  // first summary).
  qel_core::ambient::FrameStatsSummary ambient_figures() {
    // None is returned both when the signal was never made and when its value is empty, so callers
    // see "no figures" in either case. The runtime scope is needed for the read that follows.
    if (!state->reactive->ambient.frame_stats) return std::nullopt;
    qel_core::reactive::RuntimeScope scope(*state->reactive);
    auto value = qel_core::reactive::get<qel_core::ambient::FrameStatsSummary>(*state->reactive->ambient.frame_stats);
    EXPECT_TRUE(value.has_value());
    return value ? *value : std::nullopt;
  }
  bool overlay_on() {
    qel_core::reactive::RuntimeScope scope(*state->reactive);
    return *qel_core::reactive::get<bool>(*state->overlay_signal, "overlay", false);
  }
  // JSON of a device value as the script sees it.
  std::string script_value(qel_js::host::DeviceValue which) {
    std::string out;
    // The handles are local to the closure, so they are released while the script is still
    // entered; only the copied text leaves it.
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      qel_js::handles::Value signal(ctx, qel_js::host::device_signal(ctx, which));
      qel_js::handles::Value value(ctx, JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr));
      qel_js::handles::Value json(ctx, JS_JSONStringify(ctx, value.get(), JS_UNDEFINED, JS_UNDEFINED));
      qel_js::handles::CString text(ctx, json.get());
      out = text.str();
    });
    return out;
  }
};

TEST_F(PerfOverlayTest, TheSwitchTurnsTheDisplayOnAndOffAndEachSummaryIsPublished) {
  auto recorder = std::make_shared<perf::PerfStats>();
  const Instant before = std::chrono::steady_clock::now();
  ASSERT_TRUE(dispatch_event(*state, EngineEvent(qel_core::messages::PerfRecorderSwitch{recorder}), receiver()));
  EXPECT_TRUE(overlay_on());
  EXPECT_EQ(script_value(qel_js::host::DeviceValue::FpsEnabled), "true");
  ASSERT_TRUE(state->next_overlay);
  // The switch sets the next summary one second after its own time, which lies between `before`
  // and the clock reading on the next line, so the two checks bracket it without an exact instant.
  EXPECT_GE(*state->next_overlay, before + 1s);
  EXPECT_LE(*state->next_overlay, std::chrono::steady_clock::now() + 1s);

  // Five presents a frame apart with drawn work: the first four are skipped
  // as start-up frames, so one is recorded, whose 20 ms work is over budget.
  const Instant t0 = std::chrono::steady_clock::now();
  recorder->set_process_gauges(4096, std::nullopt);
  for (int i = 0; i < 5; ++i) {
    // At 60 Hz a frame has about 16.7 ms, so 20 ms of work is over budget. The fifth present is
    // the one that counts, which gives the single dropped frame expected below.
    recorder->add_frame_time(20ms, true);
    recorder->record_present(t0 + i * 16ms, 60.0f);
  }
  const Instant due = t0 + 100ms;
  // Called directly with a chosen instant, so the test need not wait for the second to pass; the
  // next summary is then counted from that instant and not from the real clock.
  update_perf_overlay(*state, due);
  EXPECT_EQ(*state->next_overlay, due + 1s);
  const auto figures = ambient_figures();
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->first, std::optional<uint64_t>(4096));
  EXPECT_EQ(figures->second, std::optional<float>(60.0f));
  EXPECT_EQ(figures->third, 0.0f) << "one frame in the last second gives no rate";
  EXPECT_EQ(figures->fourth, 1.0f);
  EXPECT_EQ(script_value(qel_js::host::DeviceValue::PerfStats),
            R"({"fps":0,"refreshRate":60,"dropped":1,"memory":4096})");
  // The first summary sampled the script heap into the record.
  const auto gauges = recorder->summarize(due).engine_gauges;
  ASSERT_TRUE(gauges);
  EXPECT_GT(gauges->heap_bytes, 0u);
  EXPECT_GT(gauges->objects, 0u);

  // A switch without a recorder turns the display off. The recorder, the next summary and both
  // published forms of the figures have to go together, or the script would go on showing old
  // numbers.
  ASSERT_TRUE(dispatch_event(*state, EngineEvent(qel_core::messages::PerfRecorderSwitch{}), receiver()));
  EXPECT_FALSE(overlay_on());
  EXPECT_FALSE(state->next_overlay);
  EXPECT_FALSE(state->perf);
  EXPECT_FALSE(ambient_figures());
  EXPECT_EQ(script_value(qel_js::host::DeviceValue::PerfStats), "null");
  EXPECT_EQ(script_value(qel_js::host::DeviceValue::FpsEnabled), "false");
}

TEST_F(PerfOverlayTest, ASwitchBeforeTheScriptRunsShowsInItsValue) {
  // SetUp has already started an engine, which has to go before its record is replaced. start_here
  // cannot be used here, because the switch must be in the channel before start runs.
  state.reset();
  record.emplace(make_start(source_setup("export default 1;")));
  auto recorder = std::make_shared<perf::PerfStats>();
  (void)record->sender.send(EngineEvent(qel_core::messages::PerfRecorderSwitch{recorder}));
  state = start(*record);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->perf, recorder);
  EXPECT_TRUE(overlay_on());
  // The value is right even though the switch arrived before the script ran, so the script needs
  // no later change to learn about it.
  EXPECT_EQ(script_value(qel_js::host::DeviceValue::FpsEnabled), "true");
}

TEST_F(EngineTest, TheWaitLoopWakesForTheSummaryWithoutMessages) {
  auto recorder = std::make_shared<perf::PerfStats>();
  EngineStart s = make_start(source_setup("export default 1;"));
  EventSender tx = s.sender;
  (void)tx.send(EngineEvent(qel_core::messages::PerfRecorderSwitch{recorder}));
  auto thread = start_engine_thread(std::move(s));
  ASSERT_TRUE(thread.has_value());
  // The first summary samples the engine gauges about a second after the
  // switch, with no message to wake the loop.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!recorder->summarize().engine_gauges && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(recorder->summarize().engine_gauges);
  (void)tx.send(EngineEvent(Stop{}));
  thread->join();
}

}  // namespace
}  // namespace qel_engine::engine

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;

// The updates of one node among the batches handed out since `from`.
std::vector<const ViewUpdate*> updates_of(const std::vector<std::vector<ViewUpdate>>& batches, size_t from,
                                          vu::ViewUpdateTag tag, uint32_t node) {
  // The pointers lead into `batches`, so the tests build and use them while they hold the sink's
  // mutex. They come in the order the updates were sent, so back() is the newest. A `from` equal
  // to the number of batches gives an empty result.
  std::vector<const ViewUpdate*> out;
  for (size_t b = from; b < batches.size(); ++b) {
    for (const ViewUpdate& u : batches[b]) {
      if (u.tag() == tag && vu::view_update_node(u) == node) out.push_back(&u);
    }
  }
  return out;
}

// A script's class names style its elements end to end: padding places the
// child, the background reaches the paint record, a class change that only
// moves the child sends no paint, inline style beats a class and an
// important class beats inline style.
TEST_F(EngineTest, ClassNamesStyleElementsThroughTheFrameUpdate) {
  EngineSetup setup = source_setup(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    prop(view, 'class', 'p-4 bg-red-500');
    const child = element('view');
    prop(child, 'style', { width: 10, height: 10 });
    append(view, child);
    append(root, view);
    for (let i = 0; i < 2; i++) {
      const other = element('view');
      prop(other, 'class', 'foo');
      append(root, other);
    }
    setTimeout(() => prop(view, 'class', 'p-2 bg-red-500'), 100);
    setTimeout(() => prop(view, 'style', { backgroundColor: 'blue' }), 200);
    setTimeout(() => prop(view, 'class', 'p-2 !bg-red-500'), 300);
  )");
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  // The node numbers are the ones this script's elements get, in the order it makes them; adding
  // an element before these would shift them.
  constexpr uint32_t kView = 2;
  constexpr uint32_t kChild = 4;
  // Colours are packed with red in the highest byte and alpha in the lowest, so the opaque blue
  // checked further down is 0x0000FFFF.
  constexpr uint32_t kRed = 0xFB2C36FFu;
  auto frames = [&](size_t from) { return updates_of(sink->batches, from, vu::ViewUpdateTag::SetFrame, kChild); };
  auto paints = [&](size_t from) { return updates_of(sink->batches, from, vu::ViewUpdateTag::SetPaint, kView); };
  // Moves nothing: it returns the number of batches so far, used as a mark from which the next
  // check looks. It takes the sink's mutex and is therefore called outside the blocks that hold
  // it, while `frames` and `paints` do not lock and are called inside them.
  auto advance = [&] {
    std::lock_guard lock(sink->mutex);
    return sink->batches.size();
  };

  size_t mark = advance();
  ASSERT_GE(mark, 1u);
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(frames(0).size(), 1u);
    // p-4 is 16 pixels of padding, which places the child at 16, 16; p-2 later brings it to 8, 8.
    EXPECT_EQ(frames(0)[0]->get_if<vu::SetFrame>()->frame, (qel_core::records::RectF{16, 16, 10, 10}));
    ASSERT_FALSE(paints(0).empty());
    EXPECT_EQ(paints(0).back()->get_if<vu::SetPaint>()->paint->background_color, kRed);
  }

  // Each advance of 100 ms makes exactly one of the script's three timers due and lets the frame
  // be made within the same call, so what comes after the mark belongs to that one change.
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(frames(mark).size(), 1u);
    EXPECT_EQ(frames(mark)[0]->get_if<vu::SetFrame>()->frame, (qel_core::records::RectF{8, 8, 10, 10}));
    EXPECT_TRUE(paints(mark).empty()) << "only the padding changed";
  }
  mark = advance();
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(paints(mark).size(), 1u);
    EXPECT_EQ(paints(mark)[0]->get_if<vu::SetPaint>()->paint->background_color, 0x0000FFFFu) << "inline beats a class";
  }
  mark = advance();
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(paints(mark).size(), 1u);
    EXPECT_EQ(paints(mark)[0]->get_if<vu::SetPaint>()->paint->background_color, kRed) << "important beats inline";
  }
  const std::vector<std::string> warnings = logger.messages("qel_core::tree::classes");
  // The line must appear once in the whole run, although several frames were made after the class
  // was set.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "unknown classes: foo, on View #6"), 1);
}

// The theme object set on the root restyles a class that only it names in
// the same turn's frame, and `disabled` drives the disabled variant.
TEST_F(EngineTest, TailwindThemeAndDisabledReachTheFrame) {
  EngineSetup setup = source_setup(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    prop(view, 'class', 'bg-brand-500');
    append(root, view);
    const dimmed = element('view');
    prop(dimmed, 'class', 'opacity-100 disabled:opacity-50');
    prop(dimmed, 'disabled', true);
    append(root, dimmed);
    prop(root, 'tailwindTheme', JSON.stringify({ colors: { brand: { 500: '#123456' } } }));
    setTimeout(() => prop(dimmed, 'disabled', false), 100);
  )");
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  constexpr uint32_t kView = 2;
  constexpr uint32_t kDimmed = 4;
  auto paints = [&](size_t from, uint32_t node) {
    return updates_of(sink->batches, from, vu::ViewUpdateTag::SetPaint, node);
  };
  size_t mark = 0;
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_FALSE(paints(0, kView).empty());
    // The theme is set after the view already has its class, so this value also shows that the
    // class was resolved again. '#123456' becomes 0x123456FF, with full alpha added.
    EXPECT_EQ(paints(0, kView).back()->get_if<vu::SetPaint>()->paint->background_color, 0x123456FFu);
    ASSERT_FALSE(paints(0, kDimmed).empty());
    EXPECT_EQ(paints(0, kDimmed).back()->get_if<vu::SetPaint>()->paint->opacity, 0.5f);
    mark = sink->batches.size();
  }
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    // Clearing `disabled` sends a single paint, in which opacity-100 applies again because the
    // variant no longer does.
    ASSERT_EQ(paints(mark, kDimmed).size(), 1u);
    EXPECT_EQ(paints(mark, kDimmed)[0]->get_if<vu::SetPaint>()->paint->opacity, 1.0f);
  }
}

// The accessibility label reaches the frame in the element's paint record;
// setting it again sends nothing.
TEST_F(EngineTest, TheAccessibilityLabelReachesTheFrameOnce) {
  EngineSetup setup = source_setup(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    append(root, view);
    prop(view, 'accessibilityLabel', 'Close');
    setTimeout(() => prop(view, 'accessibilityLabel', 'Close'), 100);
  )");
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  start_here(std::move(setup));
  ASSERT_TRUE(state);
  constexpr uint32_t kView = 2;
  auto paints = [&](size_t from) { return updates_of(sink->batches, from, vu::ViewUpdateTag::SetPaint, kView); };
  size_t mark = 0;
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(paints(0).size(), 1u);
    // A reference into the recorded paint, so it is used only inside this block, while the mutex
    // keeps the batches as they are.
    const auto& label = paints(0)[0]->get_if<vu::SetPaint>()->paint->accessibility_label;
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "Close");
    mark = sink->batches.size();
  }
  // The timer sets the same text again. The advance would make a frame if the label counted as
  // changed, so an empty result after the mark shows that equal values are filtered out.
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    EXPECT_TRUE(paints(mark).empty()) << "an equal label marks nothing";
  }
}

// A class list compiles with the class string through the running path: its
// classes reach the frame with the string's, and an empty list takes only
// its own away. The window margin set on the root is the core's.
TEST_F(EngineTest, TheClassListStylesTheFrameWithTheClassString) {
  start_frame_script(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    prop(view, 'class', 'opacity-50');
    prop(view, 'classList', { 'bg-red-500': true, 'bg-blue-500': false });
    append(root, view);
    prop(root, 'snapToWindowMargin', 12);
    setTimeout(() => prop(view, 'classList', {}), 100);
  )");
  ASSERT_TRUE(state);
  constexpr uint32_t kView = 2;
  constexpr uint32_t kRed = 0xFB2C36FFu;
  auto paints = [&](size_t from) { return updates_of(sink->batches, from, vu::ViewUpdateTag::SetPaint, kView); };
  size_t mark = 0;
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_FALSE(paints(0).empty());
    const auto& paint = paints(0).back()->get_if<vu::SetPaint>()->paint;
    // bg-blue-500 is listed with false, so only the red class takes part, together with the
    // opacity from the class string.
    EXPECT_EQ(paint->background_color, kRed);
    EXPECT_EQ(paint->opacity, 0.5f);
    mark = sink->batches.size();
  }
  // The margin is read from the dispatcher and not from the sink, since it is a setting of the
  // core and not part of a view's paint.
  EXPECT_EQ(state->dispatcher->snap_margin(), 12.0f);
  ASSERT_TRUE(advance_clock(*state, 100ms, receiver(), true));
  {
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(paints(mark).size(), 1u);
    const auto& paint = paints(mark)[0]->get_if<vu::SetPaint>()->paint;
    // A background of 0 has no alpha, so nothing is painted behind the view any more.
    EXPECT_EQ(paint->background_color, 0u) << "the list's background went with it";
    EXPECT_EQ(paint->opacity, 0.5f) << "the string's opacity stays";
  }
}


// A start's bundle leaves what it made for the collector until the first
// commit is handed over; by the end of the start the collector's threshold
// is the engine's again, whether the bundle built a page, built nothing
// (no window content is ever shown), or failed with cycles left behind
// (the error page), so the next entry that allocates collects them.
TEST_F(EngineTest, TheStartGivesTheCollectorsThresholdBackByItsEnd) {
  // Each round links two objects to each other and drops both, so their reference counts never
  // reach zero and only the cycle collector can free them.
  const std::string cycles =
      "for (let i = 0; i < 4000; i++) { const a = {i, p: [i, i, i, i]}; const b = {a}; a.b = b; }";
  struct Case {
    const char* name;
    std::string bundle;
    bool fails;
  };
  const Case cases[] = {
      {"a page and cycles",
       "import { element, append } from 'qel:rt'; for (let i = 0; i < 50; i++) append(root, element('view'));" + cycles,
       false},
      {"a page and no cycles",
       "import { element, append } from 'qel:rt'; for (let i = 0; i < 50; i++) append(root, element('view'));", false},
      {"cycles and nothing shown", cycles, false},
      {"cycles and a failure", cycles + "throw new Error('the bundle fails');", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->errors.clear();
    start_frame_script(c.bundle);
    ASSERT_TRUE(state);
    EXPECT_EQ(shown().size(), c.fails ? 1u : 0u);
    qel_js::context::runtime::Vm& vm = **state->host->vm.borrow();
    // The bundle runs under a higher threshold; if it stayed in force, the later script would pile
    // up garbage before its first collection.
    EXPECT_LT(JS_GetGCThreshold(vm.runtime.get()), qel_js::context::runtime::kBundleCollectionThreshold)
        << "the bundle's threshold outlived the start";
    qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
      // Each object is freed at once and adds nothing lasting. Making them is what matters,
      // because the engine compares its heap with the threshold when it allocates an object and
      // then collects.
      for (int i = 0; i < 200; ++i) JS_FreeValue(ctx, JS_NewObject(ctx));
    });
    // The limit is 1 MiB, 1,048,576 bytes, which the heap can stay under only if the 4000 pairs of
    // the cycle rows have been collected.
    EXPECT_LT(vm.account.in_use, uint64_t{1} << 20) << "the bundle's cycles outlived the next entry";
    state.reset();
  }
}

}  // namespace
}  // namespace qel_engine::engine
