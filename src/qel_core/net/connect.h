// The asynchronous set-up of one TCP connection for the script: the name
// lookup and the connection attempts, all within one deadline of 30 seconds
// from the operation's first poll.
//
// The operation is a future of the engine thread. An IPv4 literal, or an
// IPv6 literal written without brackets, is its own single address; any
// other host goes to the resolver as blocking work on another thread
// (fs/run_blocking.h: the task runtime's pool while the engine runs). The
// addresses are tried in the resolver's order, each attempt a non-blocking
// stream socket that child processes do not inherit, waited for on a pool
// thread. The deadline is an engine timer, so a manual clock moves it; when
// it passes first, the blocking work left behind finishes on its own and
// its answer (a socket included) is dropped there.
//
// The operation carries the runtime's `net.sockets` unit: it goes with the
// connected stream, and is given back on every other end, a dropped
// operation included.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <functional>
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

inline constexpr records::Duration kConnectTimeout{30, 0};
inline constexpr std::string_view kResolveTimedOut = "resolving {} timed out";
inline constexpr std::string_view kResolveFailed = "resolving {} failed: {}";
inline constexpr std::string_view kConnectTimedOut = "connecting to {} timed out";
inline constexpr std::string_view kConnectFailed = "connecting to {} failed: {}";
inline constexpr std::string_view kNoAddresses = "host resolved to no addresses";
inline constexpr std::string_view kNotFoundCode = "ENOTFOUND";
inline constexpr std::string_view kTimedOutCode = "ETIMEDOUT";

// The host exactly as the script gave it, ':' and the port: "::1:9".
std::string connection_label(std::string_view host, std::uint16_t port);

// Sets `port` (the decimal port), replacing one already there.
void set_error_port(system::ServiceError& error, std::uint16_t port);

// The Error of a failed or timed-out connection: `message`, then `code`,
// `syscall`, `address` (the host as given) and `port`.
system::ServiceError connection_error(std::string message, std::string_view code, std::string_view syscall,
                                      std::string_view host, std::uint16_t port);

// The milliseconds from now (the thread's clock) to `deadline`, rounded up,
// 0 once it has passed: the bound of a pool thread's wait.
int millis_until(records::Instant deadline);

// One address to try.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The resolver's answer: the addresses in its order, or its error text.
using Resolved = std::expected<std::vector<SocketAddress>, std::string>;
// Looks a host up for a port; runs on a blocking thread.
using Resolver = std::function<Resolved(const std::string& host, std::uint16_t port)>;

// The system's resolver (getaddrinfo, stream sockets of any family).
Resolved system_resolve(const std::string& host, std::uint16_t port);

// The address of an IPv4 literal or of an IPv6 literal without brackets;
// none for any other text.
std::optional<SocketAddress> literal_address(const std::string& host, std::uint16_t port);

// A connected stream and the socket unit it holds.
struct ConnectedStream {
  os::UniqueFd fd;
  system::QuotaReservation reservation;
};
using ConnectOutcome = std::expected<ConnectedStream, system::ServiceError>;

class ConnectOperation {
 public:
  ConnectOperation(std::string host, std::uint16_t port, system::QuotaReservation reservation,
                   Resolver resolver = system_resolve);
  ConnectOperation(const ConnectOperation&) = delete;
  ConnectOperation& operator=(const ConnectOperation&) = delete;

  // The outcome once the connection is made or has failed; polled on the
  // engine thread.
  std::optional<ConnectOutcome> poll(const executor::Waker& waker);

 private:
  // One attempt's end: the connected socket, or the errno of its failure
  // (-1 when its own wait, the time left before the deadline, ran out).
  struct Attempt {
    os::UniqueFd fd;
    int error = 0;
  };
  std::optional<ConnectOutcome> start_next_attempt();
  ConnectOutcome fail(system::ServiceError error);

  std::string host_;
  std::uint16_t port_;
  system::QuotaReservation reservation_;
  Resolver resolver_;
  std::unique_ptr<executor::Sleep> deadline_;
  std::optional<fs::Blocking<Resolved>> resolving_;
  std::vector<SocketAddress> addresses_;
  size_t next_address_ = 0;
  std::optional<fs::Blocking<std::shared_ptr<Attempt>>> attempt_;
  int last_error_ = 0;
};

}  // namespace qel_core::net
