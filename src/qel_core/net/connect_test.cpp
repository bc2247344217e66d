/*
 * Runs connection operations against real loopback sockets, with a resolver the tests can hold
 * back and a clock they move by hand. A test builds an operation from a host, a port and a quota
 * unit, then settle polls it to its outcome or still_pending polls it once. Socket and lookup work
 * takes real time, while timeouts follow the manual clock through advance. The ledger is read
 * alongside to show who holds the unit: the operation while it is pending, the stream after
 * success, nobody after a failure or a drop.
 */
#include "qel_core/net/connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "qel_core/reactive/reactive.h"

namespace qel_core::net {
namespace {

using records::Instant;

// A loopback listener on a port of the system's choosing (IPv4 or IPv6).
struct Listener {
  os::UniqueFd fd;
  std::uint16_t port = 0;

  // Answers none at the first system call that fails; l owns the descriptor from the start, so an
  // early return closes it.
  static std::optional<Listener> open(int family) {
    Listener l;
    l.fd = os::UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!l.fd) return std::nullopt;
    // Zeroed, so the port stays 0 and bind lets the system choose a free one.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return std::nullopt;
    // Nothing here accepts: a client's connect completes against the backlog, which is all these
    // tests need.
    if (::listen(l.fd.get(), 8) != 0) return std::nullopt;
    if (::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    l.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return l;
  }
};

// A loopback port that nothing listens on: a listener's, once closed.
std::uint16_t closed_port() {
  std::optional<Listener> l = Listener::open(AF_INET);
  return l ? l->port : 0;
}

// A resolver that answers only when the test lets it, counting its calls.
// Its state is shared with the lookups: one left waiting outlives the test.
class HeldResolver {
 public:
  Resolver resolver(Resolved answer) {
    return [state = state_, answer](const std::string&, std::uint16_t) {
      // Counted before the wait, so that a lookup still held back shows in calls() too.
      ++state->calls;
      std::unique_lock<std::mutex> hold(state->lock);
      // The predicate lets a call made after release() pass at once, which the tests that release
      // first rely on.
      state->changed.wait(hold, [&] { return state->released; });
      return answer;
    };
  }
  void release() {
    {
      // Set under the lock, so a lookup between its check and its wait cannot miss the change.
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->released = true;
    }
    state_->changed.notify_all();
  }
  int calls() const { return state_->calls; }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> calls = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An engine thread in miniature: an executor whose timers follow a manual
// clock, and the runtime's ledger.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set for the whole thread, which later tests reuse, so the former one is kept
    // for TearDown to restore.
    previous_clock_ = records::set_thread_clock(records::ClockSetting{true, clock_});
    rt_.executor = executor_;
    reactive::set_current_runtime(&rt_);
  }
  void TearDown() override {
    reactive::set_current_runtime(nullptr);
    records::set_thread_clock(std::move(previous_clock_));
  }

  // Takes one unit from the fixture's ledger. Dereferencing assumes the limit is not reached,
  // which holds for the one or two units a test has at a time.
  system::QuotaReservation unit() { return *ledger_->acquire(system::kNetSockets, 1, system::kNetSocketsLimit); }
  std::uint64_t held() const { return ledger_->used(system::kNetSockets); }
  // Sets the clock first, then runs the executor, so that timers now due fire before the caller
  // polls again.
  void advance(std::uint64_t secs, std::uint32_t nanos = 0) {
    now_ = records::add(now_, records::Duration{secs, nanos});
    clock_->set(records::to_steady(now_));
    executor_->run_ready();
  }

  // Polls until the operation ends, firing due timers between polls.
  ConnectOutcome settle(ConnectOperation& op) {
    // Wakes nothing: the loop below polls again on its own.
    executor::Waker waker{std::make_shared<const std::function<void()>>([] {})};
    // Gives the sockets and lookups at least ten real seconds (10000 sleeps of 1 ms). The manual
    // clock stands still meanwhile, so settling brings no timeout nearer.
    for (int i = 0; i < 10000; ++i) {
      if (std::optional<ConnectOutcome> out = op.poll(waker)) return std::move(*out);
      executor_->run_ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the connection never settled";
    // ADD_FAILURE does not leave the function, and there is no outcome to return.
    std::abort();
  }
  bool still_pending(ConnectOperation& op) {
    executor::Waker waker{std::make_shared<const std::function<void()>>([] {})};
    return !op.poll(waker).has_value();
  }

  // Declared before clock_, which is initialized from it.
  Instant now_{10, 0};
  std::shared_ptr<records::ManualClock> clock_ = std::make_shared<records::ManualClock>(records::to_steady(now_));
  records::ClockSetting previous_clock_;
  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  reactive::ReactiveRuntime rt_;
  system::SharedLedger ledger_ = system::make_ledger();
};

using Props = std::vector<std::pair<std::string, std::string>>;

TEST_F(ConnectTest, ALiteralAddressConnectsWithoutTheResolverAndKeepsTheUnit) {
  struct Case {
    int family;
    const char* host;
  };
  for (const Case& c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}}) {
    std::optional<Listener> listener = Listener::open(c.family);
    if (!listener) {
      // Recorded without ending the test, so the other address family is still tried.
      ADD_FAILURE() << "no loopback listener for " << c.host;
      continue;
    }
    HeldResolver never;
    ConnectOperation op(c.host, listener->port, unit(), never.resolver(std::vector<SocketAddress>{}));
    ConnectOutcome out = settle(op);
    ASSERT_TRUE(out.has_value()) << c.host << ": " << out.error().message;
    EXPECT_TRUE(out->fd);
    EXPECT_EQ(never.calls(), 0) << c.host;
    EXPECT_EQ(held(), 1u);
    // Replacing the value destroys the stream. The operation is still in scope, so the unit had
    // moved from it into the stream.
    out = std::unexpected(system::ServiceError{});
    EXPECT_EQ(held(), 0u) << "the stream's end gives the unit back";
  }
}

