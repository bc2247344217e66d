// The `process` module as the script calls it: `run` resolved and rejected
// (argument checks included), the time-out rule, `spawn` and its
// `ChildProcess` (listeners, lines, input, kill, the refusals), `exit`,
// `env`, `dataDir`, `logFile` and the platform constants.
#include "qel_js/services/process_module.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/services/service_fixture.h"

namespace qel_js::services {
namespace {

// The grants made here set what the cases below can expect: three programs may run, one variable
// of the test's own is readable, and `process.exit` stays refused until a test grants it. Each
// test gets a newly installed `process` object.
class ProcessModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    context_state().shared->services.data_dir = "/tmp";
    qel_core::access::Capabilities grants;
    // `/bin/ls` is deliberately absent: the refusal cases of `run` and `spawn` name it to get
    // ERR_ACCESS_DENIED, so adding it here would break both.
    grants.process.execute = {"/bin/sh", "/bin/echo", "/bin/cat"};
    grants.process.env = {"QEL_TEST_GRANTED"};
    grants.fs_write = {"/tmp"};
    grant(grants);
    install("process", process_module::process_service());
  }
  void TearDown() override {
    // Runs before the base class's teardown, while the context state is still in use. It also ends
    // children a script let go of without a kill, such as the disposed one in
    // ChildProcessRefusals, whose `sleep 30` would otherwise go on.
    context_state().shared->services.registry->run_teardown();
    ServiceFixture::TearDown();
  }
  // Children end on their own time: a longer bound than file work.
  std::string awaited(const std::string& expression) { return ServiceFixture::awaited(expression, 10000); }
};

TEST_F(ProcessModule, RunResolvesWithCodeSignalAndBothStreams) {
  // The result is quoted twice: JSON.stringify writes the newline after `a b` as backslash and n,
  // then `awaited` quotes that text again, which doubles the backslash.
  EXPECT_EQ(awaited("process.run('/bin/echo', ['a', 'b']).then(r => JSON.stringify(r))"),
            R"(ok: "{\"code\":0,\"signal\":null,\"stdout\":\"a b\\n\",\"stderr\":\"\"}")");
  // A non-zero exit code is still an answer, not a failure, so the promise resolves. The number 7
  // joined to the string "e\n" gives "7e\n".
  EXPECT_EQ(awaited("process.run('/bin/sh', ['-c', 'echo e >&2; exit 7']).then(r => r.code + r.stderr)"),
            "ok: \"7e\\n\"");
}

TEST_F(ProcessModule, EveryFailureRejectsThePromise) {
  struct Case {
    const char* call;
    const char* rejected;
  };
  // The first three calls fail in argument checks and carry no `code`, hence no bracket at the
  // end. The last two fail with a code, one at the access check and one after the child has
  // started: 50 ms pass long before `sleep 5` is done.
  const Case cases[] = {
      {"process.run(5)", "TypeError: run: `command`: expected a string, got 5"},
      {"process.run('/bin/sh', 5)", "TypeError: run: `args`: expected an array, got 5"},
      {"process.run('/bin/sh', [], { timeoutMs: 0 })", "TypeError: process timeoutMs must be a positive number of milliseconds"},
      {"process.run('/bin/ls')", "Error: `/bin/ls` is not granted by capabilities.process.execute [ERR_ACCESS_DENIED]"},
      {"process.run('/bin/sh', ['-c', 'sleep 5'], { timeoutMs: 50 })", "Error: process timed out [ETIMEDOUT]"},
  };
  for (const Case& c : cases) {
    // The `await` stands inside the `try` so that a rejection lands in the `catch` and becomes
    // text. The word 'resolved' would appear in the comparison if a call succeeded by mistake.
    EXPECT_EQ(awaited(std::string("(async () => { try { await ") + c.call +
                      "; return 'resolved'; } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' +"
                      " e.code + ']' : ''); } })()"),
              std::string("ok: \"") + c.rejected + "\"")
        << c.call;
  }
}

TEST_F(ProcessModule, TimeoutMustBeAPositiveFiniteNumberOfMilliseconds) {
  // 4294967296 is one past the largest accepted value. NaN and infinity are listed because a
  // script can pass either as an ordinary number.
  for (double refused : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 4294967296.0}) {
    EXPECT_FALSE(process_module::timeout_of(refused).has_value()) << refused;
  }
  // Half a millisecond must come out as 500 microseconds; rounding to whole milliseconds would
  // turn it into 0 or 1.
  EXPECT_EQ(process_module::timeout_of(0.5), std::chrono::microseconds(500));
  // The upper bound itself is accepted. As nanoseconds it is about 4.3e15, well within 64 bits.
  EXPECT_EQ(process_module::timeout_of(4294967295.0), std::chrono::milliseconds(4294967295LL));
}

