// The platform's part of the engine start, seen through `start`: the
// opened-windows host under the root on desktop platforms, the wake hook
// that a worker thread calls, the script failure hooks with their off
// switch, and the per-turn report of failed font loads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qel_core/components/instances/payload.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/services/desktop.h"
#include "qel_core/executor/task.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/assets.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_engine/engine/engine_hooks.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
using qel_core::records::NodeId;
namespace ambient = qel_core::ambient;
namespace c = qel_core::components;
namespace desktop = qel_core::services;
namespace ee = qel_core::messages;
namespace r = qel_core::reactive;
namespace task = qel_core::executor;
namespace vu = qel_core::records;

// The mutex is there because the wake test runs the engine loop on a second thread, which may call
// the sink. The other tests drive the turns on the test thread and read `errors` and `views`
// directly after a turn, without the lock.
class HookRecordingSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError& e) override {
    std::lock_guard lock(mutex);
    errors.push_back(e);
  }
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    // Updates are appended and never cleared, so `views` grows over all turns and over all engine
    // starts of one test. The vector came by value, so its elements can be moved out.
    for (ViewUpdate& u : updates) views.push_back(std::move(u));
  }
  std::mutex mutex;
  std::vector<error::ScriptError> errors;
  std::vector<ViewUpdate> views;
};

// A native root with an empty view, so the root has a child before the
// host is made.
class EmptyRoot final : public c::ComponentObject {
 public:
  // An engaged optional with an empty builder is a view that has nothing in it; `std::nullopt`
  // would be no view at all.
  std::optional<c::ElementBuilder> view() override { return c::ElementBuilder{}; }
};

