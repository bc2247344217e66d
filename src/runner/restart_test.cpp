/*
 * Checks the id parser against a table, and the hand-over against real forked children: one that
 * ends by itself, one that never does and one already reaped. Each hand-over case runs in a
 * separate process, whose exit code carries the outcome of its assertions back to the test.
 */
#include "runner/restart.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "os/env/env.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ParseProcessId, Table) {
  struct Case {
    const char* text;
    std::optional<uint32_t> expected;
  };
  // 4294967295 is UINT32_MAX, the last value accepted. U+00A0 and U+3000 lie outside ASCII, so
  // that row needs Unicode trimming.
  const Case cases[] = {
      {"42", 42u},
      {"  42\t", 42u},
      {"\u00A042\u3000", 42u},
      {"+42", 42u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-42", std::nullopt},
      {"0x2A", std::nullopt},
      {"42a", std::nullopt},
      {"4 2", std::nullopt},
      {"+", std::nullopt},
      {"++42", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_process_id(c.text), c.expected) << c.text;
}

// The hand-over removes its variable, which it may do only while the
// process has one thread: each case runs in a fresh process of its own (a
// re-executed death-test child), whatever threads earlier tests of this
// program left running.
class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { ::unsetenv("QEL_RESTART_AFTER"); }

  template <class F>
  static void in_fresh_process(F&& body) {
    // Failures inside the body are recorded in the child process only, so they are turned into
    // exit code 1, which the parent sees as a mismatch. A failed ASSERT leaves just the body and
    // still reaches this exit.
    EXPECT_EXIT(
        {
          body();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

TEST_F(RestartTest, WaitsForTheNamedProcessAndRemovesTheVariable) {
  in_fresh_process([] {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The forked child must not fall through into the assertions; _exit also skips the exit
    // handlers it inherited.
    if (child == 0) {
      ::usleep(300'000);
      ::_exit(0);
    }
    ::setenv("QEL_RESTART_AFTER", (" " + std::to_string(child) + " ").c_str(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(restart_hand_over(), static_cast<uint32_t>(child));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(200));
    // Well under the default limit of 10 s, so passing means that the child's end, not the limit,
    // finished the wait.
    EXPECT_LT(took, std::chrono::milliseconds(5'000));
    EXPECT_EQ(os::env::get_raw("QEL_RESTART_AFTER"), std::nullopt);
    ::waitpid(child, nullptr, 0);
  });
}

TEST_F(RestartTest, GivesUpAfterTheTimeLimit) {
  in_fresh_process([] {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    ::setenv("QEL_RESTART_AFTER", std::to_string(child).c_str(), 1);
    const auto start = Clock::now();
    // The child pauses until it is killed below, so only the 200 ms limit can end this call. The
    // id comes back all the same.
    EXPECT_EQ(restart_hand_over(200), static_cast<uint32_t>(child));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  });
}

TEST_F(RestartTest, AProcessThatIsGoneIsNotWaitedFor) {
  in_fresh_process([] {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    ::setenv("QEL_RESTART_AFTER", std::to_string(child).c_str(), 1);
    const auto start = Clock::now();
    // The child is already reaped, so its id should name no process; the id is still answered and
    // the variable removed.
    EXPECT_EQ(restart_hand_over(), static_cast<uint32_t>(child));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(os::env::get_raw("QEL_RESTART_AFTER"), std::nullopt);
  });
}

TEST_F(RestartTest, InvalidValuesStaySetAndNothingIsWaitedFor) {
  in_fresh_process([] {
    for (const char* value : {"-42", "0x2A", "42a", "", "  ", "4294967296"}) {
      ::setenv("QEL_RESTART_AFTER", value, 1);
      EXPECT_EQ(restart_hand_over(), std::nullopt) << value;
      // Tells a variable set to "" from an unset one, which would read as nullopt.
      EXPECT_EQ(os::env::get_raw("QEL_RESTART_AFTER"), std::optional<std::string>(value));
    }
  });
}

}  // namespace
}  // namespace runner
