#include "os/process/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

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

// A shell line as a program, with exactly the environment given.
SpawnSpec shell_line(std::string line, std::vector<std::pair<std::string, std::string>> env = {}) {
  return SpawnSpec{"/bin/sh", {"-c", std::move(line)}, std::move(env), "", Stdio::null, Stdio::null, Stdio::null};
}

TEST(RunForOutput, CapturesWhatTheProgramPrintsAndHowItEnded) {
  struct Case {
    const char* line;
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {"printf 'a\\nb'; exit 0", 0, "a\nb"},
      {"echo out; echo err >&2; exit 3", 3, "out\n"},
      // Killed by a signal: 128 + its number.
      {"kill -9 $$", 128 + 9, ""},
      // Exactly the given environment, in a session of its own.
      {"printf '%s|%s' \"$ONLY\" \"$HOME\"; test $(cut -d' ' -f6 /proc/$$/stat) -eq $$", 0, "here|"},
  };
  for (const Case& c : cases) {
    auto out = run_for_output(shell_line(c.line, {{"ONLY", "here"}, {"PATH", "/usr/bin:/bin"}}), 1 << 16);
    ASSERT_TRUE(out.has_value()) << c.line << ": " << out.error().message;
    EXPECT_EQ(out->exit_code, c.code) << c.line;
    EXPECT_EQ(out->text, c.text) << c.line;
  }
}

TEST(RunForOutput, KeepsTheFirstBytesUpToTheLimitAndRunsInTheGivenFolder) {
  // The rest is read and dropped: the program is not left blocked on a full pipe.
  auto out = run_for_output(shell_line("printf abc; head -c 200000 /dev/zero"), 2);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->text, "ab");
  EXPECT_EQ(out->exit_code, 0u);
  SpawnSpec in_root = shell_line("pwd");
  in_root.cwd = "/";
  out = run_for_output(in_root, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->text, "/\n");
  out = run_for_output(shell_line("pwd"), 4096);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->text, std::filesystem::current_path().string() + "\n") << "no folder given: ours";
}

TEST(SpawnDetached, TheChildIsOursToWaitForAndAMissingProgramFailsAtOnce) {
  auto pid = spawn_detached(shell_line("sleep 0.1; exit 7"));
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  auto child = open_process(*pid);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->exit_code(), std::nullopt) << "still running";
  EXPECT_EQ(child->wait(10'000), WAIT_OBJECT_0);
  EXPECT_EQ(child->exit_code(), 7u);
  EXPECT_EQ(child->exit_code(), 7u) << "the answer is kept once reaped";
  EXPECT_EQ(::waitpid(static_cast<pid_t>(*pid), nullptr, WNOHANG), -1) << "reaped: no zombie is left";

  auto missing = spawn_detached(SpawnSpec{"qel-no-such-program-anywhere", {}, {{"PATH", "/usr/bin:/bin"}}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(spawn_detached(SpawnSpec{"/nonexistent/program"}).has_value());
}

TEST(SpawnDetached, AnotherProcesssEndIsNotOursToRead) {
  auto init = open_process(1);
  if (!init) GTEST_SKIP() << "no process 1 to watch here";
  EXPECT_EQ(init->exit_code(), std::nullopt);
}

}  // namespace
}  // namespace os::process