class PlatformStart : public ::testing::Test {
 protected:
  // A test that has already dropped its engine leaves `state` null, because the pointer was moved
  // from, and nothing is dropped twice. The drop needs the receiver of the same start, so `record`
  // has to be alive here.
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }

  static EngineSetup script(std::string_view source) { return qel_engine::testing::script_setup(source); }
  static EngineSetup native_root() {
    EngineSetup setup;
    setup.kind = AppKind::NativeRoot;
    // The manual clock lets a test move time by hand through `advance_clock`, and the
    // fixed-advance text system keeps text sizes independent of installed fonts.
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.root_factory = [] {
      auto payload = std::make_shared<c::ComponentPayload>();
      payload->type_name = "app::EmptyRoot";
      // The factory and the payload only describe the component; each call of `make_object` makes
      // a new `EmptyRoot`.
      payload->make_object = [] { return std::make_unique<EmptyRoot>(); };
      return c::component_builder(std::move(payload));
    };
    return setup;
  }

  // Starts on the test thread; with a platform byte the UI thread's
  // environment is the first message, as a surface sends it.
  void start_with(EngineSetup setup, std::optional<ambient::PlatformOs> platform) {
    // The environment is sent before `start` runs, so it already waits in the channel when the
    // engine looks for it. It must also be sent before `tx` is moved into the record. Without a
    // platform nothing is sent, which is how a test gets a start with no known environment.
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    if (platform) {
      ambient::AmbientEnvironment environment;
      environment.os = *platform;
      (void)tx.send(ee::EnvironmentProvider{std::make_shared<const ambient::AmbientEnvironment>(environment)});
    }
    // The record stays in the fixture because the tests go on using its sender and receiver after
    // the start. `emplace` destroys the record of an earlier start, so a test that starts twice
    // must first drop the old state with the old receiver.
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }

  std::vector<NodeId> root_children() const { return state->dispatcher->child_ids(qel_core::records::kRootNode); }

  // Null has three causes: no component has this id, its object is another alternative of the
  // variant, or the object is of another class. The pointer is borrowed from the engine state and
  // is dangling once the state is dropped.
  desktop::OpenedWindowsHost* host_object(NodeId id) {
    c::ComponentInstance* instance = state->core_state->components.find(id);
    if (!instance) return nullptr;
    auto* box = std::get_if<c::ComponentObjectBox>(&instance->object);
    return box ? dynamic_cast<desktop::OpenedWindowsHost*>(box->object.get()) : nullptr;
  }

  // Compares whole lines, so added text such as a stack would make the count 0. Use
  // `count_starting` when only the start of a line is known.
  size_t count(std::string_view line) const {
    return static_cast<size_t>(std::count(logger.lines.begin(), logger.lines.end(), std::string(line)));
  }
  size_t count_starting(std::string_view prefix) const {
    return static_cast<size_t>(
        std::count_if(logger.lines.begin(), logger.lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  // Declared first and so destroyed last, after the sink, the record and any state that is still
  // there.
  qel_testing::CapturingLogger logger;
  std::shared_ptr<HookRecordingSink> sink = std::make_shared<HookRecordingSink>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

// --- The opened-windows host ---------------------------------------------

TEST_F(PlatformStart, TheHostIsTheRootsLastChildOnDesktopPlatformsOnly) {
  struct Case {
    ambient::PlatformOs platform;
    bool host;
  };
  const Case cases[] = {{ambient::PlatformOs::Ios, false},   {ambient::PlatformOs::Android, false},
                        {ambient::PlatformOs::Macos, true},  {ambient::PlatformOs::Windows, true},
                        {ambient::PlatformOs::Linux, true},  {ambient::PlatformOs::Web, false}};
  // Each case starts its own engine, so the ids begin at 3 again every time.
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.platform));
    start_with(native_root(), k.platform);
    // The root component took the first id (3); the host the one after it.
    constexpr NodeId kRootComponent = 3, kHost = 5;
    // The children are compared as a whole list, which checks the order too: the host has to come
    // after the root component, and on the other platforms there must be no further child.
    const std::vector<NodeId> children = root_children();
    if (k.host) {
      EXPECT_EQ(children, (std::vector<NodeId>{kRootComponent, kHost}));
      const desktop::OpenedWindowsHost* host = host_object(kHost);
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(host->node(), kHost);
      EXPECT_EQ(state->core_state->components.find(kHost)->descriptor->type_name, desktop::kWindowsHostTypeName);
      EXPECT_TRUE(host->view_handle().present()) << "its view was built at start";
      // Asking for the next id uses it up, so this comes last. The ids here go up by two: 3 for
      // the root component, 5 for the host, then 7.
      EXPECT_EQ(state->core_state->components.take_node_id(), kHost + 2);
    } else {
      EXPECT_EQ(children, std::vector<NodeId>{kRootComponent});
      // With no host, 5 is still free, so the platforms without one spend no id on it.
      EXPECT_EQ(state->core_state->components.take_node_id(), kHost) << "the counter did not advance";
    }
    // Dropped inside the loop, since the next `start_with` replaces the record whose receiver this
    // needs.
    drop_engine_state(std::move(state), record->receiver);
  }
}

TEST_F(PlatformStart, AScriptAppGetsTheHostBeforeItsOwnChildrenAndWithoutAnEnvironmentNone) {
  const char* source = R"(
    import { element, append } from 'qel:rt';
    append(root, element('view'));
  )";
  start_with(script(source), ambient::PlatformOs::Windows);
  // The script's view has the id 2 and the host 3, although the host was made first: the script's
  // ids do not come from the counter that numbers the host, so a host does not shift them.
  constexpr NodeId kHost = 3, kScriptView = 2;
  // Made at start, under the empty root; the script's commands came at the
  // first commit.
  EXPECT_EQ(root_children(), (std::vector<NodeId>{kHost, kScriptView}));
  ASSERT_NE(host_object(kHost), nullptr);
  // The script's view is inserted under the root as well, so the search goes by the host's id and
  // only then looks at the parent.
  bool host_view_inserted = false;
  for (const ViewUpdate& u : sink->views) {
    if (const auto* insert = u.get_if<vu::InsertView>(); insert && vu::view_update_node(u) == kHost) {
      host_view_inserted = insert->parent == qel_core::records::kRootNode;
    }
  }
  EXPECT_TRUE(host_view_inserted) << "the host's view reached the UI under node 1";
  drop_engine_state(std::move(state), record->receiver);

  // The sink still holds the updates of the first start, so this half looks only at the new
  // engine's tree.
  start_with(script(source), std::nullopt);
  EXPECT_EQ(root_children(), std::vector<NodeId>{kScriptView});
}

