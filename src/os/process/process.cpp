/*
 * Starts programs with posix_spawn in one of two ways. A start in a session of its own serves
 * detached programs and runs whose output is collected; a start in a job gives the child its own
 * process group, optional pipes, and a Job that kills the group when released. Both add the stream
 * actions to a SpawnSetup first and call its finish last. Job and Process share one atomic exit
 * code, so a child killed by terminate answers the code given there. Pipe reads and writes wait
 * for the pipe and a Canceller together.
 */
#include "os/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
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

// Taken and set back to 0 by the next spawn_in_job, so it fails one start. The two below stay in
// force until they are set again.
std::atomic<int> next_spawn_failure{0};
std::atomic<bool> terminate_fails{false};
std::atomic<int> read_failure{0};

// How waitid describes a child's end, as exit_code answers it.
uint32_t status_code(const siginfo_t& info) {
  // An end by a signal answers 128 plus the signal's number, as shells do: SIGKILL is 9 and gives
  // 137.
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
  // With a copy, two destructors would destroy the same records.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }
  // What every start sets after the streams: nothing of ours but the three
  // streams reaches the program, it runs in the spec's folder (ours when
  // none), every signal at its default and none blocked, with `flags`.
  // 0, or the errno of the failing call.
  int finish(const SpawnSpec& spec, short flags) {
    // The folder's handle is entered before our descriptors are closed.
    int failed = 0;
    // File actions run in the child in the order they were added, before exec, so a relative
    // program path is looked up from the new folder. cwd_fd wins when both are set.
    if (spec.cwd_fd >= 0) {
      failed = ::posix_spawn_file_actions_addfchdir_np(&actions_, spec.cwd_fd);
    } else if (!spec.cwd.empty()) {
      failed = ::posix_spawn_file_actions_addchdir_np(&actions_, spec.cwd.c_str());
    }
    // The checked program becomes the first descriptor past the streams,
    // and nothing of ours beyond it is left.
    if (!failed && spec.program_fd >= 0) failed = ::posix_spawn_file_actions_adddup2(&actions_, spec.program_fd, kProgramFd);
    // Must follow the streams' dup2 actions, whose source descriptors it closes. Without a program
    // descriptor closing starts at 3, just past standard error.
    if (!failed) failed = ::posix_spawn_file_actions_addclosefrom_np(&actions_, spec.program_fd >= 0 ? kProgramFd + 1 : 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (!failed) failed = ::posix_spawnattr_setsigmask(&attr_, &none);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // ignored SIGPIPE that initialise sets.
    if (!failed) failed = ::posix_spawnattr_setsigdefault(&attr_, &all);
    // The mask and the default set count only with their flags; `flags` adds the caller's choice
    // of a new session or group.
    if (!failed) failed = ::posix_spawnattr_setflags(&attr_, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return failed;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// The program's argument and environment lists as exec takes them, each
// ending with a null; they point into `spec` and into `env_text`.
struct ExecLists {
  // Pointers are taken only once env_text is complete, since growing it could move the strings.
  // Program "ls" with argument "-l" and the pair A, b gives argv {ls, -l, null} and envp {A=b,
  // null}.
  explicit ExecLists(const SpawnSpec& spec) {
    env_text.reserve(spec.env.size());
    for (const auto& [name, value] : spec.env) env_text.push_back(name + "=" + value);
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  // A copy's pointers would still lead into the first object's env_text.
  ExecLists(const ExecLists&) = delete;
  ExecLists& operator=(const ExecLists&) = delete;
  std::vector<std::string> env_text;
  std::vector<char*> argv, envp;
};

// Starts the program in a session of its own; its standard output goes to
// `out_fd` when that is given.
std::expected<pid_t, IoError> start_in_session(const SpawnSpec& spec, int out_fd) {
  if (spec.program.empty()) return std::unexpected(io_error(ENOENT));
  SpawnSetup setup;
  int failed = 0;
  const std::array<std::pair<Stdio, int>, 3> streams{{{spec.in, 0}, {spec.out, 1}, {spec.err, 2}}};
  for (const auto& [how, fd] : streams) {
    // `out_fd` overrides the spec's choice for standard output. Otherwise inherit adds no action
    // and any other choice, pipe included, opens /dev/null, as this start hands back no pipe ends.
    if (fd == 1 && out_fd >= 0) {
      failed = failed ? failed : ::posix_spawn_file_actions_adddup2(setup.actions(), out_fd, 1);
    } else if (how != Stdio::inherit) {
      failed = failed ? failed
                      : ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!failed) failed = setup.finish(spec, POSIX_SPAWN_SETSID);
  if (failed) return std::unexpected(io_error(failed));

  ExecLists lists(spec);
  pid_t pid = 0;
  // Only a bare name such as "ls" is searched for in PATH; one with a slash is used as the path it
  // is.
  const bool search = spec.program_fd < 0 && spec.program.find('/') == std::string::npos;
  // /proc/self is resolved in the child, where finish has put the program at kProgramFd. The
  // program still sees spec.program as its argv[0].
  const std::string path = spec.program_fd >= 0 ? fmt::format("/proc/self/fd/{}", kProgramFd) : spec.program;
  char* const* argv = lists.argv.data();
  char* const* envp = lists.envp.data();
  const int started = search ? ::posix_spawnp(&pid, path.c_str(), setup.actions(), setup.attr(), argv, envp)
                             : ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv, envp);
  // posix_spawn returns the error number instead of setting errno.
  if (started != 0) return std::unexpected(io_error(started));
  return pid;
}

}  // namespace

// ENOENT, 2, reads "No such file or directory (os error 2)".
IoError io_error(int code) { return IoError{code, fmt::format("{} (os error {})", std::strerror(code), code)}; }

// Leaves `other` with -1 and no code, so its destructor closes nothing. A plain move of the
// optional would leave it holding a value.
Process::Process(Process&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      ended_by_job_(std::move(other.ended_by_job_)) {}

Process& Process::operator=(Process&& other) noexcept {
  // Without this test a self-assignment would close the very handle it is about to keep.
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = std::exchange(other.pidfd_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    ended_by_job_ = std::move(other.ended_by_job_);
  }
  return *this;
}

Process::~Process() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

uint32_t Process::wait(uint32_t timeout_ms) {
  if (pidfd_ < 0) return WAIT_FAILED;
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that signals interrupting poll do not stretch the wait: if 300 of 1000 ms have
  // passed, the next round waits 700.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // poll takes -1 as no limit, which is what INFINITE asks for. A deadline already past must
    // therefore give 0, one last look, and not a negative number.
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
  // The first answer is kept because waitid reaps the child, and a second call would find none.
  if (exit_code_ || pidfd_ < 0) return exit_code_;
  // Zeroed because si_pid == 0 is how WNOHANG tells that the child is still running.
  siginfo_t info{};
  int done;
  do {
    done = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0 || info.si_pid == 0) return std::nullopt;  // running, or not our child
  exit_code_ = status_code(info);
  // Only a death by SIGKILL takes the code recorded by Job::terminate: after terminate(1) the
  // answer is 1, not 137. A child that exited by itself keeps its own code, and a recorded -1, no
  // terminate, leaves 137.
  if (ended_by_job_ && info.si_code != CLD_EXITED && info.si_status == SIGKILL) {
    const int64_t recorded = ended_by_job_->load();
    if (recorded >= 0) exit_code_ = static_cast<uint32_t>(recorded);
  }
  return exit_code_;
}

std::expected<Process, IoError> open_process(uint32_t pid) {
  // Neither can name a process here: a value above INT_MAX would turn negative as a pid_t.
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
    // Split at the first '=' only: "A=b=c" gives A and "b=c". An entry without one is left out.
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

std::vector<std::string> current_arguments() {
  // The kernel ends each argument with a null byte, so splitting there keeps empty arguments and
  // adds none at the end. If the file cannot be opened the list is empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  if (!in) return args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

std::expected<uint32_t, IoError> spawn_detached(const SpawnSpec& spec) {
  // -1 leaves standard output to the spec. No Job is made, so nothing here ends the program when
  // its starter goes.
  auto pid = start_in_session(spec, -1);
  if (!pid) return std::unexpected(pid.error());
  return static_cast<uint32_t>(*pid);
}

std::expected<Output, IoError> run_for_output(const SpawnSpec& spec, size_t limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error(errno));
  auto pid = start_in_session(spec, fds[1]);
  ::close(fds[1]);
  // Our copy of the write end is closed by now whether or not the start succeeded. Were it still
  // open, the loop below would never see the end of the output.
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
    // Past the limit the output is still read but dropped, so the program does not block on a full
    // pipe. With a limit of 5000, a first read of 4096 is kept whole, the next keeps at most 904,
    // later ones 0.
    const size_t keep = std::min(static_cast<size_t>(n), limit - output.text.size());
    output.text.append(buffer, keep);
  }
  ::close(fds[0]);
  siginfo_t info{};
  int done;
  do {
    // The output can end before the program does, so this waits without WNOHANG. It also reaps the
    // child.
    done = ::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::unexpected(io_error(errno));
  output.exit_code = status_code(info);
  return output;
}

Job::~Job() {
  // A negative id signals the whole group, so processes the leader started end too unless they
  // left the group. The test matters because 0 would mean our own group.
  if (group_ > 0) ::kill(-group_, SIGKILL);
}

std::expected<void, IoError> Job::terminate(uint32_t exit_code) {
  if (terminate_fails.load()) return std::unexpected(io_error(EPERM));
  // Recorded first, so that the leader's end by this signal answers it.
  int64_t unset = -1;
  // Replaces only -1, so the first call decides: terminate(1) followed by terminate(2) keeps 1.
  recorded_->compare_exchange_strong(unset, exit_code);
  // ESRCH means the group has no process left, which is the result asked for.
  if (::kill(-group_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(io_error(errno));
  return {};
}

// Builds the Process of a child just started: its pidfd, taken before the
// child can be reaped, so the id cannot name another process under it.
struct JobStart {
  static std::expected<Process, IoError> open(pid_t pid, std::shared_ptr<std::atomic<int64_t>> recorded) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return std::unexpected(io_error(errno));
    Process process(static_cast<int>(fd));
    process.ended_by_job_ = std::move(recorded);
    return process;
  }
};

namespace {

// A pipe whose runner end is non-blocking; both ends close-on-exec (the
// child's end reaches the child through dup2, which clears the flag).
std::expected<std::pair<UniqueFd, UniqueFd>, IoError> make_pipe(bool runner_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error(errno));
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  const int runner = runner_reads ? fds[0] : fds[1];
  // The flag belongs to one end's open file description, so the child's end goes on blocking, as
  // ordinary programs expect.
  if (::fcntl(runner, F_SETFL, ::fcntl(runner, F_GETFL) | O_NONBLOCK) != 0) return std::unexpected(io_error(errno));
  return std::pair{std::move(read_end), std::move(write_end)};
}

}  // namespace

std::expected<Child, IoError> spawn_in_job(const SpawnSpec& spec) {
  if (const int fault = next_spawn_failure.exchange(0); fault != 0) return std::unexpected(io_error(fault));
  if (spec.program.empty()) return std::unexpected(io_error(ENOENT));
  // [0] the child's end, [1] ours, per stream.
  std::array<UniqueFd, 3> child_end, runner_end;
  const std::array<Stdio, 3> how{spec.in, spec.out, spec.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (how[fd] != Stdio::pipe) continue;
    // We write the child's standard input and read its other two streams, so for 0 the child takes
    // the read end and for 1 and 2 the write end.
    auto made = make_pipe(fd != 0);
    if (!made) return std::unexpected(made.error());
    if (fd == 0) {
      child_end[0] = std::move(made->first);
      runner_end[0] = std::move(made->second);
    } else {
      child_end[fd] = std::move(made->second);
      runner_end[fd] = std::move(made->first);
    }
  }
  SpawnSetup setup;
  int failed = 0;
  for (int fd = 0; fd < 3 && !failed; ++fd) {
    // An inherited stream gets no action and stays the descriptor we have ourselves.
    if (how[fd] == Stdio::pipe) {
      failed = ::posix_spawn_file_actions_adddup2(setup.actions(), child_end[fd].get(), fd);
    } else if (how[fd] == Stdio::null) {
      failed = ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Group 0: the child leads a new group, set before its first instruction.
  if (!failed) failed = ::posix_spawnattr_setpgroup(setup.attr(), 0);
  // The group set above takes effect only with this flag.
  if (!failed) failed = setup.finish(spec, POSIX_SPAWN_SETPGROUP);
  if (failed) return std::unexpected(io_error(failed));

  ExecLists lists(spec);
  pid_t pid = 0;
  const std::string path = spec.program_fd >= 0 ? fmt::format("/proc/self/fd/{}", kProgramFd) : spec.program;
  // No PATH search here, unlike start_in_session: "tool" means a file of that name in the child's
  // folder.
  const int started =
      ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), lists.argv.data(), lists.envp.data());
  if (started != 0) return std::unexpected(io_error(started));
  auto recorded = std::make_shared<std::atomic<int64_t>>(-1);
  // The child leads its group, so its pid is also the group's id.
  auto job = std::make_shared<Job>(static_cast<int32_t>(pid), recorded);
  auto process = JobStart::open(pid, recorded);
  if (!process) return std::unexpected(process.error());  // the job's release ends the child
  return Child{static_cast<uint32_t>(pid), std::move(job), std::move(*process), std::move(runner_end[0]),
               std::move(runner_end[1]), std::move(runner_end[2])};
}

// Non-blocking, so that cancel returns at once even with a full counter.
Canceller::Canceller() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Canceller::~Canceller() {
  if (fd_ >= 0) ::close(fd_);
}

void Canceller::cancel() {
  const uint64_t one = 1;
  if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
    // The counter is full only after 2^64 - 2 cancels: it stays readable.
  }
}

namespace {

// Waits for `events` on the pipe or for the canceller; answers the outcome
// that ends the call, or none when the pipe is ready.
std::optional<IoOutcome> wait_ready(int fd, short events, Canceller& canceller, std::chrono::milliseconds wait,
                                    int* error_code) {
  // When the eventfd could not be made, poll is given the pipe alone and the second entry's
  // revents stays 0.
  struct pollfd fds[2] = {{fd, events, 0}, {canceller.fd(), POLLIN, 0}};
  const int n = ::poll(fds, canceller.fd() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
  if (n < 0) {
    if (errno == EINTR) return IoOutcome::interrupted;
    if (error_code) *error_code = errno;
    return IoOutcome::error;
  }
  // Cancelling wins over a pipe that is ready too. The counter is not read, so this wait does not
  // use the cancel up.
  if (n > 0 && (fds[1].revents & POLLIN)) return IoOutcome::cancelled;
  if (n == 0) return IoOutcome::would_block;
  // A hang-up or an error on the pipe also ends up here; the read or write that follows turns it
  // into an outcome.
  return std::nullopt;
}

}  // namespace

IoOutcome read_pipe(int fd, std::span<uint8_t> buffer, size_t* n, Canceller& canceller, std::chrono::milliseconds wait,
                    int* error_code) {
  *n = 0;
  if (auto ended = wait_ready(fd, POLLIN, canceller, wait, error_code)) return *ended;
  // Checked after the wait, so a cancel or a timeout still answers as it would without the fault.
  if (const int fault = read_failure.load(); fault != 0) {
    if (error_code) *error_code = fault;
    return IoOutcome::error;
  }
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got > 0) {
    *n = static_cast<size_t>(got);
    return IoOutcome::data;
  }
  // Every write end is closed. An empty buffer would read 0 as well, so callers must offer room
  // for at least one byte.
  if (got == 0) return IoOutcome::end_of_stream;
  if (errno == EINTR) return IoOutcome::interrupted;
  if (errno == EAGAIN) return IoOutcome::would_block;
  if (error_code) *error_code = errno;
  return IoOutcome::error;
}

IoOutcome write_pipe(int fd, std::span<const uint8_t> bytes, size_t* n, Canceller& canceller,
                     std::chrono::milliseconds wait, int* error_code) {
  *n = 0;
  if (auto ended = wait_ready(fd, POLLOUT, canceller, wait, error_code)) return *ended;
  const ssize_t put = ::write(fd, bytes.data(), bytes.size());
  // The pipe may take only part of the bytes; `*n` says how many, and the rest is the caller's to
  // send again.
  if (put >= 0) {
    *n = static_cast<size_t>(put);
    return IoOutcome::data;
  }
  if (errno == EINTR) return IoOutcome::interrupted;
  if (errno == EAGAIN) return IoOutcome::would_block;
  if (error_code) *error_code = errno;
  return IoOutcome::error;
}

// Needed before write_pipe is used: otherwise writing to a pipe whose reader has gone ends this
// process, where now the write fails with EPIPE. It holds for the whole process.
void initialise() { ::signal(SIGPIPE, SIG_IGN); }

namespace testing {
void fail_next_spawn(int error_code) { next_spawn_failure.store(error_code); }
void fail_terminate(bool on) { terminate_fails.store(on); }
void fail_reads(int error_code) { read_failure.store(error_code); }
}  // namespace testing

}  // namespace os::process