TEST_F(ProcessModule, EnvShowsOnlyReadableNamesInByteOrder) {
  ::setenv("QEL_TEST_GRANTED", "yes", 1);
  ::setenv("QEL_TEST_HIDDEN", "no", 1);
  ::setenv("TZ", "UTC", 1);
  // The variables were set after SetUp installed the module, so finding the granted one shows that
  // `env` is read when the script asks, not at installation.
  const std::string keys = eval_string("Object.keys(process.env).join(',')");
  EXPECT_NE(keys.find("QEL_TEST_GRANTED"), std::string::npos);
  EXPECT_EQ(keys.find("QEL_TEST_HIDDEN"), std::string::npos);
  EXPECT_EQ(keys.find("PATH"), std::string::npos);
  // Each key is compared with the one before it, and index 0 passes because it has none. The
  // strict `<` also rules out duplicates. Script strings compare by UTF-16 unit, which equals byte
  // order for ASCII names.
  EXPECT_EQ(eval_string("(() => { const k = Object.keys(process.env); return String(k.every((x, i) => i == 0 || k[i-1] < x)); })()"),
            "true");
  // Every read of `env` builds a new object, so a script that changes one copy does not affect the
  // next read.
  EXPECT_EQ(eval_string("String(process.env !== process.env)"), "true");
  EXPECT_EQ(eval_string("process.platform + ' ' + process.arch + ' ' + process.dataDir"), "windows x86_64 /tmp");
  ::unsetenv("QEL_TEST_GRANTED");
  ::unsetenv("QEL_TEST_HIDDEN");
}

// A spawned child's events as the script heard them, "|"-joined, once its
// exit has been heard: `script` runs with `child` and `log(text)` in scope.
constexpr const char* kHeard =
    "new Promise((done) => {{ const heard = []; const log = (t) => heard.push(t);"
    " const child = process.spawn({}); {};"
    " child.on('exit', (e) => {{ log('exit ' + JSON.stringify(e)); done(heard.join('|')); }}); }})";

TEST_F(ProcessModule, SpawnDeliversChunksOrLinesThenTheExit) {
  // `spawn` is the argument list and `script` the statements that fill the two gaps in kHeard;
  // `heard` is the joined log as `awaited` quotes it, without the `ok:` prefix.
  struct Case {
    const char* spawn;
    const char* script;
    const char* heard;
  };
  // Backslashes pass through several layers. In the first case four in the C++ literal are two in
  // the script source and one in the string handed to the shell, where printf turns `\r` into a
  // real CR. The child thus writes a CR LF x CR y LF LF b, which splits into "a", "x\ry", "" and
  // "b".
  const Case cases[] = {
      // Lines: CR LF ends a line, a lone CR stays, an empty line is a line,
      // the unfinished last line comes at the exit.
      {"'/bin/sh', ['-c', 'printf \"a\\\\r\\\\nx\\\\ry\\\\n\\\\nb\"; exit 0'], { lines: true }",
       "child.on('stdout', (l) => log('out ' + JSON.stringify(l)))",
       R"(out \"a\"|out \"x\\ry\"|out \"\"|out \"b\"|exit {\"code\":0,\"signal\":null})"},
      // Both streams to their own listeners, every listener in order; the
      // exit code and no error keys.
      {"'/bin/sh', ['-c', 'echo e >&2; exit 3'], { lines: true }",
       "child.on('stderr', (l) => log('err1 ' + l)).on('stderr', (l) => log('err2 ' + l))",
       R"(err1 e|err2 e|exit {\"code\":3,\"signal\":null})"},
      // Piped input reaches the child; `end` closes it.
      {"'/bin/cat', [], { stdin: 'pipe' }",
       "child.on('stdout', (t) => log('out ' + t)); child.write('ping'); child.end()",
       R"(out ping|exit {\"code\":0,\"signal\":null})"},
      // `kill` ends the child with code 1.
      {"'/bin/sh', ['-c', 'sleep 30']", "child.kill()", R"(exit {\"code\":1,\"signal\":null})"},
      // A time-out ends it too and the exit carries the error.
      {"'/bin/sh', ['-c', 'sleep 30'], { timeoutMs: 50 }", "",
       R"(exit {\"code\":1,\"signal\":null,\"error\":\"process timed out\",\"errorCode\":\"ETIMEDOUT\"})"},
  };
  for (const Case& c : cases) {
    // `fmt::runtime` is needed because the format text is passed as a run-time pointer. Doubled
    // braces in kHeard come out as single script braces, while the two `{}` take the case's texts.
    EXPECT_EQ(awaited(fmt::format(fmt::runtime(kHeard), c.spawn, c.script)), std::string("ok: \"") + c.heard + "\"")
        << c.spawn;
  }
}