TEST_F(PlatformStart, TheHostRefusesNamedPropsAndLogsPropsAfterItsView) {
  start_with(native_root(), ambient::PlatformOs::Windows);
  // 5 is the host's id after a native root, which takes 3.
  desktop::OpenedWindowsHost* host = host_object(5);
  ASSERT_NE(host, nullptr);
  for (std::string_view name : {"x", "title"}) {
    // `set_prop` answers an expected value, and its error is the bare text with the name in
    // backquotes, for example "unknown prop `x`".
    auto answer = host->set_prop(name, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), fmt::format("unknown prop `{}`", name));
  }
  // The prop records are made and handed over while this engine's reactive runtime is the current
  // one.
  r::RuntimeScope scope(*state->reactive);
  const std::string after = "ERROR js: qel_core::element::desktop::OpenedWindowsHost: props given after its view was made";
  // The host's view was built during the start, so even the first call is too late and is logged.
  // The second call shows that the message is not limited to one per host.
  host->set_props(r::make_value<desktop::OpenedWindowsHostProps>());
  host->set_props(r::make_value<desktop::OpenedWindowsHostProps>());
  EXPECT_EQ(count(after), 2u) << "once per call";
  // An `int` is not the host's props record, so it is dropped before the check for a finished view
  // and the count stays at 2.
  host->set_props(r::make_value<int>(7));
  EXPECT_EQ(count(after), 2u) << "a record of another type is ignored";
}

TEST_F(PlatformStart, TheHostsViewPlacesTheListedWindows) {
  start_with(native_root(), ambient::PlatformOs::Windows);
  desktop::OpenedWindowsHost* host = host_object(5);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(state->dispatcher->child_ids(5).empty());
  c::ComponentState& components = state->core_state->components;
  // The id comes from the engine's own counter, so it cannot collide with the root component or
  // the host.
  const NodeId window = components.take_node_id();
  {
    r::RuntimeScope scope(*state->reactive);
    ASSERT_TRUE(components.send({qel_core::messages::CreateElement{window, c::element_kind::kView}}));
    // The window's element is given to the host; only the list shows it.
    components.send_through_host({qel_core::messages::InsertChild{0, qel_core::records::kNoNode, 5, window}});
  }
  ASSERT_TRUE(advance_clock(*state, 20ms, record->receiver, true));
  EXPECT_TRUE(state->dispatcher->child_ids(5).empty()) << "not listed yet";
  {
    r::RuntimeScope scope(*state->reactive);
    // Writing the list changes no child by itself; the host's view is built again when the clock
    // advances, and only then does the window show up in the tree.
    ASSERT_TRUE(r::write_typed<desktop::OpenedWindowList>(host->windows(), {window}));
  }
  ASSERT_TRUE(advance_clock(*state, 20ms, record->receiver, true));
  EXPECT_EQ(state->dispatcher->child_ids(5), std::vector<NodeId>{window});
  {
    r::RuntimeScope scope(*state->reactive);
    // An empty list takes the window out again, so the children follow the current list and not
    // what was once inserted.
    ASSERT_TRUE(r::write_typed<desktop::OpenedWindowList>(host->windows(), {}));
  }
  ASSERT_TRUE(advance_clock(*state, 20ms, record->receiver, true));
  EXPECT_TRUE(state->dispatcher->child_ids(5).empty());
}

// --- The hooks ----------------------------------------------------------------

