#include "os/process/process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include <fmt/core.h>

namespace os::process {

IoError io_error(int code) { return IoError{code, fmt::format("{} (os error {})", std::strerror(code), code)}; }

Process::Process(Process&& other) noexcept : pidfd_(std::exchange(other.pidfd_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = std::exchange(other.pidfd_, -1);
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

std::expected<Process, IoError> open_process(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return std::unexpected(io_error(ESRCH));
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return std::unexpected(io_error(errno));
  // pidfd_open sets close-on-exec: the handle is not inherited by children.
  return Process(static_cast<int>(fd));
}

}  // namespace os::process
