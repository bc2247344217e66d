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
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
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

// One runner process. Its output goes to a file, which `output()` reads at
// any time; the destructor kills a process that is still running.
class RunnerProcess {
 public:
  // Starts the runner with extra arguments and environment changes
  // (nullopt unsets a variable). `started()` tells whether it started.
  RunnerProcess(const std::vector<std::string>& extra_args, const EnvChanges& env_changes) {
    std::vector<std::string> args{QEL_RUNNER_PATH};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (!env_changes.contains(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : env_changes) {
      if (value) env.push_back(name + "=" + *value);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    char output_path[] = "/tmp/qel-runner-output-XXXXXX";
    const int output_fd = ::mkstemp(output_path);
    if (output_fd < 0) return;
    output_path_ = output_path;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    // The runner starts with the signals a user's terminal sends at their
    // default action, however the tests were started: a shell runs
    // background jobs with SIGINT ignored, and an ignored signal stays
    // ignored across exec, so the runner's own handlers would never see it.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    start_ = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output_fd);
    if (spawned == 0) pid_ = pid;
  }

  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;

  ~RunnerProcess() {
    kill();
    if (!output_path_.empty()) ::unlink(output_path_.c_str());
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the process still runs (reaping it when it has ended).
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    finish(status);
    return false;
  }

  // Waits at most `limit` for the process to end; one still running then is
  // killed (status 128 + SIGKILL).
  RunResult wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return result();
  }

  // Ends a process that still runs (SIGKILL) and reaps it.
  void kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    finish(status);
  }

  // What the process wrote so far.
  std::string output() const {
    if (output_path_.empty()) return {};
    std::ifstream in(output_path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The status (-1 while it runs or when it never started), the time from
  // start to its end (or to now) and the output.
  RunResult result() const {
    RunResult r;
    r.status = status_.value_or(-1);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(ended_.value_or(std::chrono::steady_clock::now()) -
                                                                   start_);
    r.output = output();
    return r;
  }

 private:
  void finish(int status) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended_ = std::chrono::steady_clock::now();
  }

  pid_t pid_ = -1;
  std::string output_path_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ended_;
  std::optional<int> status_;
};

// Runs the qel-runner executable to its end. A run still going after
// `limit` is killed (status 128 + SIGKILL); so is one whose output so far
// makes `until` true, when it is given (for a run that has shown what the
// test waits for and has no end of its own).
inline RunResult run_runner(const std::vector<std::string>& extra_args, const EnvChanges& env_changes,
                            std::chrono::milliseconds limit = std::chrono::minutes(4),
                            const std::function<bool(const std::string&)>& until = nullptr) {
  RunnerProcess process(extra_args, env_changes);
  if (!process.started()) return {};
  if (!until) return process.wait(limit);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended_by_until = false;
  while (process.running()) {
    ended_by_until = until(process.output());
    if (ended_by_until || std::chrono::steady_clock::now() >= deadline) {
      process.kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunResult result = process.result();
  result.ended_by_until = ended_by_until;
  return result;
}

// The environment of a small application run headless: the application
// in `app_dir`; the registry, message boxes, frames and the per-user folders
// under `scratch_dir`; no close or restart switch, log directives or frame
// rate from the test's own environment. Callers change entries as needed.
inline EnvChanges headless_app_env(const std::string& app_dir, const std::string& scratch_dir) {
  return {{"QEL_APP_DIR", app_dir},
          {"QEL_REGISTRY_FILE", scratch_dir + "/registry.json"},
          {"QEL_OS_MESSAGE_BOX_FILE", scratch_dir + "/boxes.jsonl"},
          {"QEL_OS_BACKEND", "headless"},
          {"QEL_OS_FRAMES_DIR", scratch_dir + "/frames"},
          {"LOCALAPPDATA", scratch_dir + "/local"},
          {"APPDATA", scratch_dir + "/roaming"},
          {"QEL_CLOSE_AFTER_FRAMES", std::nullopt},
          {"QEL_RESTART_AFTER", std::nullopt},
          {"QEL_LOG", std::nullopt},
          {"QEL_FPS", std::nullopt}};
}

}  // namespace runner::testing_support