TEST_F(ProcessModule, AnExitListenerAddedAfterTheEndHearsTheStoredExit) {
  // The microtask puts the second `on` after the first handler has returned. `done` reads `late`
  // straight after that call, so the stored exit must be delivered inside `on` itself; a later
  // delivery would leave `late` undefined, which `join` prints as nothing. `on` must also keep
  // returning the child for chaining, even for an event that can no longer come.
  EXPECT_EQ(awaited("new Promise((done) => { const child = process.spawn('/bin/sh', ['-c', 'exit 5']);"
                    " child.on('exit', (e) => { Promise.resolve().then(() => {"
                    "   let late; const same = child.on('exit', (f) => { late = JSON.stringify(f); });"
                    "   const kept = child.on('stdout', () => {});"
                    "   done([JSON.stringify(e), late, same === child, kept === child].join(' ')); }); }); })"),
            R"(ok: "{\"code\":5,\"signal\":null} {\"code\":5,\"signal\":null} true true")");
}

TEST_F(ProcessModule, ChildProcessRefusals) {
  struct Case {
    const char* script;
    const char* thrown;
  };
  // These calls throw at once instead of rejecting, and the `finally` blocks kill the child
  // whether or not the call threw. For the queue, 1048577 bytes are one over the 1048576 limit;
  // had the refused write been counted, the second write would throw too and its error would
  // replace the expected text. For listeners, 64 are accepted and the 65th throws.
  const Case cases[] = {
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']); try { c.write('x'); } finally { c.kill(); }",
       "TypeError: ChildProcess.write needs stdin:\"pipe\" and an open stdin"},
      {"const c = process.spawn('/bin/cat', [], { stdin: 'pipe' }); c.end(); try { c.write('x'); } finally { c.kill(); }",
       "TypeError: ChildProcess.write needs stdin:\"pipe\" and an open stdin"},
      // One write past the queue's limit is refused; the counter is left as
      // it was, so the limit itself still passes.
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30'], { stdin: 'pipe' }); let refused;"
       " try { c.write('x'.repeat(1048577)); } catch (e) { refused = e; }"
       " try { c.write('x'.repeat(1048576)); refused.message += ', then the limit passed'; } finally { c.kill(); }"
       " throw refused",
       "Error: stdin queue exceeded 1 MB, then the limit passed [ERR_QEL_QUOTA_EXCEEDED]"},
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']);"
       " try { for (let i = 0; i < 65; ++i) c.on('exit', () => {}); } finally { c.kill(); }",
       "Error: a child takes at most 64 listeners per event [ERR_QEL_QUOTA_EXCEEDED]"},
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']); try { c.on('data', () => {}); } finally { c.kill(); }",
       "TypeError: ChildProcess.on: `event`: expected one of \"stdout\" | \"stderr\" | \"exit\", got \"data\""},
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']); try { c.on('exit', 1); } finally { c.kill(); }",
       "TypeError: ChildProcess.on: `handler`: expected a function, got 1"},
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']); c.kill(); Object.getPrototypeOf(c).kill.call({})",
       "TypeError: ChildProcess.kill: Illegal invocation: not a ChildProcess"},
      // A disposed object has let go of its child (the runtime's teardown
      // still ends it).
      {"const c = process.spawn('/bin/sh', ['-c', 'sleep 30']); c.dispose(); c.pid",
       "TypeError: ChildProcess is disposed"},
      {"process.spawn('/bin/sh', [], { timeoutMs: -1 })",
       "TypeError: process timeoutMs must be a positive number of milliseconds"},
      {"process.spawn('/bin/sh', [], { stdin: 'inherit' })",
       "TypeError: spawn: `options`: `stdin`: expected one of \"pipe\" | \"null\", got \"inherit\""},
      {"process.spawn('/bin/sh', [], { lines: 1 })",
       "TypeError: spawn: `options`: `lines`: expected a boolean, got 1"},
      {"process.spawn('/bin/ls')",
       "Error: `/bin/ls` is not granted by capabilities.process.execute [ERR_ACCESS_DENIED]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string(std::string("(() => { try { ") + c.script +
                          "; return 'returned'; } catch (e) { return e.constructor.name + ': ' + e.message +"
                          " (e.code ? ' [' + e.code + ']' : ''); } })()"),
              c.thrown)
        << c.script;
  }
  settle();
}

