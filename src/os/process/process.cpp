#include "os/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace os::process {

namespace {

// How waitid describes a child's end, as exit_code answers it.
uint32_t status_code(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status);
  return 128 + static_cast<uint32_t>(info.si_status);
}

// posix_spawn's two records, released however the start ends.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Starts the program in a session of its own; its standard output goes to
// `out_fd` when that is given.
std::expected<pid_t, IoError> start_in_session(const SpawnSpec& spec, int out_fd) {
  if (spec.program.empty()) return std::unexpected(io_error(ENOENT));
  SpawnSetup setup;
  int failed = 0;
  const std::array<std::pair<Stdio, int>, 3> streams{{{spec.in, 0}, {spec.out, 1}, {spec.err, 2}}};
  for (const auto& [how, fd] : streams) {
    if (fd == 1 && out_fd >= 0) {
      failed = failed ? failed : ::posix_spawn_file_actions_adddup2(setup.actions(), out_fd, 1);
    } else if (how != Stdio::inherit) {
      failed = failed ? failed
                      : ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Nothing of ours but the three streams reaches the program.
  if (!failed) failed = ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  if (!failed && !spec.cwd.empty()) failed = ::posix_spawn_file_actions_addchdir_np(setup.actions(), spec.cwd.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (!failed) failed = ::posix_spawnattr_setsigmask(setup.attr(), &none);
  if (!failed) failed = ::posix_spawnattr_setsigdefault(setup.attr(), &all);
  if (!failed) {
    failed = ::posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (failed) return std::unexpected(io_error(failed));

  std::vector<std::string> env_text;
  env_text.reserve(spec.env.size());
  for (const auto& [name, value] : spec.env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const bool search = spec.program.find('/') == std::string::npos;
  const int started = search ? ::posix_spawnp(&pid, spec.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data())
                             : ::posix_spawn(&pid, spec.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  if (started != 0) return std::unexpected(io_error(started));
  return pid;
}

}  // namespace

IoError io_error(int code) { return IoError{code, fmt::format("{} (os error {})", std::strerror(code), code)}; }

Process::Process(Process&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)), exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = std::exchange(other.pidfd_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

Process::~Process() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

uint32_t Process::wait(uint32_t timeout_ms) {
  if (pidfd_ < 0) return WAIT_FAILED;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
    }
    struct pollfd fd {pidfd_, POLLIN, 0};
    const int n = ::poll(&fd, 1, wait_ms);
    if (n > 0) return WAIT_OBJECT_0;  // a pidfd is readable once its process has ended
    if (n == 0) return WAIT_TIMEOUT;
    if (errno != EINTR) return WAIT_FAILED;
  }
}

std::optional<uint32_t> Process::exit_code() {
  if (exit_code_ || pidfd_ < 0) return exit_code_;
  siginfo_t info{};
  int done;
  do {
    done = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0 || info.si_pid == 0) return std::nullopt;  // running, or not our child
  exit_code_ = status_code(info);
  return exit_code_;
}

std::expected<Process, IoError> open_process(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return std::unexpected(io_error(ESRCH));
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return std::unexpected(io_error(errno));
  // pidfd_open sets close-on-exec: the handle is not inherited by children.
  return Process(static_cast<int>(fd));
}

std::vector<std::pair<std::string, std::string>> current_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

std::vector<std::string> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  if (!in) return args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

std::expected<uint32_t, IoError> spawn_detached(const SpawnSpec& spec) {
  auto pid = start_in_session(spec, -1);
  if (!pid) return std::unexpected(pid.error());
  return static_cast<uint32_t>(*pid);
}

std::expected<Output, IoError> run_for_output(const SpawnSpec& spec, size_t limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error(errno));
  auto pid = start_in_session(spec, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  Output output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t keep = std::min(static_cast<size_t>(n), limit - output.text.size());
    output.text.append(buffer, keep);
  }
  ::close(fds[0]);
  siginfo_t info{};
  int done;
  do {
    done = ::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::unexpected(io_error(errno));
  output.exit_code = status_code(info);
  return output;
}

}  // namespace os::process