TEST_F(PlatformStart, AWakeFromAWorkerArrivesAs42AndRunsTheReadyTasks) {
  EngineSetup setup = script("");
  // The other tests advance the clock of their setup by hand. This one runs the real loop on its
  // own thread, so it starts without that clock.
  setup.clock.reset();
  start_with(std::move(setup), ambient::PlatformOs::Windows);
  // Atomic because the loop thread counts polls while the test thread waits for the number to
  // change.
  std::atomic<int> polls{0};
  std::promise<task::Waker> waker_out;
  state->executor->insert_task(task::kCoreOwnerTag,
                               task::make_future([&, first = true](const task::Waker& w) mutable {
                                 ++polls;
                                 // `std::exchange` answers true on the first poll only. That poll
                                 // hands out the waker and stays pending, the next one completes.
                                 // The promise may be set just once, as a second `set_value` would
                                 // throw.
                                 if (std::exchange(first, false)) {
                                   waker_out.set_value(w);
                                   return task::Poll::Pending;
                                 }
                                 return task::Poll::Ready;
                               }));
  run_turn(*state);
  // The turn above ran on this thread and has already polled the task, so `get` does not wait.
  task::Waker waker = waker_out.get_future().get();
  ASSERT_EQ(polls.load(), 1);
  // What the insertion itself posted.
  while (auto early = record->receiver.try_recv()) ASSERT_TRUE(dispatch_event(*state, std::move(*early), record->receiver));
  // Draining the queue must not poll the pending task again. After this the queue is empty, so the
  // next message can only come from the wake.
  ASSERT_EQ(polls.load(), 1);
  // The thread is joined before the queue is read, so the message is there and `try_recv` needs no
  // waiting time.
  std::thread([waker] { waker.wake(); }).join();
  auto woken = record->receiver.try_recv();
  ASSERT_TRUE(woken);
  EXPECT_EQ(ee::to_byte(woken->tag()), 42);
  // The waiting loop takes it and runs the ready task.
  EventSender sender = record->sender;
  (void)sender.send(std::move(*woken));
  // From here until the join the engine state belongs to the loop thread. The test thread touches
  // only the sender and the atomic counter.
  std::thread loop([&] { run_loop(*state, record->receiver); });
  // The limit keeps a lost wake from hanging the test: after five seconds the stop is sent anyway,
  // the loop ends and the poll count below fails.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (polls.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  (void)sender.send(EngineEvent(ee::Stop{}));
  // The join must come before the state is read again, because the task count is the loop thread's
  // until then.
  loop.join();
  EXPECT_EQ(polls.load(), 2);
  EXPECT_EQ(state->executor->task_count(), 0u);
}

TEST_F(PlatformStart, ScriptFailuresAreReportedUntilTheOffSwitch) {
  // Each failure happens in a timer callback, so it is not the result of the evaluated call. It
  // surfaces when the engine runs the timer.
  start_with(script(R"(
    globalThis.fail = (how) => setTimeout(() => {
      if (how === 'plain') throw 'plain failure';
      if (how === 'error') throw new Error('with stack');
      Promise.reject(new Error('not handled'));
    }, 1);
  )"),
             ambient::PlatformOs::Windows);
  auto fail = [&](std::string_view how) {
    const std::string call = fmt::format("fail('{}')", how);
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      // The caller owns the value that `JS_Eval` returns, so it is freed even though nobody reads
      // it.
      JS_FreeValue(ctx, JS_Eval(ctx, call.c_str(), call.size(), "<test>", JS_EVAL_TYPE_GLOBAL));
    });
    // 5 ms is past the script's 1 ms timer, so the failure has been raised when the helper
    // returns.
    ASSERT_TRUE(advance_clock(*state, 5ms, record->receiver, false));
  };

  // Without stack lines the UI gets the message alone.
  fail("plain");
  ASSERT_EQ(sink->errors.size(), 1u);
  // A thrown value that is no Error is shown in quotes, and the text ends with a line break. The
  // log line carries the same text after its own prefix, so both expectations share this string.
  const std::string plain = "a value that is not an Error was thrown: \"plain failure\"\n";
  EXPECT_EQ(sink->errors[0].kind, error::ScriptErrorKind::Uncaught);
  EXPECT_EQ(sink->errors[0].message, plain);
  EXPECT_FALSE(sink->errors[0].stack);
  EXPECT_EQ(sink->errors[0].rendered(), plain);
  EXPECT_EQ(count("ERROR js: uncaught exception: " + plain), 1u);

  fail("error");
  ASSERT_EQ(sink->errors.size(), 2u);
  EXPECT_EQ(sink->errors[1].message, "Error: with stack");
  EXPECT_TRUE(sink->errors[1].stack) << "a thrown Error carries its stack";

  // A rejection is logged, never shown.
  fail("reject");
  EXPECT_EQ(sink->errors.size(), 2u);
  // Only the start is compared, up to the line break after the message; what follows it is left
  // open.
  EXPECT_EQ(count_starting("ERROR js: unhandled rejection: Error: not handled\n"), 1u);

  state->reporter->off_switch->store(true);
  // The total number of lines is compared, so a failure logged in any wording would be noticed,
  // not just the texts known from above.
  const size_t lines = logger.lines.size();
  for (std::string_view how : {"plain", "error", "reject"}) fail(how);
  EXPECT_EQ(sink->errors.size(), 2u);
  EXPECT_EQ(logger.lines.size(), lines) << "nothing logged after the off switch";
}

