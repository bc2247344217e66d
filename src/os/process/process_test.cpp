#include "os/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

namespace os::process {
namespace {

SpawnSpec shell(std::string script) {
  SpawnSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  return spec;
}

// Reads a pipe until its end (or the bound), answering what came.
std::string read_all(int fd, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  Canceller never;
  std::string text;
  const auto deadline = Clock::now() + bound;
  uint8_t buffer[512];
  while (Clock::now() < deadline) {
    size_t n = 0;
    const IoOutcome got = read_pipe(fd, buffer, &n, never, std::chrono::milliseconds(50));
    if (got == IoOutcome::data) text.append(reinterpret_cast<char*>(buffer), n);
    if (got == IoOutcome::end_of_stream || got == IoOutcome::error) break;
  }
  return text;
}

struct ExitCase {
  const char* name;
  const char* script;
  bool terminate;
  uint32_t expected;
};

TEST(SpawnInJob, ExitCodes) {
  const ExitCase cases[] = {
      {"normal exit", "exit 3", false, 3},
      {"ended by its job answers the recorded code", "sleep 30", true, 1},
      {"an outside signal answers 128 + the signal", "kill -TERM $$; sleep 30", false, 128 + SIGTERM},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn_in_job(shell(c.script));
    ASSERT_TRUE(child.has_value()) << child.error().message;
    if (c.terminate) {
      ASSERT_TRUE(child->job->terminate(1).has_value());
    }
    ASSERT_EQ(child->process.wait(10'000), WAIT_OBJECT_0);
    EXPECT_EQ(child->process.exit_code(), c.expected);
  }
}

TEST(SpawnInJob, EnvironmentAndFolderAreExactlyAsGiven) {
  SpawnSpec spec = shell("printf '%s|' \"$(pwd)\" \"$ONE\" \"${HOME-unset}\"");
  spec.env = {{"ONE", "1"}};
  spec.cwd = "/tmp";
  auto child = spawn_in_job(spec);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_EQ(read_all(child->stdout_read.get()), "/tmp|1|unset|");
}

// A program given as an open file runs as that file, whatever its path
// names by the start: a script moved over it since is not what runs, and
// the script's interpreter reads it through the descriptor it was given.
TEST(SpawnInJob, AProgramGivenAsAnOpenFileRunsAsThatFile) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("program-fd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto script = [&](const std::string& name, const std::string& says) {
    const std::filesystem::path path = folder / name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(("#!/bin/sh\necho " + says + " \"$0\"\n").c_str(), f);
    std::fclose(f);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const std::filesystem::path tool = script("tool.sh", "checked");
  UniqueFd checked(::open(tool.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(checked);
  std::filesystem::rename(script("other.sh", "swapped"), tool);
  SpawnSpec spec;
  spec.program = tool.string();
  spec.program_fd = checked.get();
  auto child = spawn_in_job(spec);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_EQ(read_all(child->stdout_read.get()), "checked /proc/self/fd/3\n");
  std::filesystem::remove_all(folder);
}

TEST(SpawnInJob, MissingProgramFailsBeforeAChildExists) {
  SpawnSpec spec = shell("");
  spec.program = "/nonexistent/program";
  auto child = spawn_in_job(spec);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().code, ENOENT);
  testing::fail_next_spawn(EMFILE);
  auto faulted = spawn_in_job(shell("exit 0"));
  ASSERT_FALSE(faulted.has_value());
  EXPECT_EQ(faulted.error().code, EMFILE);
  EXPECT_TRUE(spawn_in_job(shell("exit 0")).has_value());  // the fault fires once
}

TEST(SpawnInJob, GrandchildHoldingThePipesIsEndedWithTheJob) {
  // The grandchild keeps stdout open for a minute after its parent exits.
  auto child = spawn_in_job(shell("sleep 60 & echo started"));
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(child->process.wait(10'000), WAIT_OBJECT_0);
  EXPECT_EQ(child->process.exit_code(), 0u);
  ASSERT_TRUE(child->job->terminate(1).has_value());
  const auto start = Clock::now();
  EXPECT_EQ(read_all(child->stdout_read.get()), "started\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(SpawnInJob, DroppingTheJobKillsTheGroup) {
  auto child = spawn_in_job(shell("sleep 60"));
  ASSERT_TRUE(child.has_value());
  child->job.reset();
  ASSERT_EQ(child->process.wait(5'000), WAIT_OBJECT_0);
  EXPECT_EQ(child->process.exit_code(), 128u + SIGKILL);  // killed by the release, no code recorded
}

TEST(PipeIo, ABlockedReadIsCancelledWithinItsBound) {
  auto child = spawn_in_job(shell("sleep 60"));
  ASSERT_TRUE(child.has_value());
  Canceller canceller;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    canceller.cancel();
  });
  uint8_t buffer[16];
  size_t n = 0;
  const auto start = Clock::now();
  EXPECT_EQ(read_pipe(child->stdout_read.get(), buffer, &n, canceller, std::chrono::seconds(30)), IoOutcome::cancelled);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  other.join();
  EXPECT_EQ(read_pipe(child->stdout_read.get(), buffer, &n, canceller, std::chrono::milliseconds(0)),
            IoOutcome::cancelled);
}

TEST(PipeIo, WriteToAGoneReaderIsEpipeNotASignal) {
  initialise();
  auto child = spawn_in_job(shell("exec 0<&-; exit 0"));
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(child->process.wait(10'000), WAIT_OBJECT_0);
  Canceller canceller;
  const uint8_t bytes[3] = {'a', 'b', 'c'};
  size_t n = 0;
  int error = 0;
  EXPECT_EQ(write_pipe(child->stdin_write.get(), bytes, &n, canceller, std::chrono::milliseconds(100), &error),
            IoOutcome::error);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
}  // namespace os::process
