// Processes of the system, seen from the runner.
//
// Children started in a job (a process group of their own) with three
// pipes, which the job ends as a whole; cancellable pipe reads and writes.
// Also: opening another process by id and waiting for it to end (the
// restart hand-over waits for the instance it replaces), starting a program
// detached (the desktop's handler programs), and running a helper program
// for what it prints (the file dialog's). The handle is a pidfd, so the id
// cannot be reused under it while it is open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process_values.h"
#include "os/unique_fd.h"

namespace os::process {

// An errno with the text callers show: strerror(e) + " (os error e)".
struct IoError {
  int code = 0;
  std::string message;
};
IoError io_error(int code);

class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after
  // `timeout_ms` (INFINITE: no limit; 0: test without waiting), WAIT_FAILED
  // when the wait itself fails.
  uint32_t wait(uint32_t timeout_ms);
  // How a child of this process ended: its exit status, or 128 + the
  // signal that ended it; the first answer reaps it. Empty while it runs,
  // and for a process that is not our child (its end is its parent's).
  std::optional<uint32_t> exit_code();

 private:
  friend std::expected<Process, IoError> open_process(uint32_t pid);
  friend struct JobStart;
  explicit Process(int pidfd) : pidfd_(pidfd) {}
  int pidfd_ = -1;
  std::optional<uint32_t> exit_code_;
  // The code its job's terminate recorded: a child that then dies of the
  // job's SIGKILL answers it instead of 128 + 9.
  std::shared_ptr<std::atomic<int64_t>> ended_by_job_;
};

// ESRCH when no such process exists (it has ended), EPERM/EACCES when it may
// not be watched; callers treat any failure as "cannot open".
std::expected<Process, IoError> open_process(uint32_t pid);

enum class Stdio { pipe, null, inherit };

// A program to start: found on PATH when its name holds no slash; its
// arguments after its own name; exactly this environment (an empty list is
// an empty environment); its working folder: the opened folder `cwd_fd`
// when it is one (entered by its handle, so no path is read again), else
// `cwd` ("": ours).
struct SpawnSpec {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;
  Stdio in = Stdio::pipe, out = Stdio::pipe, err = Stdio::pipe;
  int cwd_fd = -1;
  // An open file that is the program (its bytes checked by the caller):
  // the child runs that file, given to it as descriptor kProgramFd, never
  // whatever `program` names by then; `program` is still its first
  // argument. The descriptor stays open in the program, so that a script's
  // interpreter reads the script through it.
  int program_fd = -1;
};
inline constexpr int kProgramFd = 3;

// This process's environment, to hand a child as it is.
std::vector<std::pair<std::string, std::string>> current_environment();

// This process's command line, its program first (from /proc/self/cmdline);
// empty when it cannot be read.
std::vector<std::string> current_arguments();

// This process's id.
uint32_t current_process_id();

// Starts the program in a session of its own with no pipes (a stream asked
// to be a pipe reads or writes /dev/null; `inherit` shares ours), every
// signal at its default and none blocked; answers its id. A program that
// cannot be started fails here (ENOENT for a missing one). The child is
// ours to reap: open_process(pid) and exit_code(), or left to our end.
std::expected<uint32_t, IoError> spawn_detached(const SpawnSpec& spec);

// What a helper program printed and how it ended (exit_code's numbers).
struct Output {
  uint32_t exit_code = 0;
  std::string text;
};
// Runs the program as spawn_detached does, its standard output into a pipe
// (the spec's `out` is not used), and waits for its end; keeps the first
// `limit` bytes it printed and reads past the rest.
std::expected<Output, IoError> run_for_output(const SpawnSpec& spec, size_t limit);

// A process group that ends as a whole: terminate() sends SIGKILL to every
// process of the group and records the code that its leader then answers;
// the destructor (the last release of the shared job) kills the group too,
// so nothing started in the job outlives its owner. Descendants that make a
// session of their own leave the group.
class Job {
 public:
  explicit Job(int32_t group, std::shared_ptr<std::atomic<int64_t>> recorded)
      : group_(group), recorded_(std::move(recorded)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();
  // False with the errno when the group could not be signalled (EPERM: it
  // runs as another user). A group that has already gone counts as ended.
  std::expected<void, IoError> terminate(uint32_t exit_code);
  int32_t group() const { return group_; }

 private:
  int32_t group_;
  std::shared_ptr<std::atomic<int64_t>> recorded_;
};

// A child started by spawn_in_job: its id, its job, its process handle and
// the runner's ends of its three pipes (close-on-exec, non-blocking; an end
// is empty for a stream that is not `pipe`).
struct Child {
  uint32_t pid = 0;
  std::shared_ptr<Job> job;
  Process process;
  UniqueFd stdin_write, stdout_read, stderr_read;
};

// Starts the program in a new process group (its own id), which is its
// job, with exactly the spec's environment and working folder. The program
// is taken as written: it must be a path (the callers resolve bare names).
// A program that cannot be started fails here, before a child exists.
std::expected<Child, IoError> spawn_in_job(const SpawnSpec& spec);

// Stands for cancelling another thread's blocking pipe call: once cancel()
// has been called, every read_pipe or write_pipe given this canceller
// answers `cancelled` (an eventfd in the same poll set).
class Canceller {
 public:
  Canceller();
  Canceller(const Canceller&) = delete;
  Canceller& operator=(const Canceller&) = delete;
  ~Canceller();
  void cancel();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class IoOutcome { data, end_of_stream, would_block, cancelled, interrupted, error };
// One read of at most `buffer.size()` bytes from a non-blocking pipe,
// waiting at most `wait` for data: `data` with *n bytes, `end_of_stream`
// once every writer has closed, `would_block` when nothing came in time,
// `cancelled`, `interrupted` (a signal), or `error` with the errno in
// *error_code.
IoOutcome read_pipe(int fd, std::span<uint8_t> buffer, size_t* n, Canceller& canceller, std::chrono::milliseconds wait,
                    int* error_code = nullptr);
// One write of at most `bytes.size()` bytes; `error` with EPIPE when the
// reader is gone (never a signal: SIGPIPE is ignored by initialise()).
IoOutcome write_pipe(int fd, std::span<const uint8_t> bytes, size_t* n, Canceller& canceller,
                     std::chrono::milliseconds wait, int* error_code = nullptr);

// Ignores SIGPIPE, so that a write to a pipe whose reader has gone fails
// with EPIPE. Once, from main; later calls do nothing more.
void initialise();

namespace testing {
// Fault points: the next spawn_in_job fails with this errno (0: none);
// every Job::terminate fails with EPERM while set; every read_pipe that
// finds data ready answers `error` with this errno (0: none).
void fail_next_spawn(int error_code);
void fail_terminate(bool on);
void fail_reads(int error_code);
}  // namespace testing

}  // namespace os::process
