#include "os/process/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace os::process {
namespace {

using Clock = std::chrono::steady_clock;

pid_t start_sleeper(int ms) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    ::_exit(0);
  }
  return pid;
}

TEST(OpenProcess, WaitEndsWhenTheProcessEnds) {
  const pid_t child = start_sleeper(200);
  ASSERT_GT(child, 0);
  auto process = open_process(static_cast<uint32_t>(child));
  ASSERT_TRUE(process.has_value()) << process.error().message;
  EXPECT_EQ(process->wait(0), WAIT_TIMEOUT);
  const auto start = Clock::now();
  EXPECT_EQ(process->wait(10'000), WAIT_OBJECT_0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::milliseconds(5'000));
  ::waitpid(child, nullptr, 0);
}

TEST(OpenProcess, WaitTimesOut) {
  const pid_t child = start_sleeper(10'000);
  ASSERT_GT(child, 0);
  auto process = open_process(static_cast<uint32_t>(child));
  ASSERT_TRUE(process.has_value());
  const auto start = Clock::now();
  EXPECT_EQ(process->wait(150), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(OpenProcess, AnEndedOrImpossibleProcessCannotBeOpened) {
  const pid_t child = start_sleeper(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // reaped: the id names nothing now
  auto gone = open_process(static_cast<uint32_t>(child));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code, ESRCH);
  EXPECT_EQ(gone.error().message, "No such process (os error 3)");
  EXPECT_FALSE(open_process(0).has_value());
  EXPECT_FALSE(open_process(0xFFFFFFFFu).has_value());
}

}  // namespace
}  // namespace os::process
