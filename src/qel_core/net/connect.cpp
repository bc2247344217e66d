/*
 * Turns a host and port into a connected socket by repeated polling. The first poll sets the
 * deadline and either takes a literal address or starts the lookup; polling then collects the
 * lookup's answer and one attempt at a time, moving to the next address after a failed one. The
 * blocking helpers run with their own copies of what they need, because they may outlive the
 * operation. Every failure leaves through fail, which gives the quota unit back.
 */
#include "qel_core/net/connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace qel_core::net {

std::string connection_label(std::string_view host, std::uint16_t port) { return fmt::format("{}:{}", host, port); }

void set_error_port(system::ServiceError& error, std::uint16_t port) {
  system::set_error_prop(error, "port", std::to_string(port));
}

system::ServiceError connection_error(std::string message, std::string_view code, std::string_view syscall,
                                      std::string_view host, std::uint16_t port) {
  system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::move(message));
  system::set_error_prop(error, "code", std::string(code));
  system::set_error_prop(error, "syscall", std::string(syscall));
  system::set_error_prop(error, "address", std::string(host));
  set_error_port(error, port);
  return error;
}

namespace {

template <class Address>
SocketAddress stored_address(const Address& address) {
  SocketAddress out;
  // Address must be no larger than sockaddr_storage, which holds for the IPv4 and IPv6 structures
  // used here.
  std::memcpy(&out.storage, &address, sizeof address);
  out.length = sizeof address;
  return out;
}

}  // namespace

std::optional<SocketAddress> literal_address(const std::string& host, std::uint16_t port) {
  sockaddr_in v4{};
  // inet_pton returns 1 only for a complete literal, so a name such as "localhost" fails both
  // tests and ends as nullopt.
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return stored_address(v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return stored_address(v6);
  }
  return std::nullopt;
}

Resolved system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Restricting the socket type keeps getaddrinfo from listing the same address once per socket
  // type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return std::unexpected(rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc));
  std::vector<SocketAddress> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // An entry longer than the storage is skipped, since the copy below would write past its end.
    if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, at->ai_addr, at->ai_addrlen);
    address.length = at->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