TEST_F(PlatformStart, TheTeardownSetsTheOffSwitchBeforeTheScriptGoes) {
  start_with(script(""), ambient::PlatformOs::Windows);
  // The test keeps its own share of the flag, because the reporter that holds it goes away with
  // the state.
  std::shared_ptr<std::atomic<bool>> off = state->reporter->off_switch;
  EXPECT_FALSE(off->load());
  drop_engine_state(std::move(state), record->receiver);
  EXPECT_TRUE(off->load());
}

TEST_F(PlatformStart, TwoFontFailuresInOneTurnAreShownInOrder) {
  start_with(script(""), ambient::PlatformOs::Windows);
  auto origin = std::make_shared<const error::ScriptErrorOrigin>(error::ScriptErrorOrigin{"app"});
  fonts::FailureHook plain = fonts::record_font_failure(state->font_failures);
  fonts::FailureHook named = fonts::record_named_font_failure(state->font_failures, "Inter", origin);
  // Hooks are called as rvalues, so each is used up by its call. The call only adds to
  // `font_failures`; the sink hears nothing until a turn runs.
  std::move(plain)("no such file");
  std::move(named)("bad table");
  ASSERT_EQ(state->font_failures->size(), 2u);
  EXPECT_EQ((*state->font_failures)[0].message, "font failed: no such file");
  EXPECT_EQ((*state->font_failures)[1].message, "font failed: Inter: bad table");

  run_turn(*state);
  ASSERT_EQ(sink->errors.size(), 2u);
  EXPECT_EQ(sink->errors[0].message, "font failed: no such file");
  EXPECT_EQ(sink->errors[0].origin, nullptr);
  EXPECT_EQ(sink->errors[1].message, "font failed: Inter: bad table");
  // The named hook passes on the same origin object, compared here by pointer, while the plain
  // hook leaves the origin null.
  EXPECT_EQ(sink->errors[1].origin, origin);
  EXPECT_EQ(sink->errors[1].kind, error::ScriptErrorKind::Runtime);
  EXPECT_TRUE(state->font_failures->empty());
  // The first turn emptied the list, so a second one has nothing to report.
  run_turn(*state);
  EXPECT_EQ(sink->errors.size(), 2u) << "each failure is reported once";
}

TEST(EngineHooks, SetFlagForwardCallAndTheAssetHostProvider) {
  // The flag is shared with the returned function, so calling that function changes the value the
  // test sees. Making the function alone leaves it false.
  auto flag = std::make_shared<bool>(false);
  std::function<void()> set = engine_hooks::set_flag(flag);
  EXPECT_FALSE(*flag);
  set();
  EXPECT_TRUE(*flag);

  auto shared = std::make_shared<const std::function<int(int, std::string)>>(
      [](int a, std::string b) { return a + static_cast<int>(b.size()); });
  std::function<int(int, std::string)> forward = engine_hooks::forward_call(shared);
  // 2 plus the length of "abc" gives 5, which shows that both arguments arrive.
  EXPECT_EQ(forward(2, "abc"), 5);
  EXPECT_EQ(shared.use_count(), 2) << "the copy holds the shared callable";

  auto [first_mode, first] = assets::asset_host_provider();
  EXPECT_FALSE(first_mode);
  first->mode.store(1);
  auto [second_mode, second] = assets::asset_host_provider();
  EXPECT_TRUE(second_mode);
  EXPECT_EQ(first, second) << "one record for the process";
  // The record belongs to the whole process, so the mode is put back for the tests that run later
  // in it.
  first->mode.store(0);
}

}  // namespace
}  // namespace qel_engine::engine
