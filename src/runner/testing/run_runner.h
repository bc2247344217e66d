// Runs the qel-runner executable as a child process, for tests that go
// through the whole program: arguments and environment in, exit status,
// wall time and output out. `RunnerProcess` runs it in the background, for
// tests that watch what it does while it runs; `run_runner` waits for it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace runner::testing_support {

struct RunResult {
  int status = -1;
  std::chrono::milliseconds took{0};
  // What the runner wrote to stdout and stderr.
  std::string output;
  // The run was ended because `until` held (it was killed then).
  bool ended_by_until = false;
};

using EnvChanges = std::map<std::string, std::optional<std::string>>;

namespace fs = std::filesystem;

inline constexpr std::string_view kHomeVariable = "HOME";

// One runner process, started as a desktop starts a program: its
// environment holds HOME, PATH and the display's variables (and the
// sanitizers' options) and nothing else of the tests' own, then the given
// changes. Without a HOME among the changes it gets a fresh home folder of
// its own, removed with it. Its output goes to a file, which `output()`
// reads at any time; the destructor kills a process that is still running.
class RunnerProcess {
 public:
  // Starts the runner with extra arguments and environment changes
  // (nullopt unsets a variable). `started()` tells whether it started.
  RunnerProcess(const std::vector<std::string>& extra_args, const EnvChanges& env_changes);

  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;

  ~RunnerProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the process still runs (reaping it when it has ended).
  bool running();

  // Waits at most `limit` for the process to end; one still running then is
  // killed (status 128 + SIGKILL).
  RunResult wait(std::chrono::milliseconds limit);

  // Ends a process that still runs (SIGKILL) and reaps it.
  void kill();

  // What the process wrote so far.
  std::string output() const;

  // The status (-1 while it runs or when it never started), the time from
  // start to its end (or to now) and the output.
  RunResult result() const;

 private:
  void finish(int status);

  pid_t pid_ = -1;
  std::string output_path_;
  // The home folder made for this process; empty when the changes gave one.
  std::string home_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ended_;
  std::optional<int> status_;
};

// Runs the qel-runner executable to its end. A run still going after
// `limit` is killed (status 128 + SIGKILL); so is one whose output so far
// makes `until` true, when it is given (for a run that has shown what the
// test waits for and has no end of its own).
RunResult run_runner(const std::vector<std::string>& extra_args, const EnvChanges& env_changes,
                     std::chrono::milliseconds limit = std::chrono::minutes(4),
                     const std::function<bool(const std::string&)>& until = nullptr);

// The home folder of runs in `scratch_dir` ("home" in it, made when
// missing), and the user's folders that the runner finds beneath it when
// no Windows folder variable is set: the roaming data folder (the data
// directories, their storage, logs and updates) and the local data folder
// (the caches).
fs::path scratch_home(const fs::path& scratch_dir);
fs::path roaming_data(const fs::path& scratch_dir);
fs::path local_data(const fs::path& scratch_dir);

// The environment of a small application run headless: the application
// in `app_dir`; the home folder (`scratch_home`), registry, message boxes
// and frames under `scratch_dir`; no close or restart switch, log
// directives or frame rate from the test's own environment. Callers change
// entries as needed.
EnvChanges headless_app_env(const std::string& app_dir, const std::string& scratch_dir);

}  // namespace runner::testing_support