// The kill action joins the cleanups of the reactive owner that started
// the child: disposing the owner ends a run and a spawned child alike.
TEST_F(ProcessModule, DisposingTheOwnerThatStartedAChildEndsIt) {
  namespace reactive = qel_core::reactive;
  struct Case {
    const char* start;
    const char* ended;
  };
  // The promise is parked in a global because it is awaited after the owner is gone. A run ended
  // this way resolves with code 1, unlike a timed-out run, which rejects.
  const Case cases[] = {
      {"globalThis.ended = process.run('/bin/sh', ['-c', 'sleep 30']).then((r) => JSON.stringify(r))",
       R"(ok: "{\"code\":1,\"signal\":null,\"stdout\":\"\",\"stderr\":\"\"}")"},
      {"globalThis.ended = new Promise((done) => process.spawn('/bin/sh', ['-c', 'sleep 30']).on('exit', done))"
       ".then((e) => JSON.stringify(e))",
       R"(ok: "{\"code\":1,\"signal\":null}")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const uint32_t owner = reactive::create_owner();
    {
      // The owner is current just while the script starts the child, as that is when the kill
      // action is filed. It is popped before anything else runs.
      reactive::OwnerGuard guard = reactive::push_owner(owner);
      run(std::string(c.start) + ";");
      reactive::pop_owner(guard);
    }
    settle();
    // Code 1 in the expected text proves the kill: a `sleep 30` left to finish would exit with 0.
    reactive::dispose_node(owner);
    EXPECT_EQ(awaited("ended"), c.ended);
  }
}

TEST_F(ProcessModule, ExitAsksTheHostsHandlerWhenGranted) {
  std::vector<int32_t> asked;
  // A successful call returns undefined, which `String` turns into "undefined". The permission and
  // resource are added to the bracket when the error has them, as the access refusal does.
  auto exit_call = [&](const char* call) {
    return eval_string(std::string("(() => { try { return String(") + call +
                       "); } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' + e.code +"
                       " (e.permission ? ' ' + e.permission + ' ' + e.resource : '') + ']' : ''); } })()");
  };
  EXPECT_EQ(exit_call("process.exit()"),
            "Error: process.exit() is not granted; set capabilities.process.exit to true in the manifest "
            "[ERR_ACCESS_DENIED process exit]");
  // The grant is checked before the handler is looked up, so the same call now fails with a
  // different code.
  qel_core::access::Capabilities grants;
  grants.process.exit = true;
  grant(grants);
  EXPECT_EQ(exit_call("process.exit(3)"),
            "Error: process.exit() is granted but this host installed no exit request handler "
            "[ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
  context_state().shared->services.exit_request = [&](int32_t code) { asked.push_back(code); };
  // The call returns to the script: ending the application is left to the handler. A missing code
  // is passed on as 0.
  EXPECT_EQ(exit_call("process.exit()"), "undefined");
  EXPECT_EQ(exit_call("process.exit(-2)"), "undefined");
  EXPECT_EQ(exit_call("process.exit(2.5)"), "TypeError: exit: `code`: expected an integer that fits i32, got 2.5");
  // Two entries for three calls: 2.5 was refused while decoding and never reached the handler.
  EXPECT_EQ(asked, (std::vector<int32_t>{0, -2}));
}

TEST_F(ProcessModule, LogFileIsTheRecordedPathOrNull) {
  EXPECT_EQ(eval_string("String(process.logFile)"), "null");
  // Set after installation, yet the next read sees it, so `logFile` is looked up on each access.
  context_state().shared->services.log_file = "/var/log/app.log";
  EXPECT_EQ(eval_string("process.logFile"), "/var/log/app.log");
}

}  // namespace
}  // namespace qel_js::services
