/*
 * Drives the `Application` script object end to end without a real core: a test runs script, the
 * fixture's `settle` plays the core's turns, and script listeners report into a global array
 * `heard` that the test reads back. Requests that would reach the core end up either in `records`,
 * from which a test takes one and answers it, or in `desktop`, which keeps window commands in
 * queue order. Script work has no effect on the C++ side until `settle` runs, so most checks come
 * after a `settle` or a `heard()`, which settles first. The checks made before it show what
 * happens at once.
 */
#include "qel_js/ui/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_js/test_support.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline ui::application {
namespace {

namespace task = qel_core::executor;
namespace quit_hooks = qel_core::executor::quit_hooks;
namespace op = qel_core::messages;
using qel_core::records::TaskKind;

// Matches a whole captured line, so callers spell out level, target and message, as in "ERROR js:
// ...". A line that merely contains the text does not count.
bool logged(const qel_testing::CapturingLogger& log, const std::string& line) {
  return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

// A context with `Application` as a global, an executor whose queued
// records the test answers in place of the core, and the core's side of
// the node commands: the core calls run, the desktop requests are kept.
class ApplicationTest : public testing::HostFixture {
 protected:
  // The executor and its request runner are in place before the base set-up and before any script
  // runs, so no record can be queued without `records` catching it.
  void SetUp() override {
    reactive_runtime.executor = std::make_shared<task::TaskExecutor>();
    reactive_runtime.executor->set_request_runner([this](task::TaskRecord record) {
      records.push_back(std::move(record));
    });
    HostFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JSValue object = JS_NewObject(ctx);
      ASSERT_FALSE(JS_IsException(object));
      ASSERT_TRUE(native_functions::install_exports(ctx, object, application_functions()));
      // JS_SetPropertyStr takes over the reference to `object` even when it fails, so `object` is
      // not freed here.
      ASSERT_GE(JS_SetPropertyStr(ctx, global.get(), "Application", object), 0);
    });
    run("globalThis.heard = [];");
  }
  task::TaskExecutor& executor() { return *reactive_runtime.executor; }
  quit_hooks::QuitHooks& hooks() { return *executor().quit_hooks; }

  // Runs what the script queued until nothing is left: the core calls, the
  // executor's tasks and records, the posted listener calls.
  void settle() {
    // The passes repeat because a listener call can queue further operations, which the next pass
    // picks up. The bound of 16 keeps work that requeues itself from hanging the test.
    for (int pass = 0; pass < 16; ++pass) {
      op::OpList ops = context_state().shared->pending_ops.take();
      for (op::OpRecord& record : ops) {
        // Core calls run here, on the test's thread. Of the other operations just the window
        // commands are kept, and the rest are dropped.
        if (auto* call = record.get_if<op::CoreCall>(); call && call->run) {
          (*call->run)();
        } else if (auto* command = std::get_if<qel_util::OutOfLine<op::ViewCommand>>(&record.payload)) {
          if (auto* window = std::get_if<op::WindowCommand>(&(*command)->data)) desktop.push_back(*window);
        }
      }
      // Runs after the operations so that tasks a core call has started get their turn in the same
      // pass. The check for posted listener calls follows, so it sees the calls these tasks post.
      executor().run_ready();
      const bool calls = callbacks::has_pending_core_calls(host());
      if (calls) callbacks::run_core_calls(host());
      if (ops.empty() && !calls) return;
    }
  }
  // The first queued record of a kind, taken out.
  std::optional<task::TaskRecord> take(TaskKind kind) {
    // Records of other kinds keep their place and order. Erasing invalidates `it`, which is
    // harmless as the function returns right after.
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (it->kind != kind) continue;
      task::TaskRecord record = std::move(*it);
      records.erase(it);
      return record;
    }
    return std::nullopt;
  }
  // The core answers the waiting pump's request.
  void hand_over_launch(task::SecondLaunch launch) {
    // Taking the record out means each request is answered once. The closing `settle` lets the
    // pump receive the answer and ask again, and the next hand-over in a loop finds that new
    // request.
    std::optional<task::TaskRecord> record = take(TaskKind::NextSecondInstance);
    ASSERT_TRUE(record) << "no request for the next launch waits";
    task::complete_reply(std::get<task::SecondInstanceTask>(record->payload).reply, std::move(launch));
    settle();
  }
  void hand_over_files(std::vector<std::string> paths) {
    std::optional<task::TaskRecord> record = take(TaskKind::NextOpenFiles);
    ASSERT_TRUE(record) << "no request for opened files waits";
    task::LinkAnswer answer;
    answer.paths = std::move(paths);
    task::complete_reply(std::get<task::LinkTask>(record->payload).reply, std::move(answer));
    settle();
  }
  // Answers what the listeners pushed since the last call, as JSON, then starts a new array.
  // Listeners look `heard` up by name when they run, so those added earlier push into the new
  // array too.
  std::string heard() {
    settle();
    const std::string text = eval_string("JSON.stringify(heard)");
    run("heard = [];");
    return text;
  }
  std::size_t count(Event event) { return listener_count(context(), event); }

  // Requests wait here unanswered until a test takes them, which is how a pump or a login promise
  // can be held pending.
  std::deque<task::TaskRecord> records;
  std::vector<op::WindowCommand> desktop;
};