namespace {

// What `connect_within` answers when its own wait, the time left before
// the deadline, ran out.
constexpr int kWaitRanOut = -1;

// Connects a new non-blocking socket to `address`, waiting at most
// `wait_ms` for the handshake.
int connect_within(const SocketAddress& address, int wait_ms, os::UniqueFd& out) {
  os::UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return errno;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd waiting{fd.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return kWaitRanOut;
    // Writable only means the handshake has ended, perhaps in failure; SO_ERROR holds its result,
    // for example ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  out = std::move(fd);
  return 0;
}

}  // namespace

int millis_until(records::Instant deadline) {
  const records::Duration left = records::saturating_sub(deadline, records::monotonic_now());
  // Rounding up keeps a wait from becoming zero while time is left: 1 ns gives (1 + 999,999) /
  // 1,000,000 = 1 ms, and 1.5 s gives 1000 + 500 = 1500.
  const uint64_t ms = left.secs * 1000 + (left.nanos + 999'999) / 1'000'000;
  // The cap keeps the cast from yielding a negative number, which poll would take as no time
  // limit.
  return static_cast<int>(std::min<uint64_t>(ms, std::numeric_limits<int>::max()));
}

ConnectOperation::ConnectOperation(std::string host, std::uint16_t port, system::QuotaReservation reservation,
                                   Resolver resolver)
    : host_(std::move(host)), port_(port), reservation_(std::move(reservation)), resolver_(std::move(resolver)) {}

// Gives the unit back at once instead of when the operation is destroyed, and lets go of pending
// work.
ConnectOutcome ConnectOperation::fail(system::ServiceError error) {
  reservation_.release();
  resolving_.reset();
  attempt_.reset();
  return std::unexpected(std::move(error));
}

// Returns an outcome only when no address is left; otherwise it starts an attempt and returns
// nullopt. deadline_ must already be set.
std::optional<ConnectOutcome> ConnectOperation::start_next_attempt() {
  if (next_address_ >= addresses_.size()) {
    const std::string label = connection_label(host_, port_);
    // Every failed attempt stores a nonzero errno, so zero here means the address list was empty.
    if (last_error_ == 0) {
      return fail(connection_error(fmt::format(fmt::runtime(kConnectFailed), label, kNoAddresses), kNotFoundCode,
                                   "connect", host_, port_));
    }
    const os::files::IoError io = os::files::io_error(last_error_);
    const std::string_view code = system::errno_code_of_io_error(io).value_or(kNotFoundCode);
    return fail(connection_error(fmt::format(fmt::runtime(kConnectFailed), label, io.message), code, "connect", host_,
                                 port_));
  }
  const SocketAddress address = addresses_[next_address_++];
  const int wait_ms = millis_until(deadline_->target());
  attempt_.emplace(fs::run_blocking<std::shared_ptr<Attempt>>([address, wait_ms] {
    auto attempt = std::make_shared<Attempt>();
    attempt->error = connect_within(address, wait_ms, attempt->fd);
    return attempt;
  }));
  return std::nullopt;
}

std::optional<ConnectOutcome> ConnectOperation::poll(const executor::Waker& waker) {
  // A null deadline_ marks the first poll. It is set before anything else because
  // start_next_attempt reads it.
  if (!deadline_) {
    deadline_ = std::make_unique<executor::Sleep>(records::add(records::monotonic_now(), kConnectTimeout));
    if (std::optional<SocketAddress> literal = literal_address(host_, port_)) {
      addresses_.push_back(*literal);
      if (std::optional<ConnectOutcome> ended = start_next_attempt()) return ended;
    } else {
      resolving_.emplace(fs::run_blocking<Resolved>([resolver = resolver_, host = host_, port = port_] {
        return resolver(host, port);
      }));
    }
  }
  // Each step the work first: an answer that came in with the deadline
  // still counts.
  while (true) {
    if (resolving_) {
      std::optional<fs::Blocking<Resolved>::Outcome> answer = resolving_->poll(waker);
      if (!answer) break;
      resolving_.reset();
      const std::string label = connection_label(host_, port_);
      // The answer has two layers: the outer one fails if the blocking work itself did, the inner
      // one if the resolver returned an error text.
      if (!*answer) {
        return fail(connection_error(fmt::format(fmt::runtime(kResolveFailed), label, answer->error().message),
                                     kNotFoundCode, "getaddrinfo", host_, port_));
      }
      if (!answer->value()) {
        return fail(connection_error(fmt::format(fmt::runtime(kResolveFailed), label, answer->value().error()),
                                     kNotFoundCode, "getaddrinfo", host_, port_));
      }
      addresses_ = std::move(*answer->value());
      if (std::optional<ConnectOutcome> ended = start_next_attempt()) return ended;
      // Going round again polls the new attempt with this waker; returning now would leave it
      // unpolled.
      continue;
    }
    if (attempt_) {
      std::optional<fs::Blocking<std::shared_ptr<Attempt>>::Outcome> answer = attempt_->poll(waker);
      if (!answer) break;
      attempt_.reset();
      if (!*answer) {
        // The work itself failed, so there is no errno from the connection; EIO takes its place
        // and the next address is tried.
        last_error_ = EIO;
      } else if (Attempt& attempt = ***answer; attempt.error == kWaitRanOut) {
        // The attempt was given all the time left, so the remaining addresses are not tried.
        return fail(connection_error(fmt::format(fmt::runtime(kConnectTimedOut), connection_label(host_, port_)),
                                     kTimedOutCode, "connect", host_, port_));
      } else if (attempt.error != 0) {
        last_error_ = attempt.error;
      } else {
        // The unit moves out with the socket, so the operation no longer holds it.
        return ConnectOutcome(ConnectedStream{std::move(attempt.fd), std::move(reservation_)});
      }
      if (std::optional<ConnectOutcome> ended = start_next_attempt()) return ended;
      continue;
    }
    break;
  }
  if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
    const bool resolving = resolving_.has_value();
    const std::string label = connection_label(host_, port_);
    return fail(connection_error(fmt::format(fmt::runtime(resolving ? kResolveTimedOut : kConnectTimedOut), label),
                                 kTimedOutCode, resolving ? "getaddrinfo" : "connect", host_, port_));
  }
  return std::nullopt;
}

}  // namespace qel_core::net
