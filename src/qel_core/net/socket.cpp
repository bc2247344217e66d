/*
 * Runs the reads and writes of one TCP stream as operations that are polled until they answer.
 * Each takes a ticket when it is made; once the ticket is at the front of its line, the operation
 * sets its deadline, tries the receive or send without blocking, and leaves a wait for readiness
 * to the pool when the system has nothing for it. An answer, an error, the deadline and a drop all
 * end in `finish`, which gives the place in line back. The operations share a `SocketState`, whose
 * `closed_` flag tells a woken operation that the stream was closed.
 */
#include "qel_core/net/socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_core/net/connect.h"

namespace qel_core::net {

uint64_t TurnLock::take() {
  const uint64_t ticket = next_++;
  line_.push_back(Place{ticket, std::nullopt});
  return ticket;
}

void TurnLock::wait(uint64_t ticket, const executor::Waker& waker) {
  for (Place& place : line_) {
    if (place.ticket == ticket) {
      // A later poll may bring another waker; the latest one replaces the one before.
      place.waker = waker;
      return;
    }
  }
}

// Only the front's departure passes the lock on. With tickets 0, 1 and 2 in line, 1 leaving wakes
// nobody, and 0 leaving after it wakes 2.
void TurnLock::leave(uint64_t ticket) {
  // Has to be asked before the erase, after which the ticket is no longer in the line.
  const bool was_front = holds(ticket);
  std::erase_if(line_, [ticket](const Place& place) { return place.ticket == ticket; });
  if (was_front && !line_.empty()) {
    // A place without a waker has not been polled while waiting, so it needs no wake: its first
    // poll finds that it holds the lock.
    if (std::optional<executor::Waker> next = std::exchange(line_.front().waker, std::nullopt)) next->wake();
  }
}

// The descriptor is shared because a pool thread may still be polling it when the state goes;
// closing it under that thread would let the system give its number to another file.
SocketState::SocketState(os::UniqueFd fd, system::QuotaReservation reservation)
    : fd_(std::make_shared<os::UniqueFd>(std::move(fd))), reservation_(std::move(reservation)) {}

SocketState::~SocketState() {
  // A readiness wait left behind by a timed-out or dropped operation still
  // holds the descriptor: shutting the stream down ends that wait, and the
  // descriptor closes with its last holder.
  if (*fd_) (void)::shutdown(fd_->get(), SHUT_RDWR);
}

void SocketState::close() {
  // Set before the wakes, so that a woken operation already sees the stream as closed.
  closed_ = true;
  (void)::shutdown(fd_->get(), SHUT_RDWR);
  // The map is emptied before any waker runs, so a wake that leads back to `on_close` or `forget`
  // cannot disturb the loop.
  std::map<uint64_t, executor::Waker> waiting = std::exchange(close_waiters_, {});
  for (auto& [id, waker] : waiting) waker.wake();
  reservation_.release();
}

namespace {

// A pool thread's wait for the descriptor to be ready for `events`, at most
// until the deadline. It only looks: the bytes are taken on the engine
// thread.
qel_core::fs::Blocking<Readiness> wait_ready(const std::shared_ptr<os::UniqueFd>& fd, short events, records::Instant deadline) {
  // The lambda holds its own share of the descriptor, which keeps it open until the poll returns,
  // even if the operation is gone by then.
  return qel_core::fs::run_blocking<Readiness>([fd, events, wait_ms = millis_until(deadline)]() -> Readiness {
    pollfd waiting{fd->get(), events, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -errno;
    return ready == 0 ? 0 : waiting.revents;
  });
}

system::ServiceError io_failure(std::string_view text, std::string_view syscall, const os::files::IoError& io) {
  system::ServiceError error =
      system::plain_error(system::ErrorKind::Error, fmt::format(fmt::runtime(text), io.message));
  system::set_error_prop(error, "code", std::string(system::errno_code_of_io_error(io).value_or("EIO")));
  system::set_error_prop(error, "syscall", std::string(syscall));
  return error;
}

system::ServiceError timed_out(std::string_view text, std::string_view syscall) {
  system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::string(text));
  system::set_error_prop(error, "code", "ETIMEDOUT");
  system::set_error_prop(error, "syscall", std::string(syscall));
  return error;
}

system::ServiceError closed_error() {
  system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::string(kSocketClosed));
  system::set_error_prop(error, "code", std::string(kSocketClosedCode));
  return error;
}

system::ServiceError out_of_range(std::string_view text, uint64_t limit) {
  system::ServiceError error =
      system::plain_error(system::ErrorKind::RangeError, fmt::format(fmt::runtime(text), limit));
  system::set_error_prop(error, "code", std::string(system::kOutOfRangeCode));
  return error;
}

// A wait that failed to start or ended without answering counts as the
// operation's failure with that text.
system::ServiceError wait_failure(std::string_view text, std::string_view syscall, const system::ServiceError& why) {
  // The failure carries EIO as its errno, but the message of the wait's own error.
  os::files::IoError io = os::files::io_error(EIO);
  io.message = why.message;
  return io_failure(text, syscall, io);
}

}  // namespace

