// The installed logger: init and its crash handlers. Each test runs init in
// a child process (a death test), which then ends; the parent reads the log
// file the child left behind.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_engine/logging.h"
#include "qel_engine/logging_test_support.h"
#include "qel_engine/tasks.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace qel_engine::logging {
namespace {

using testing::kTimestampPattern;
using testing::matches;

// The record of a crash: the timestamp, " ERROR panic: " and the crash text.
std::string crash_pattern(std::string_view thread, std::string_view location, std::string_view payload) {
  return fmt::format("{} ERROR panic: thread '{}' panicked at {}:\n{}\nstack backtrace:\n([^\n]+\n)+",
                     kTimestampPattern, thread, location, payload);
}

size_t count(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class InitTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Children are forked from this process, so they see dir_.
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  // The log directory does not exist yet: the first line (or crash record)
  // creates it.
  std::filesystem::path log_dir() const { return dir_ / "logs" / "app"; }
  std::string log() const { return read(log_dir() / "app.log"); }
  LogConfig config(std::optional<std::string> directives = std::nullopt) const {
    return LogConfig{log_dir(), {}, false, std::move(directives)};
  }
};

TEST_F(InitTest, PanicOfTheMainThreadIsRecordedEvenWhenErrorsAreFilteredOut) {
  EXPECT_DEATH(
      {
        init(config("off"));
        QEL_ERROR("qel_core::records", "not written");
        qel_util::invariant_stop("invalid key");
      },
      "thread 'main' panicked at .*logging_crash_test.cpp:[0-9]+:[0-9]+:\ninvalid key");
  std::string text = log();
  EXPECT_TRUE(matches(text, crash_pattern("main", ".*logging_crash_test.cpp:[0-9]+:[0-9]+",
                                                              "invalid key")))
      << text;
  // The abort that ends a panic adds no second record.
  EXPECT_EQ(count(text, " ERROR panic: "), 1u);
}

TEST_F(InitTest, InstallsTheLoggerOnceAndPublishesThePath) {
  std::filesystem::path other = dir_ / "other";
  EXPECT_EXIT(
      {
        if (log_file_path().has_value()) std::_Exit(3);
        init(LogConfig{log_dir(), [](const qel_util::log::Record& r) { fmt::print(stderr, "sink {}\n", r.message); },
                       false, std::nullopt});
        // A second call changes nothing.
        init(LogConfig{other, {}, true, "trace"});
        if (log_file_path() != log_dir() / "app.log") std::_Exit(4);
        if (qel_util::log::max_level() != qel_util::log::Level::Info) std::_Exit(5);
        QEL_INFO("js", "hello from the script");
        QEL_INFO("qel_core::url", "not written");
        QEL_DEBUG("js", "not written");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "sink hello from the script");
  EXPECT_TRUE(matches(log(), fmt::format("{} INFO  js: hello from the script\n", kTimestampPattern)))
      << log();
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(InitTest, FaultyDirectivesAreReportedAndTheDefaultLevelsApply) {
  EXPECT_EXIT(
      {
        init(config("qel_core=debug,js=loud"));
        QEL_DEBUG("qel_core::url", "not written");
        QEL_INFO("js", "written");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(matches(log(), fmt::format("{0} WARN  qel_engine::logging: QEL_LOG is not a filter \\('loud' in 'js=loud' is "
                                    "not a level \\(off, error, warn, info, debug, trace\\)\\); the default levels "
                                    "apply\n{0} INFO  js: written\n",
                                    kTimestampPattern)))
      << log();
}

TEST_F(InitTest, DirectivesSetTheGlobalMaximum) {
  EXPECT_EXIT(
      {
        init(config("qel_core=debug,warn"));
        if (qel_util::log::max_level() != qel_util::log::Level::Debug) std::_Exit(4);
        QEL_DEBUG("qel_core::reactive", "kept");
        QEL_INFO("qel_js::host", "not written");
        QEL_TRACE("qel_core::reactive", "not written");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(matches(log(), fmt::format("{} DEBUG qel_core::reactive: kept\n", kTimestampPattern)))
      << log();
}

TEST_F(InitTest, ExceptionEscapingAThreadBecomesAPanic) {
  EXPECT_DEATH(
      {
        init(config());
        std::thread([] { throw std::runtime_error("disk full"); }).join();
      },
      "thread '<unnamed>' panicked at <unknown>:0:0:\ndisk full");
  std::string text = log();
  EXPECT_TRUE(matches(text, crash_pattern("<unnamed>", "<unknown>:0:0", "disk full"))) << text;
}

TEST_F(InitTest, ExceptionWithoutTextIsNamedByItsKind) {
  EXPECT_DEATH(
      {
        init(config());
        auto thrower = [] { throw 42; };
        // An exception that leaves a noexcept function ends the program.
        [&]() noexcept { thrower(); }();
      },
      "panicked at <unknown>:0:0:\nBox<dyn Any>");
  std::string text = log();
  EXPECT_TRUE(matches(text, crash_pattern("main", "<unknown>:0:0", "Box<dyn Any>"))) << text;
}

struct SignalCase {
  int signal;
  std::string_view name;
};

TEST_F(InitTest, FatalSignalsAreRecordedAndStillEndTheProcess) {
  const SignalCase cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
                              {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::filesystem::remove_all(dir_ / "logs");
    EXPECT_EXIT(
        {
          init(config("off"));
          std::raise(c.signal);
        },
        ::testing::KilledBySignal(c.signal), "");
    std::string text = log();
    EXPECT_TRUE(matches(text, crash_pattern("main", "<unknown>:0:0", fmt::format("fatal signal {}", c.name))))
        << text;
  }
}

TEST_F(InitTest, FaultingInstructionIsRecordedOnANamedThread) {
  EXPECT_EXIT(
      {
        init(config());
        std::thread([] {
          qel_util::thread::set_current_name("qel-engine");
          // A page that may not be touched: a real fault, not one the
          // sanitizers would report first.
          void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (page == MAP_FAILED) std::_Exit(4);
          *static_cast<volatile int*>(page) = 1;
        }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::string text = log();
  EXPECT_TRUE(matches(text, crash_pattern("qel-engine", "<unknown>:0:0", "fatal signal SIGSEGV")))
      << text;
}

// Never true; read through a volatile so that the recursion below is neither
// removed nor turned into a loop.
volatile bool g_stop_recursing = false;

[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursing) return frame[0];
  return overflow_stack(depth + 1) + frame[0];
}

// Where the child of a re-executing death test finds the parent's log
// directory: its own SetUp made another.
constexpr char kLogDirVariable[] = "QEL_CRASH_TEST_LOG_DIR";

TEST_F(InitTest, AStackOverflowOnAnyRunnerThreadLeavesItsCrashRecord) {
  struct Case {
    std::string_view thread;
    void (*start)();  // makes the named thread overflow its stack, never returns
  };
  const Case cases[] = {
      {"qel-engine",
       [] {
         std::thread([] {
           qel_util::thread::set_current_name("qel-engine");
           overflow_stack(0);
         }).join();
       }},
      // A name longer than the operating system keeps, and than a short
      // string holds: the record still carries all of it.
      {"qel-download-cleanup",
       [] {
         std::thread([] {
           qel_util::thread::set_current_name("qel-download-cleanup");
           overflow_stack(0);
         }).join();
       }},
      // A worker of the tasks' runtime, started the way the runner starts it.
      {kTasksThreadName,
       [] {
         tasks_runtime()->spawn([] { overflow_stack(0); });
         for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
       }},
  };
  // The child runs anew rather than as a fork, so that the tasks' runtime
  // starts its threads in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again up to its own check: it keeps the value
  // the parent set.
  ::setenv(kLogDirVariable, log_dir().c_str(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thread));
    std::filesystem::remove_all(dir_ / "logs");
    EXPECT_EXIT(
        {
          init(LogConfig{std::filesystem::path(std::getenv(kLogDirVariable)), {}, false, std::nullopt});
          c.start();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string text = log();
    EXPECT_TRUE(matches(text, crash_pattern(c.thread, "<unknown>:0:0", "fatal signal SIGSEGV"))) << text;
  }
  ::unsetenv(kLogDirVariable);
}

TEST_F(InitTest, WithoutADirectoryThePanicStillReachesThePreviousHook) {
  EXPECT_DEATH(
      {
        init(LogConfig{std::nullopt, {}, false, std::nullopt});
        if (log_file_path().has_value()) std::_Exit(4);
        qel_util::invariant_stop("invalid key");
      },
      "thread 'main' panicked at .*\ninvalid key");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace qel_engine::logging