TEST_F(ConnectTest, ARefusedConnectionNamesTheSystemsCodeAndGivesTheUnitBack) {
  const std::uint16_t port = closed_port();
  ConnectOperation op("127.0.0.1", port, unit());
  ConnectOutcome out = settle(op);
  ASSERT_FALSE(out.has_value());
  const std::string label = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(out.error().message, "connecting to " + label + " failed: " + os::files::io_error(ECONNREFUSED).message);
  EXPECT_EQ(out.error().props, (Props{{"code", "ECONNREFUSED"},
                                      {"syscall", "connect"},
                                      {"address", "127.0.0.1"},
                                      {"port", std::to_string(port)}}));
  EXPECT_EQ(held(), 0u);
}

TEST_F(ConnectTest, AddressesAreTriedInTheResolversOrder) {
  std::optional<Listener> listener = Listener::open(AF_INET);
  ASSERT_TRUE(listener);
  // The operation itself is given the refused port, so it can succeed only by taking the port from
  // the second address.
  const std::uint16_t refused = closed_port();
  std::vector<SocketAddress> addresses = {*literal_address("127.0.0.1", refused),
                                          *literal_address("127.0.0.1", listener->port)};
  HeldResolver resolver;
  resolver.release();
  ConnectOperation op("two.test", refused, unit(), resolver.resolver(addresses));
  ConnectOutcome out = settle(op);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(resolver.calls(), 1);

  // Both refused: the last failure is the one reported.
  ConnectOperation both("two.test", refused, unit(),
                        resolver.resolver(std::vector<SocketAddress>{*literal_address("127.0.0.1", refused),
                                                                    *literal_address("127.0.0.1", refused)}));
  ConnectOutcome failed = settle(both);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "ECONNREFUSED");
  EXPECT_EQ(failed.error().prop("address"), "two.test");
  EXPECT_EQ(held(), 1u) << "only the connected stream holds a unit";
}

TEST_F(ConnectTest, ResolverFailuresAreNotFound) {
  struct Case {
    Resolved answer;
    std::string message;
    std::string syscall;
  };
  // A lookup that fails is reported against getaddrinfo, an empty but successful answer against
  // connect; both carry ENOTFOUND.
  const Case cases[] = {
      {std::unexpected(std::string("Name or service not known")),
       "resolving Host.Invalid:80 failed: Name or service not known", "getaddrinfo"},
      {std::vector<SocketAddress>{}, "connecting to Host.Invalid:80 failed: host resolved to no addresses", "connect"},
  };
  for (const Case& c : cases) {
    HeldResolver resolver;
    resolver.release();
    ConnectOperation op("Host.Invalid", 80, unit(), resolver.resolver(c.answer));
    ConnectOutcome out = settle(op);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, c.message);
    EXPECT_EQ(out.error().props,
              (Props{{"code", "ENOTFOUND"}, {"syscall", c.syscall}, {"address", "Host.Invalid"}, {"port", "80"}}));
    EXPECT_EQ(held(), 0u);
  }
}

TEST_F(ConnectTest, ASilentResolverTimesOutAtThirtySecondsOfTheEnginesClock) {
  HeldResolver resolver;
  ConnectOperation op("slow.test", 7, unit(), resolver.resolver(std::vector<SocketAddress>{}));
  EXPECT_TRUE(still_pending(op));
  // The clock starts at 10 s: this brings it to 39.999999999 s, one nanosecond short of the limit,
  // and the next step to exactly 40 s.
  advance(29, 999'999'999);
  EXPECT_TRUE(still_pending(op));
  EXPECT_EQ(held(), 1u);
  advance(0, 1);
  // The resolver is still held back, so the outcome comes from the timer alone.
  ConnectOutcome out = settle(op);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "resolving slow.test:7 timed out");
  EXPECT_EQ(out.error().props,
            (Props{{"code", "ETIMEDOUT"}, {"syscall", "getaddrinfo"}, {"address", "slow.test"}, {"port", "7"}}));
  EXPECT_EQ(held(), 0u);
  resolver.release();  // its late answer is dropped where it was made
}

TEST_F(ConnectTest, DroppingTheOperationGivesTheUnitBack) {
  HeldResolver resolver;
  {
    ConnectOperation op("slow.test", 7, unit(), resolver.resolver(std::vector<SocketAddress>{}));
    EXPECT_TRUE(still_pending(op));
    EXPECT_EQ(held(), 1u);
  }
  EXPECT_EQ(held(), 0u);
  resolver.release();
}

TEST(ConnectionLabel, KeepsTheHostAsGiven) {
  // No brackets are put around an IPv6 address, and a bracketed one is not taken as a literal
  // below.
  EXPECT_EQ(connection_label("::1", 9), "::1:9");
  EXPECT_EQ(connection_label("Example.COM.", 80), "Example.COM.:80");
  EXPECT_FALSE(literal_address("[::1]", 9).has_value());
  EXPECT_FALSE(literal_address("localhost", 9).has_value());
  EXPECT_EQ(literal_address("::1", 9)->storage.ss_family, AF_INET6);
  EXPECT_EQ(literal_address("10.0.0.1", 9)->storage.ss_family, AF_INET);
}

}  // namespace
}  // namespace qel_core::net