// ---- read -------------------------------------------------------------------

SocketRead::SocketRead(std::shared_ptr<SocketState> state, uint64_t size)
    : state_(std::move(state)), size_(size), ticket_(state_->reading_.take()), waiter_(state_->next_waiter_++) {}

SocketRead::~SocketRead() {
  // A moved-from read has no state and must not give up the place that its successor now holds.
  if (state_ && !done_) (void)finish(ReadAnswer{});
}

std::expected<ReadAnswer, system::ServiceError> SocketRead::finish(std::expected<ReadAnswer, system::ServiceError> answer) {
  // From here on `poll` answers nothing and the destructor does not finish a second time.
  done_ = true;
  ready_.reset();
  deadline_.reset();
  state_->forget(waiter_);
  state_->reading_.leave(ticket_);
  return answer;
}

// An empty outer optional means no answer yet, or one already given; the end of the stream is an
// answer that holds an empty `ReadAnswer`.
std::optional<std::expected<ReadAnswer, system::ServiceError>> SocketRead::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  SocketState& state = *state_;
  // A read waiting for its turn is not registered for the close. The front read is woken by it,
  // finishes and wakes the next, which finds `closed_` set and does the same down the line.
  if (!state.reading_.holds(ticket_)) {
    state.reading_.wait(ticket_, waker);
    return std::nullopt;
  }
  // No deadline yet marks the first poll that holds the lock, so this setup runs once.
  if (!deadline_) {
    if (size_ == 0 || state.closed_) return finish(ReadAnswer{});
    // The buffer is taken only now that the read holds the lock.
    buffer_.assign(size_, '\0');
    deadline_ = std::make_unique<executor::Sleep>(records::add(records::monotonic_now(), kSocketIoTimeout));
  }
  // A receive that would block starts a wait and goes round again, so that the new wait is polled
  // at once and knows the waker. The loop is left by an answer or by a wait still pending.
  while (true) {
    if (state.closed_) return finish(ReadAnswer{});
    if (ready_) {
      std::optional<qel_core::fs::Blocking<Readiness>::Outcome> ready = ready_->poll(waker);
      if (!ready) break;
      ready_.reset();
      // Only a wait that could not be carried out ends the read here; whatever readiness it
      // reports, the receive below decides.
      if (!*ready) return finish(std::unexpected(wait_failure(kReadFailed, "read", ready->error())));
    }
    const ssize_t n = ::recv(state.fd_->get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
      // One successful receive is the whole answer: a read of 65536 that gets 10 bytes gives 10.
      buffer_.resize(static_cast<size_t>(n));
      return finish(ReadAnswer(std::move(buffer_)));
    }
    // Zero can only mean the end of the stream, since a size of 0 was answered before the loop.
    if (n == 0) return finish(ReadAnswer{});
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      ready_.emplace(wait_ready(state.fd_, POLLIN, deadline_->target()));
      continue;
    }
    if (error == ENOTCONN || error == ESHUTDOWN) return finish(ReadAnswer{});
    return finish(std::unexpected(io_failure(kReadFailed, "read", os::files::io_error(error))));
  }
  // Reached only with the wait still pending, so a wait that has finished gets its receive before
  // the deadline counts.
  if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
    return finish(std::unexpected(timed_out(kReadTimedOut, "read")));
  }
  state.on_close(waiter_, waker);
  return std::nullopt;
}