// Every argument error names its call and parameter; nothing is queued.
TEST_F(ApplicationTest, BadArgumentsThrowTheirTypeErrorsAndQueueNothing) {
  struct Case {
    const char* call;
    const char* message;
  };
  // Names match by exact case, so 'Quit' and 'Explicit' are refused. The message shows a string in
  // quotes and a number bare. With two bad options `system` is checked first, so its error is the
  // one reported and `mainWindowClose: 2` goes unmentioned.
  const Case cases[] = {
      {"Application.on('Quit', () => {})",
       R"(Application.on: `event`: expected one of "secondInstance" | "openFiles" | "quit" | "quitRequest" | "reopen" | "lastWindowClosed", got "Quit")"},
      {"Application.on(3, () => {})",
       R"(Application.on: `event`: expected one of "secondInstance" | "openFiles" | "quit" | "quitRequest" | "reopen" | "lastWindowClosed", got 3)"},
      {"Application.on('quit', 5)", "Application.on: `listener`: expected a function, got 5"},
      {"Application.setQuitMode('Explicit')",
       R"(Application.setQuitMode: `quitMode`: expected "platform", "lastWindowClosed" or "explicit", got "Explicit")"},
      {"Application.setQuitMode()",
       R"(Application.setQuitMode: `quitMode`: expected "platform", "lastWindowClosed" or "explicit", got undefined)"},
      {"Application.setQuitRequestOptions(null)",
       "Application.setQuitRequestOptions: `options`: expected an object, got null"},
      {"Application.setQuitRequestOptions({ system: 1 })",
       "Application.setQuitRequestOptions: `options`: `system`: expected a boolean, got 1"},
      {"Application.setQuitRequestOptions({ system: 'yes', mainWindowClose: 2 })",
       R"(Application.setQuitRequestOptions: `options`: `system`: expected a boolean, got "yes")"},
      {"Application.setQuitRequestOptions({ mainWindowClose: 2 })",
       "Application.setQuitRequestOptions: `options`: `mainWindowClose`: expected a boolean, got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The script catches its own error and answers it as text. A call that is wrongly accepted
    // answers 'no throw', and the comparison then shows that.
    EXPECT_EQ(eval_string(std::string("try { ") + c.call + "; 'no throw' } catch (e) { `${e.name}: ${e.message}` }"),
              std::string("TypeError: ") + c.message);
  }
  // Without this `settle` a request queued by mistake would still be waiting in the context, and
  // `desktop` would be empty whatever the calls did.
  settle();
  EXPECT_TRUE(desktop.empty());
  EXPECT_EQ(count(Event::Quit), 0u);
}

TEST_F(ApplicationTest, TheCommandsQueueOneDesktopRequestEach) {
  EXPECT_EQ(eval_string(
                "[Application.quit(), Application.setQuitMode('explicit'), Application.setQuitMode('platform'),"
                " Application.setQuitRequestOptions({}),"
                " Application.setQuitRequestOptions({ system: null, mainWindowClose: true }),"
                " Application.setQuitRequestOptions({ system: true }),"
                " Application.cancelQuitRequest(), Application.restart()].every(v => v === undefined)"),
            "true");
  settle();
  // An ASSERT, because the lines below index up to `desktop[7]`.
  ASSERT_EQ(desktop.size(), 8u);
  EXPECT_EQ(desktop[0].form, op::kQuitForm);
  EXPECT_EQ(desktop[1].form, op::kSetQuitModeForm);
  // The mode travels as a number: 'explicit' arrives as 2 and 'platform' as 0.
  EXPECT_EQ(desktop[1].mode, 2);
  EXPECT_EQ(desktop[2].mode, 0);
  // The pair is `system`, then `mainWindowClose`. A missing option and a null one both count as
  // false, unlike 1 or 'yes', which throw.
  EXPECT_EQ(desktop[3].quit_options, (op::QuitRequestOptions{false, false}));
  EXPECT_EQ(desktop[4].quit_options, (op::QuitRequestOptions{false, true}));
  EXPECT_EQ(desktop[5].quit_options, (op::QuitRequestOptions{true, false}));
  EXPECT_EQ(desktop[6].form, op::kCancelQuitRequestForm);
  EXPECT_EQ(desktop[7].form, op::kRestartForm);
  EXPECT_EQ(eval_string("[Application.on.length, Application.setQuitMode.length, Application.quit.length,"
                        " Application.setLaunchAtLogin.length].join()"),
            "2,1,0,1");
}

// The hook of "quitRequest" is in the executor's list exactly while the
// event has listeners; the first listener failing is logged and the second
// still runs; a remover works once.
TEST_F(ApplicationTest, QuitRequestListenersComeAndGoWithTheirHook) {
  qel_testing::CapturingLogger log;
  run("globalThis.offA = Application.on('quitRequest', () => { heard.push('a'); throw new Error('not now'); });"
      "globalThis.offB = Application.on('quitRequest', (v) => heard.push('b ' + v));");
  // Checked before any `settle`, since adding the hook waits for a core turn.
  EXPECT_TRUE(quit_hooks::empty(*hooks().quit_request)) << "the hook is added at the core's next turn";
  settle();
  ASSERT_EQ(hooks().quit_request->entries.size(), 1u) << "one hook serves every listener";
  // Calling the hooks posts the listener calls, and the `settle` inside `heard()` runs them. The
  // listeners get no argument, hence "b undefined".
  quit_hooks::call_event_hooks(*hooks().quit_request, "");
  EXPECT_EQ(heard(), R"(["a","b undefined"])");
  EXPECT_TRUE(logged(log, "ERROR js: a quit request listener failed: not now"));
  // The second `offA()` must do nothing. If it removed another entry, the count below would be 0
  // and the hook would go while b still listens.
  run("offA(); offA();");
  EXPECT_EQ(count(Event::QuitRequest), 1u);
  EXPECT_FALSE(quit_hooks::empty(*hooks().quit_request));
  run("offB();");
  // No `settle` comes before this check: removal takes the hook out at once, while adding it is
  // deferred.
  EXPECT_TRUE(quit_hooks::empty(*hooks().quit_request));
  // A new listener brings a new hook.
  run("Application.on('quitRequest', () => heard.push('c'));");
  settle();
  quit_hooks::call_event_hooks(*hooks().quit_request, "");
  EXPECT_EQ(heard(), R"(["c"])");
}

TEST_F(ApplicationTest, TheEventHooksCallTheirOwnListenersOnly) {
  run("Application.on('reopen', () => heard.push('reopen'));"
      "Application.on('lastWindowClosed', () => heard.push('last'));");
  settle();
  // Called in the reverse of the order the listeners were added, so a mix-up of the two lists
  // would show as the wrong word.
  quit_hooks::call_event_hooks(*hooks().last_window_closed, "");
  EXPECT_EQ(heard(), R"(["last"])");
  quit_hooks::call_event_hooks(*hooks().reopen, "");
  EXPECT_EQ(heard(), R"(["reopen"])");
  EXPECT_TRUE(quit_hooks::empty(*hooks().quit_request));
}

// The quit hook's work ends once every listener reported, a promise one
// included; a failing listener is logged and does not hold up the others.
TEST_F(ApplicationTest, TheQuitHookWaitsForEveryListener) {
  qel_testing::CapturingLogger log;
  // `finish` exposes the promise's resolver, so the test decides when the second listener is done.
  run("globalThis.finish = null;"
      "Application.on('quit', () => { heard.push('a'); throw new Error('too late'); });"
      "Application.on('quit', () => new Promise(r => { heard.push('b'); finish = r; }));");
  settle();
  ASSERT_EQ(hooks().quit->entries.size(), 1u);
  std::vector<std::shared_ptr<quit_hooks::QuitHook>> snapshot = quit_hooks::snapshot(*hooks().quit);
  // Calling the hook answers a future that has to be run to make progress. It is spawned on the
  // executor so that `settle` can drive it and `handle` can tell when it ends.
  task::BoxedFuture work = (*snapshot.front())();
  ASSERT_TRUE(work);
  task::TaskHandle handle = task::spawn(executor(), task::kCoreOwnerTag, std::move(work));
  EXPECT_EQ(heard(), R"(["a","b"])");
  EXPECT_TRUE(logged(log, "ERROR qel_js::ui::application: a quit listener failed: too late"));
  EXPECT_FALSE(handle.done()) << "the second listener's promise is pending";
  run("finish();");
  settle();
  EXPECT_TRUE(handle.done());
}

// 17 launches while nobody listens keep the newest 16; the next listener
// hears them oldest first, each in its own object; a later one hears none.
TEST_F(ApplicationTest, LaunchesWaitForTheNextListenerNewestSixteen) {
  // The trailing `()` removes the listener straight away. Its `on` has already made the list and
  // started the pump, so launches are still fetched and kept with nobody listening.
  run("Application.on('secondInstance', () => {})();");
  settle();
  for (int i = 1; i <= 17; ++i) hand_over_launch({{"--n", std::to_string(i)}, "/home"});
  EXPECT_EQ(pending_count(context(), Event::SecondInstance), 16u);
  // Both listeners are added in one script, yet the first `on` takes all the waiting launches, so
  // the second finds none. The pushed 'changed' is there to expose a shared `args` array: on
  // launch 18 the second listener would then see a length of 3 instead of 2.
  run("Application.on('secondInstance', (e) => { heard.push(e.args[1]); e.args.push('changed'); });"
      "Application.on('secondInstance', (e) => heard.push('second ' + e.args.length + ' ' + e.cwd));");
  const std::string first = heard();
  EXPECT_EQ(first, R"(["2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17"])");
  EXPECT_EQ(pending_count(context(), Event::SecondInstance), 0u);
  // A launch that comes now reaches both, each with its own object.
  hand_over_launch({{"--n", "18"}, "/tmp"});
  EXPECT_EQ(heard(), R"(["18","second 2 /tmp"])");
}

TEST_F(ApplicationTest, OpenedFilesWaitAsOneCallOfTheNewestSixtyFour) {
  run("Application.on('openFiles', () => {})();");
  settle();
  // Seven batches of ten make 70 paths, /f0 to /f69. The limit counts paths and not batches: 60
  // fit after six batches, and the seventh pushes out the oldest six, so /f6 comes first.
  for (int batch = 0; batch < 7; ++batch) {
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) paths.push_back("/f" + std::to_string(batch * 10 + i));
    hand_over_files(std::move(paths));
  }
  run("Application.on('openFiles', (e) => heard.push(e.paths.length + ' ' + e.paths[0] + ' ' + e.paths[e.paths.length - 1]));");
  EXPECT_EQ(heard(), R"(["64 /f6 /f69"])");
  // With a listener present the paths are not held back, and one hand-over makes one call.
  hand_over_files({"/g1", "/g2"});
  EXPECT_EQ(heard(), R"(["2 /g1 /g2"])");
}

