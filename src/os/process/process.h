// Processes of the system, seen from the runner.
//
// So far: opening another process by id and waiting for it to end (the
// restart hand-over waits for the instance it replaces). The handle is a
// pidfd, so the id cannot be reused under it while it is open.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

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

 private:
  friend std::expected<Process, IoError> open_process(uint32_t pid);
  explicit Process(int pidfd) : pidfd_(pidfd) {}
  int pidfd_ = -1;
};

// ESRCH when no such process exists (it has ended), EPERM/EACCES when it may
// not be watched; callers treat any failure as "cannot open".
std::expected<Process, IoError> open_process(uint32_t pid);

}  // namespace os::process
