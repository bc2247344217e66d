// Processes of the system, seen from the runner.
//
// So far: opening another process by id and waiting for it to end (the
// restart hand-over waits for the instance it replaces), starting a program
// detached (the desktop's handler programs), and running a helper program
// for what it prints (the file dialog's). The handle is a pidfd, so the id
// cannot be reused under it while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process_values.h"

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
  explicit Process(int pidfd) : pidfd_(pidfd) {}
  int pidfd_ = -1;
  std::optional<uint32_t> exit_code_;
};

// ESRCH when no such process exists (it has ended), EPERM/EACCES when it may
// not be watched; callers treat any failure as "cannot open".
std::expected<Process, IoError> open_process(uint32_t pid);

enum class Stdio { pipe, null, inherit };

// A program to start: found on PATH when its name holds no slash; its
// arguments after its own name; exactly this environment (an empty list is
// an empty environment); its working folder ("": ours).
struct SpawnSpec {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;
  Stdio in = Stdio::pipe, out = Stdio::pipe, err = Stdio::pipe;
};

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

}  // namespace os::process