TEST_F(ApplicationTest, LoginItemAnswersSettleThePromises) {
  qel_testing::CapturingLogger log;
  // Runs one call and answers how its promise settled, with the request's action number in front.
  // With no `answer` it expects the promise to settle without the core. A missing record is
  // reported as text, since ASSERT cannot be used in a lambda that returns a string.
  const auto outcome = [&](const std::string& call, std::optional<task::LoginItemAnswer> answer) {
    run("globalThis.out = 'pending'; " + call +
        ".then(v => { out = 'resolved ' + v }, e => { out = `${e.name}|${e.message}|${e.code}|${e.permission}|${e.resource}` });");
    settle();
    if (answer) {
      std::optional<task::TaskRecord> record = take(TaskKind::LoginItem);
      if (!record) return std::string("no login item request");
      auto& request = std::get<task::LoginItemTask>(record->payload);
      const std::string action = std::to_string(request.action);
      task::complete_reply(request.reply, std::move(*answer));
      settle();
      return action + " " + eval_string("out");
    }
    return eval_string("out");
  };
  using Failure = task::LoginItemFailure;
  // The error must arrive as a rejection. If the call threw, `.then` would not be reached and
  // `out` would stay 'pending'.
  EXPECT_EQ(outcome("Application.setLaunchAtLogin('x')", std::nullopt),
            R"(TypeError|Application.setLaunchAtLogin: `enabled`: expected a boolean, got "x"|undefined|undefined|undefined)");
  EXPECT_FALSE(take(TaskKind::LoginItem));
  // The action sent is 1 to turn launching on, 0 to turn it off and 2 to ask. A successful change
  // resolves with undefined, not with the answer's flag.
  EXPECT_EQ(outcome("Application.setLaunchAtLogin(true)", task::LoginItemAnswer(true)), "1 resolved undefined");
  EXPECT_EQ(outcome("Application.setLaunchAtLogin(false)",
                    std::unexpected(Failure{Failure::kUnsupported, {}, std::nullopt})),
            "0 Error|this run of the app cannot launch at login: only standalone desktop apps can, and not under "
            "`qel run`|ERR_FEATURE_UNAVAILABLE_ON_PLATFORM|undefined|undefined");
  // A system failure's own text follows the fixed prefix, and its code becomes the error's `code`.
  // The next case has no code and gets EIO.
  EXPECT_EQ(outcome("Application.setLaunchAtLogin(true)",
                    std::unexpected(Failure{Failure::kSystem, "Access is denied.", "EACCES"})),
            "1 Error|launch at login could not be changed: Access is denied.|EACCES|undefined|undefined");
  EXPECT_EQ(outcome("Application.setLaunchAtLogin(true)",
                    std::unexpected(Failure{Failure::kSystem, "The disk is full.", std::nullopt})),
            "1 Error|launch at login could not be changed: The disk is full.|EIO|undefined|undefined");
  // A refused permission also sets `permission` on the error, which stays undefined in the
  // failures above.
  EXPECT_EQ(outcome("Application.setLaunchAtLogin(true)", std::unexpected(Failure{Failure::kNotGranted, {}, {}})),
            "1 Error|launching at login is not granted: add `\"application\": true` to capabilities in "
            "qel.json|ERR_ACCESS_DENIED|application|");
  // The query answers the flag, and false with a warning when it fails.
  EXPECT_EQ(outcome("Application.launchAtLogin()", task::LoginItemAnswer(true)), "2 resolved true");
  EXPECT_EQ(outcome("Application.launchAtLogin()", task::LoginItemAnswer(false)), "2 resolved false");
  // The same failure that rejects `setLaunchAtLogin` resolves the query with false, so its reason
  // shows up in the log alone.
  EXPECT_EQ(outcome("Application.launchAtLogin()", std::unexpected(Failure{Failure::kUnsupported, {}, {}})),
            "2 resolved false");
  EXPECT_TRUE(logged(log, "WARN qel_js::ui::application: this run of the app cannot launch at login: only "
                           "standalone desktop apps can, and not under `qel run`"));
}

}  // namespace
}  // namespace qel_js::ui::application
