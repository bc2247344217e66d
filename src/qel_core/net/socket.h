// One connected TCP stream of the script (`Socket` of the `net` module):
// its shared state, its read and write operations, and `close`.
//
// Everything here lives on the engine thread. Reads queue behind reads and
// writes behind writes, in the order of the calls (each takes its place in
// its side's first-come-first-served lock when it is made), so one read and
// one write can be in progress together. An operation's 30 seconds start
// once it holds its lock; the deadline is an engine timer, so a manual
// clock moves it.
//
// The stream is non-blocking. An operation tries its receive or send at
// once; when the system has nothing for it, a pool thread waits for the
// socket's readiness (bounded by the time left) and wakes the operation,
// which then receives or sends on the engine thread. The waiting thread
// never takes bytes itself, so an operation that ends by its deadline or is
// dropped loses nothing. `close()` shuts the stream down in both
// directions, which also ends every such wait, settles what is waiting and
// gives the `net.sockets` unit back; the descriptor itself stays open until
// the last holder of the state (and of any wait) lets go of it.
#pragma once

#include <sys/poll.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/unique_fd.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/records/time.h"
#include "qel_core/system/quota.h"
#include "qel_core/system/service_error.h"

namespace qel_core::net {

inline constexpr uint64_t kSocketReadDefault = 65536;
inline constexpr uint64_t kSocketReadLimit = 1048576;
inline constexpr uint64_t kSocketWriteLimit = 1048576;
inline constexpr uint64_t kSocketPendingWriteLimit = 4194304;
inline constexpr records::Duration kSocketIoTimeout{30, 0};

inline constexpr std::string_view kSocketClass = "Socket";
inline constexpr std::string_view kReadTooLarge = "socket read exceeded the {} byte limit";
inline constexpr std::string_view kWriteTooLarge = "socket write exceeded the {} byte limit";
inline constexpr std::string_view kWritesPending = "socket writes waiting to be sent exceeded the {} byte limit";
inline constexpr std::string_view kSocketClosed = "socket is closed";
inline constexpr std::string_view kSocketClosedCode = "ERR_SOCKET_CLOSED";
inline constexpr std::string_view kReadFailed = "socket read failed: {}";
inline constexpr std::string_view kWriteFailed = "socket write failed: {}";
inline constexpr std::string_view kReadTimedOut = "socket.read(size) timed out";
inline constexpr std::string_view kWriteTimedOut = "socket.write(data) timed out";

// A first-come-first-served lock of the engine thread. A place is taken in
// the line at once; the front of the line holds the lock. Leaving the line
// (done, or dropped while waiting) wakes the next in line.
class TurnLock {
 public:
  uint64_t take();
  bool holds(uint64_t ticket) const { return !line_.empty() && line_.front().ticket == ticket; }
  // Remembers the waker of a ticket still waiting for its turn.
  void wait(uint64_t ticket, const executor::Waker& waker);
  void leave(uint64_t ticket);

 private:
  struct Place {
    uint64_t ticket;
    std::optional<executor::Waker> waker;
  };
  uint64_t next_ = 0;
  std::deque<Place> line_;
};

class SocketState {
 public:
  SocketState(os::UniqueFd fd, system::QuotaReservation reservation);
  ~SocketState();
  SocketState(const SocketState&) = delete;
  SocketState& operator=(const SocketState&) = delete;

  // Sets `closed`, shuts the stream down (errors ignored), wakes every
  // operation waiting on the close and gives the quota unit back. Calling
  // it again is harmless.
  void close();
  bool closed() const { return closed_; }
  uint64_t pending_write_bytes() const { return pending_write_bytes_; }
  bool holds_unit() const { return reservation_.held(); }

 private:
  friend class SocketRead;
  friend class SocketWrite;
  friend std::expected<class SocketWrite, system::ServiceError> start_socket_write(
      const std::shared_ptr<SocketState>& state, std::string bytes);

  void on_close(uint64_t id, const executor::Waker& waker) { close_waiters_.insert_or_assign(id, waker); }
  void forget(uint64_t id) { close_waiters_.erase(id); }

  std::shared_ptr<os::UniqueFd> fd_;
  TurnLock reading_;
  TurnLock writing_;
  std::map<uint64_t, executor::Waker> close_waiters_;
  uint64_t next_waiter_ = 0;
  uint64_t pending_write_bytes_ = 0;
  bool closed_ = false;
  system::QuotaReservation reservation_;
};

// What a wait for readiness answers: the poll's events, or its errno as a
// negative number (0: its own bound ran out).
using Readiness = int;

// A read's answer: the bytes received (1 to the size asked), or none at the
// end of the stream, after `close()`, or for a size of 0.
using ReadAnswer = std::optional<std::string>;

class SocketRead {
 public:
  SocketRead(std::shared_ptr<SocketState> state, uint64_t size);
  SocketRead(SocketRead&& other) noexcept = default;
  SocketRead& operator=(SocketRead&&) = delete;
  ~SocketRead();

  std::optional<std::expected<ReadAnswer, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  std::expected<ReadAnswer, system::ServiceError> finish(std::expected<ReadAnswer, system::ServiceError> answer);

  std::shared_ptr<SocketState> state_;
  uint64_t size_;
  uint64_t ticket_;
  uint64_t waiter_;
  bool done_ = false;
  std::string buffer_;
  std::unique_ptr<executor::Sleep> deadline_;
  std::optional<qel_core::fs::Blocking<Readiness>> ready_;
};

class SocketWrite {
 public:
  SocketWrite(SocketWrite&& other) noexcept = default;
  SocketWrite& operator=(SocketWrite&&) = delete;
  ~SocketWrite();

  std::optional<std::expected<void, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  friend std::expected<SocketWrite, system::ServiceError> start_socket_write(const std::shared_ptr<SocketState>& state,
                                                                            std::string bytes);
  SocketWrite(std::shared_ptr<SocketState> state, std::string bytes);
  std::expected<void, system::ServiceError> finish(std::expected<void, system::ServiceError> answer);

  std::shared_ptr<SocketState> state_;
  std::string bytes_;
  uint64_t length_;
  size_t sent_ = 0;
  uint64_t ticket_;
  uint64_t waiter_;
  bool done_ = false;
  std::unique_ptr<executor::Sleep> deadline_;
  std::optional<qel_core::fs::Blocking<Readiness>> ready_;
};

// The checks of a read's size against the limit (a size above 1,048,576 is
// the RangeError `ERR_OUT_OF_RANGE`), then the read, which takes its place
// in the reading line now.
std::expected<SocketRead, system::ServiceError> start_socket_read(const std::shared_ptr<SocketState>& state,
                                                                 uint64_t size);
// The checks of a write's UTF-8 bytes (at most 1,048,576 in one write, at
// most 4,194,304 accepted and unfinished together), then the write, which
// counts its bytes as pending and takes its place in the writing line now.
std::expected<SocketWrite, system::ServiceError> start_socket_write(const std::shared_ptr<SocketState>& state,
                                                                   std::string bytes);

}  // namespace qel_core::net