std::expected<SocketRead, system::ServiceError> start_socket_read(const std::shared_ptr<SocketState>& state,
                                                                 uint64_t size) {
  // Checked before the read is made, so a refused one never enters the line.
  if (size > kSocketReadLimit) return std::unexpected(out_of_range(kReadTooLarge, kSocketReadLimit));
  return SocketRead(state, size);
}

// ---- write ------------------------------------------------------------------

SocketWrite::SocketWrite(std::shared_ptr<SocketState> state, std::string bytes)
    : state_(std::move(state)),
      bytes_(std::move(bytes)),
      length_(bytes_.size()),
      ticket_(state_->writing_.take()),
      waiter_(state_->next_waiter_++) {
  // Matched by the one subtraction in `finish`. `length_` is taken from `bytes_`, which must
  // therefore stay declared before it.
  state_->pending_write_bytes_ += length_;
}

SocketWrite::~SocketWrite() {
  // Dropping a write gives back its place and its pending count; bytes already passed to the
  // system stay sent.
  if (state_ && !done_) (void)finish({});
}

std::expected<void, system::ServiceError> SocketWrite::finish(std::expected<void, system::ServiceError> answer) {
  done_ = true;
  ready_.reset();
  deadline_.reset();
  state_->pending_write_bytes_ -= length_;
  state_->forget(waiter_);
  state_->writing_.leave(ticket_);
  return answer;
}

std::optional<std::expected<void, system::ServiceError>> SocketWrite::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  SocketState& state = *state_;
  // The close comes first, also for a write still waiting for the lock.
  if (state.closed_) return finish(std::unexpected(closed_error()));
  // Unlike a read, a waiting write registers for the close as well, so it fails at once and not
  // only when its turn comes.
  if (!state.writing_.holds(ticket_)) {
    state.writing_.wait(ticket_, waker);
    state.on_close(waiter_, waker);
    return std::nullopt;
  }
  if (!deadline_) {
    deadline_ = std::make_unique<executor::Sleep>(records::add(records::monotonic_now(), kSocketIoTimeout));
  }
  while (true) {
    if (state.closed_) return finish(std::unexpected(closed_error()));
    if (ready_) {
      std::optional<qel_core::fs::Blocking<Readiness>::Outcome> ready = ready_->poll(waker);
      if (!ready) break;
      ready_.reset();
      if (!*ready) return finish(std::unexpected(wait_failure(kWriteFailed, "write", ready->error())));
    }
    // Tested before the send, so an empty write succeeds without a system call.
    if (sent_ == bytes_.size()) return finish({});
    // MSG_NOSIGNAL turns a send to a broken connection into an EPIPE error; otherwise SIGPIPE
    // would by default end the process.
    const ssize_t n =
        ::send(state.fd_->get(), bytes_.data() + sent_, bytes_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      os::files::IoError io = os::files::io_error(EIO);
      io.message = "the system accepted none of the bytes";
      return finish(std::unexpected(io_failure(kWriteFailed, "write", io)));
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // What was sent is kept in `sent_`: after 60 of 100 bytes the next send starts at offset 60.
      ready_.emplace(wait_ready(state.fd_, POLLOUT, deadline_->target()));
      continue;
    }
    return finish(std::unexpected(io_failure(kWriteFailed, "write", os::files::io_error(error))));
  }
  if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
    return finish(std::unexpected(timed_out(kWriteTimedOut, "write")));
  }
  state.on_close(waiter_, waker);
  return std::nullopt;
}

std::expected<SocketWrite, system::ServiceError> start_socket_write(const std::shared_ptr<SocketState>& state,
                                                                   std::string bytes) {
  if (bytes.size() > kSocketWriteLimit) return std::unexpected(out_of_range(kWriteTooLarge, kSocketWriteLimit));
  // Four pending writes of 1048576 bytes reach the limit exactly and are accepted; one more byte
  // is refused. Both terms are bounded, so the sum cannot overflow.
  if (state->pending_write_bytes_ + bytes.size() > kSocketPendingWriteLimit) {
    return std::unexpected(system::quota_exceeded_error(kWritesPending, kSocketPendingWriteLimit));
  }
  return SocketWrite(state, std::move(bytes));
}

}  // namespace qel_core::net
