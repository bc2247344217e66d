// Starts the qel-runner executable for the benchmarks that time whole runs:
// the bench's environment without any QEL_ variable, plus the given
// entries, with stdout and stderr going to one file (or /dev/null).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace bench {

// The child's process id, or -1 when it could not be started.
inline pid_t spawn_runner(const std::vector<std::string>& qel_env, const std::string& output = "/dev/null") {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (!entry.starts_with("QEL_")) env.push_back(entry);
  }
  env.insert(env.end(), qel_env.begin(), qel_env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // QEL_BENCH_RUNNER_PATH names another build's runner to time against this
  // one's (the child never sees it: QEL_ variables are dropped above).
  const char* other = std::getenv("QEL_BENCH_RUNNER_PATH");
  std::string program = other != nullptr && *other != 0 ? other : QEL_RUNNER_PATH;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // The runner inherits the CPUs the bench was given (`taskset`), and the
  // bench stays on them too: it waits asleep for the runner's frame files.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Reads the events of `watch` (an inotify watch of a frames folder for
// files renamed into place) until `until`, calling `arrived(name, at)` for
// each main-window frame file ("window-1-...") with `now()` taken when its
// event was read.
template <typename Now, typename Arrived>
inline void watch_frame_files(int watch, std::chrono::steady_clock::time_point until, Now now, Arrived arrived) {
  alignas(inotify_event) char buffer[4096];
  for (auto at = std::chrono::steady_clock::now(); at < until; at = std::chrono::steady_clock::now()) {
    // Asleep until a file comes or the time is up: a watcher that woke on
    // a timer would take turns on the cores the runner it times runs on.
    pollfd fd{watch, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - at).count();
    if (poll(&fd, 1, static_cast<int>(std::max<decltype(left)>(left, 1))) <= 0) continue;
    ssize_t n = 0;
    while ((n = read(watch, buffer, sizeof buffer)) > 0) {
      const double at = now();
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len > 0 && std::string_view(event->name).starts_with("window-1-")) arrived(event->name, at);
        p += sizeof(inotify_event) + event->len;
      }
    }
  }
}

// One run of the runner writing its frames as PNG files into `frames`
// (emptied first): spawn to the first frame file, to the last one written
// before the exit (the page's frame, with the close switch), to the exit,
// and the child's peak resident set. A run past `limit_ms` is killed.
struct FrameRun {
  double first_png_ms = -1, page_png_ms = -1, exit_ms = -1, peak_rss_mib = 0;
  bool exited_zero = false;
};

inline FrameRun time_runner_frames(const std::filesystem::path& frames, std::vector<std::string> qel_env,
                                   const std::string& output = "/dev/null", double limit_ms = 10'000) {
  using Clock = std::chrono::steady_clock;
  std::filesystem::remove_all(frames);
  std::filesystem::create_directories(frames);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_MOVED_TO);  // a frame file is renamed into place
  qel_env.push_back("QEL_OS_FRAMES_DIR=" + frames.string());
  FrameRun run;
  const auto start = Clock::now();
  const pid_t pid = spawn_runner(qel_env, output);
  if (pid < 0) {
    close(watch);
    return run;
  }
  auto ms_since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  int status = 0;
  rusage usage{};
  alignas(inotify_event) char buffer[4096];
  auto take_events = [&](double at) {
    while (read(watch, buffer, sizeof buffer) > 0) {
      if (run.first_png_ms < 0) run.first_png_ms = at;
      run.page_png_ms = at;
    }
  };
  // Asleep until a frame file comes, the child ends (its process file
  // becomes readable) or the limit: a watcher that woke on a timer would
  // take turns on the cores the runner runs on. Without a process file the
  // child's end is looked for every millisecond.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
    const double left = limit_ms - ms_since_start();
    const int wait_ms = exited < 0 ? 1 : std::max(1, static_cast<int>(std::ceil(left)));
    if (poll(fds, exited < 0 ? 1 : 2, wait_ms) > 0 && (fds[0].revents & POLLIN) != 0) take_events(ms_since_start());
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (ms_since_start() > limit_ms) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
  }
  if (exited >= 0) close(exited);
  run.exit_ms = ms_since_start();
  take_events(run.exit_ms);
  close(watch);
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace bench
