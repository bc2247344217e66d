/*
 * Starts the runner with posix_spawn, collects its stdout and stderr in a temporary file and
 * learns of its end by polling waitpid. The constructor sets pid_ only after a successful spawn;
 * running() and kill() then reap the child and hand the raw wait status to finish(), which fills
 * status_ and ended_. wait() and run_runner() loop over running(), and result() may be asked
 * before or after the end, because it reads those fields and the file at that moment.
 */
#include "runner/testing/run_runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

extern char** environ;

namespace runner::testing_support {

namespace {

// What a desktop session gives a program it starts besides HOME: the
// search path and the display; and the sanitizers' options, which belong to
// the test tools rather than to the application.
bool passed_from_tests(std::string_view name) {
  static constexpr std::string_view kNames[] = {"PATH", "DISPLAY", "XAUTHORITY"};
  // These are prefixes, so ASAN_OPTIONS passes through ASAN_, while a name such as PATH must match
  // whole.
  static constexpr std::string_view kToolPrefixes[] = {"ASAN_", "LSAN_", "UBSAN_", "TSAN_", "MSAN_"};
  for (std::string_view passed : kNames) {
    if (name == passed) return true;
  }
  for (std::string_view prefix : kToolPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

RunnerProcess::RunnerProcess(const std::vector<std::string>& extra_args, const EnvChanges& env_changes) {
  std::vector<std::string> args{QEL_RUNNER_PATH};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // A changed variable is left out here even when its change is nullopt; that is how nullopt
    // unsets it, and it keeps a name from appearing twice.
    if (passed_from_tests(name) && !env_changes.contains(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : env_changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  // A HOME mapped to nullopt also counts as given: the child then has no HOME and no folder is
  // made.
  if (!env_changes.contains(std::string(kHomeVariable))) {
    char home[] = "/tmp/qel-runner-home-XXXXXX";
    if (::mkdtemp(home) == nullptr) return;
    home_ = home;
    env.push_back(fmt::format("{}={}", kHomeVariable, home_));
  }
  // These pointers lead into the strings of args and env, so neither vector may change before the
  // spawn.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  char output_path[] = "/tmp/qel-runner-output-XXXXXX";
  const int output_fd = ::mkstemp(output_path);
  if (output_fd < 0) return;
  output_path_ = output_path;
  // Descriptors 1 and 2 become duplicates of one open file and share its offset, so stdout and
  // stderr follow each other in it instead of overwriting.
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
  // posix_spawn returns an error number, 0 for success; on failure pid_ stays -1 and started() is
  // false.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output_fd);
  if (spawned == 0) pid_ = pid;
}

RunnerProcess::~RunnerProcess() {
  // The process has to be gone before its output file and home folder are removed.
  kill();
  if (!output_path_.empty()) ::unlink(output_path_.c_str());
  if (!home_.empty()) {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
}

bool RunnerProcess::running() {
  // Once reaped, the pid may come to belong to another process, so a known status stops further
  // waitpid and kill calls on it.
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  finish(status);
  return false;
}

RunResult RunnerProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // The process is asked before the clock, so a limit of 0 still keeps the status of a run that
    // already ended.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return result();
}

void RunnerProcess::kill() {
  // An ended process is reaped by running() and keeps its own status; only a live one gets the
  // signal.
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  finish(status);
}

std::string RunnerProcess::output() const {
  if (output_path_.empty()) return {};
  std::ifstream in(output_path_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult RunnerProcess::result() const {
  RunResult r;
  r.status = status_.value_or(-1);
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(ended_.value_or(std::chrono::steady_clock::now()) -
                                                                 start_);
  r.output = output();
  return r;
}

void RunnerProcess::finish(int status) {
  // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended_ = std::chrono::steady_clock::now();
}

RunResult run_runner(const std::vector<std::string>& extra_args, const EnvChanges& env_changes,
                     std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& until) {
  RunnerProcess process(extra_args, env_changes);
  if (!process.started()) return {};
  if (!until) return process.wait(limit);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended_by_until = false;
  while (process.running()) {
    // Asked only while the process runs: a run that ends by itself reports false, even if its last
    // lines would have satisfied `until`.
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

fs::path scratch_home(const fs::path& scratch_dir) {
  fs::path home = scratch_dir / "home";
  std::error_code ignored;
  fs::create_directories(home, ignored);
  return home;
}

// Like local_data(), this only names the folder and does not create it; "home" has to match
// scratch_home().
fs::path roaming_data(const fs::path& scratch_dir) { return scratch_dir / "home" / ".config"; }

fs::path local_data(const fs::path& scratch_dir) { return scratch_dir / "home" / ".local" / "share"; }

EnvChanges headless_app_env(const std::string& app_dir, const std::string& scratch_dir) {
  return {{"QEL_APP_DIR", app_dir},
          {std::string(kHomeVariable), scratch_home(scratch_dir).string()},
          {"QEL_REGISTRY_FILE", scratch_dir + "/registry.json"},
          {"QEL_OS_MESSAGE_BOX_FILE", scratch_dir + "/boxes.jsonl"},
          {"QEL_OS_BACKEND", "headless"},
          {"QEL_OS_FRAMES_DIR", scratch_dir + "/frames"},
          {"QEL_CLOSE_AFTER_FRAMES", std::nullopt},
          {"QEL_RESTART_AFTER", std::nullopt},
          {"QEL_LOG", std::nullopt},
          {"QEL_FPS", std::nullopt}};
}

}  // namespace runner::testing_support
