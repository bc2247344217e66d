// Runs the qel-runner executable as a child process, for tests that go
// through the whole program: arguments and environment in, exit status,
// wall time and output out.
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

// What the runner wrote so far, for `until`.
inline std::string read_output(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the qel-runner executable with extra arguments and environment
// changes (nullopt unsets a variable). A run still going after `limit` is
// killed (status 128 + SIGKILL); so is one whose output so far makes
// `until` true, when it is given (for a run that has shown what the test
// waits for and has no end of its own).
inline RunResult run_runner(const std::vector<std::string>& extra_args,
                            const std::map<std::string, std::optional<std::string>>& env_changes,
                            std::chrono::milliseconds limit = std::chrono::minutes(4),
                            const std::function<bool(const std::string&)>& until = nullptr) {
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
  if (output_fd < 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  ::posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output_fd);
  if (spawned != 0) {
    ::unlink(output_path);
    return {};
  }
  int status = 0;
  const auto deadline = start + limit;
  bool ended_by_until = false;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    ended_by_until = until && until(read_output(output_path));
    if (ended_by_until || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunResult result;
  result.output = read_output(output_path);
  result.ended_by_until = ended_by_until;
  ::unlink(output_path);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace runner::testing_support
