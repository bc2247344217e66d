/*
 * Checks the crash text against exact strings, the hook chain within this process, and the
 * aborting paths in child processes. The in-process test swaps the global hook and puts the
 * earlier one back, while the death tests leave their changes behind in the child.
 */
#include "qel_util/panic.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_util/thread.h"

namespace qel_util::panic {
namespace {

struct CrashTextCase {
  std::string thread;
  std::string message;
  std::string file;
  unsigned line;
  unsigned column;
  std::string backtrace;
  std::string text;
};

TEST(CrashText, HasTheFixedShape) {
  // The cases cover an empty file name, trailing white space after a trace or a message, and an
  // empty message, where trimming also removes the newline after the last colon.
  const std::vector<CrashTextCase> cases = {
      {"main", "invalid key", "src/qel_core/a.cpp", 12, 5, "",
       "thread 'main' panicked at src/qel_core/a.cpp:12:5:\ninvalid key"},
      {"qel-engine", "bad", "", 0, 0, "", "thread 'qel-engine' panicked at <unknown>:0:0:\nbad"},
      {"main", "with trace", "f.cpp", 1, 2, "   0: first\n   1: second\n\n",
       "thread 'main' panicked at f.cpp:1:2:\nwith trace\nstack backtrace:\n   0: first\n   1: second"},
      {"main", "trailing  \n\t\r\n", "f.cpp", 3, 4, "", "thread 'main' panicked at f.cpp:3:4:\ntrailing"},
      {"<unnamed>", "", "f.cpp", 3, 4, "", "thread '<unnamed>' panicked at f.cpp:3:4:"},
  };
  for (const CrashTextCase& c : cases) {
    PanicInfo info{c.message, c.file, c.line, c.column, c.backtrace};
    EXPECT_EQ(format_crash_text(c.thread, info), c.text);
  }
}

// Runs `body` on a fresh thread: the once-per-thread guard of run_hook is
// thread-local, so each case gets its own.
template <class F>
void on_new_thread(F body) {
  std::thread t(body);
  // Joined before returning, so a body may capture the caller's locals by reference.
  t.join();
}

TEST(PanicHook, ChainsToThePreviousHookOncePerThread) {
  Hook previous = take_hook();  // the default hook, which prints the crash text
  std::vector<std::string> seen;
  // Holds its own copy of the previous hook but only a reference to seen, so it must be
  // uninstalled before seen goes out of scope.
  set_hook([&seen, previous](const PanicInfo& info) {
    seen.emplace_back(info.message);
    previous(info);
  });
  std::string printed;
  on_new_thread([&] {
    // The default hook reads the name of the thread it runs on, so the name is set here and not in
    // the test's main thread.
    thread::set_current_name("qel-worker");
    PanicInfo info{"first", "w.cpp", 7, 9, {}};
    testing::internal::CaptureStderr();
    run_hook(info);
    run_hook(PanicInfo{"second", "w.cpp", 8, 1, {}});  // already panicking: skipped
    printed = testing::internal::GetCapturedStderr();
  });
  set_hook(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"first"});
  // The text itself ends without a newline; the final one is added by the default hook.
  EXPECT_EQ(printed, "thread 'qel-worker' panicked at w.cpp:7:9:\nfirst\n");
}

TEST(PanicDeathTest, InvariantStopPrintsTheCrashTextAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(qel_util::invariant_stop("invalid key"), testing::KilledBySignal(SIGABRT),
              "thread 'main' panicked at [^\n]*panic_test\\.cpp:[0-9]+:[0-9]+:\ninvalid key\n");
}

TEST(PanicDeathTest, APanicInsideTheHookAbortsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The hook prints, then panics again; the nested run_hook returns at once and abort follows. The
  // anchored pattern requires that one line to be the whole output: neither a second hook line nor
  // the default crash text.
  EXPECT_EXIT(
      {
        set_hook([](const PanicInfo& info) {
          std::fprintf(stderr, "hook saw %.*s\n", static_cast<int>(info.message.size()), info.message.data());
          panic("again");
        });
        panic("first");
      },
      testing::KilledBySignal(SIGABRT), "^hook saw first\n$");
}

}  // namespace
}  // namespace qel_util::panic
