/*
 * Drives a socket's reads, writes and close over a loopback connection, with one end inside the
 * shared socket state and the other a raw descriptor that plays the peer. A call starts an
 * operation and polling it by hand fetches the answer, so a test chooses the order in which
 * operations are asked. Time-outs follow a manual clock, while short real sleeps give background
 * waits time to get on. A ledger counts the one unit the socket holds, which shows when the socket
 * has been given up.
 */
#include "qel_core/net/socket.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/files/files.h"
#include "qel_core/reactive/reactive.h"
#include "testing/loopback.h"

namespace qel_core::net {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// One send may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a write to a closed connection into an error that the assertion reports;
// without it SIGPIPE could end the test process.
void send_all(const os::UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Gathers as many receives as it takes. The end of the stream or an error stops it early, and the
// result is then shorter than `count`, so callers compare the content or the size.
std::string receive_exactly(const os::UniqueFd& fd, size_t count) {
  std::string out(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd.get(), out.data() + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// A read's bytes; a failure shows as its message.
ReadAnswer answer(const std::expected<ReadAnswer, system::ServiceError>& out) {
  if (!out) return "failed: " + out.error().message;
  return *out;
}

// Each test gets a fresh connection, clock, executor and ledger. The clock and the runtime are
// installed for the thread, not passed to the operations, so they must be in place before a test
// starts one and be taken out again afterwards.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_clock_ = records::set_thread_clock(records::ClockSetting{true, clock_});
    rt_.executor = executor_;
    reactive::set_current_runtime(&rt_);
    // Small buffers, so that a mebibyte has to wait for the peer to read.
    qel_testing::LoopbackPair pair = qel_testing::LoopbackPair::open(4096);
    peer_ = std::move(pair.peer);
    // The state takes over both our end of the connection and one acquired unit, so `held()` is 1
    // from here until the socket is closed or its last holder goes.
    state_ = std::make_shared<SocketState>(std::move(pair.ours),
                                           *ledger_->acquire(system::kNetSockets, 1, system::kNetSocketsLimit));
  }
  // The runtime pointer leads into this fixture, so it has to be cleared before the fixture is
  // destroyed. The fixture's hold on the socket is dropped first, while the runtime and the clock
  // are still installed.
  void TearDown() override {
    state_.reset();
    reactive::set_current_runtime(nullptr);
    records::set_thread_clock(std::move(previous_clock_));
  }

  // Moves the manual clock and then runs what has become ready on the executor, so a time-out that
  // is now due can show at the next poll.
  void advance(std::uint64_t secs, std::uint32_t nanos = 0) {
    now_ = records::add(now_, records::Duration{secs, nanos});
    clock_->set(records::to_steady(now_));
    executor_->run_ready();
  }

  template <class Op>
  auto poll_once(Op& op) {
    // The waker does nothing: no wake-up leads to another poll, so progress is seen only when a
    // test polls again.
    executor::Waker waker{std::make_shared<const std::function<void()>>([] {})};
    return op.poll(waker);
  }

  // Polls until the operation answers, with real time for the pool's waits.
  template <class Op>
  auto settle(Op& op) {
    // Up to 5000 polls a millisecond apart, so about five seconds of real time or more before
    // giving up. The sleeps do not move the manual clock, so waiting here cannot bring a time-out
    // nearer.
    for (int i = 0; i < 5000; ++i) {
      if (auto out = poll_once(op)) return std::move(*out);
      executor_->run_ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // There is no answer to return at this point, so the process stops after the failure is
    // recorded.
    ADD_FAILURE() << "the operation never settled";
    std::abort();
  }

  // Gives a pending operation time to show it stays pending.
  template <class Op>
  bool stays_pending(Op& op) {
    // An answer that does come is thrown away with the poll, so after a false result the operation
    // must not be settled again.
    for (int i = 0; i < 20; ++i) {
      if (poll_once(op)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // This helper and `write` unwrap the result without looking, so they are only for sizes the
  // start call accepts. Tests of refusals call the start functions themselves.
  SocketRead read(uint64_t size) { return *start_socket_read(state_, size); }
  SocketWrite write(std::string bytes) { return *start_socket_write(state_, std::move(bytes)); }
  uint64_t held() const { return ledger_->used(system::kNetSockets); }

  // Must stay declared before `clock_`, whose initializer reads it; members are initialised in the
  // order of declaration.
  records::Instant now_{10, 0};
  std::shared_ptr<records::ManualClock> clock_ = std::make_shared<records::ManualClock>(records::to_steady(now_));
  records::ClockSetting previous_clock_;
  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  reactive::ReactiveRuntime rt_;
  system::SharedLedger ledger_ = system::make_ledger();
  os::UniqueFd peer_;
  std::shared_ptr<SocketState> state_;
};

TEST_F(SocketTest, AReadAnswersWhatOneReceiveGaveUpToItsSize) {
  send_all(peer_, "hello world");
  SocketRead first = read(5);
  EXPECT_EQ(answer(settle(first)), ReadAnswer("hello"));
  SocketRead rest = read(kSocketReadDefault);
  EXPECT_EQ(answer(settle(rest)), ReadAnswer(" world"));

  // Size 0 answers null even with bytes waiting, and takes none of them.
  send_all(peer_, "x");
  SocketRead none = read(0);
  EXPECT_EQ(answer(settle(none)), ReadAnswer{});
  SocketRead after = read(10);
  EXPECT_EQ(answer(settle(after)), ReadAnswer("x"));

  // The peer's end of the stream is a null read, and the socket stays open.
  ::shutdown(peer_.get(), SHUT_WR);
  SocketRead end = read(10);
  EXPECT_EQ(answer(settle(end)), ReadAnswer{});
  EXPECT_FALSE(state_->closed());
  EXPECT_EQ(held(), 1u);
}

TEST_F(SocketTest, SizesAndLengthsPastTheLimitsAreRefusedAtTheCall) {
  struct Case {
    const char* what;
    std::expected<void, system::ServiceError> outcome;
    std::optional<std::pair<std::string, std::string_view>> refusal;  // message, code
  };
  // Brings reads and writes to one result type. The started operation is taken by value and
  // dropped on return, so the accepted read does not stay in line.
  auto outcome_of = [](auto started) -> std::expected<void, system::ServiceError> {
    if (!started) return std::unexpected(started.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"read of 1048576", outcome_of(start_socket_read(state_, 1048576)), std::nullopt},
      {"read of 1048577", outcome_of(start_socket_read(state_, 1048577)),
       std::pair{"socket read exceeded the 1048576 byte limit", "ERR_OUT_OF_RANGE"}},
      {"write of 1048577", outcome_of(start_socket_write(state_, std::string(1048577, 'a'))),
       std::pair{"socket write exceeded the 1048576 byte limit", "ERR_OUT_OF_RANGE"}},
  };
  for (const Case& c : cases) {
    if (!c.refusal) {
      EXPECT_TRUE(c.outcome.has_value()) << c.what;
      continue;
    }
    ASSERT_FALSE(c.outcome.has_value()) << c.what;
    EXPECT_EQ(c.outcome.error().error_class, system::ErrorKind::RangeError) << c.what;
    EXPECT_EQ(c.outcome.error().message, c.refusal->first) << c.what;
    EXPECT_EQ(c.outcome.error().code(), c.refusal->second) << c.what;
  }
  EXPECT_EQ(state_->pending_write_bytes(), 0u) << "a refused write counts nothing";
}

TEST_F(SocketTest, FourMebibyteWritesMayWaitAndAFifthIsRefusedUntilOneEnds) {
  std::vector<SocketWrite> writes;
  // None of these is polled, so the length is counted at the call and not when sending begins: 4 ×
  // 1048576 is 4194304, exactly the limit. That total is still allowed, and one byte more is
  // refused.
  for (int i = 0; i < 4; ++i) writes.push_back(write(std::string(kSocketWriteLimit, static_cast<char>('a' + i))));
  EXPECT_EQ(state_->pending_write_bytes(), kSocketPendingWriteLimit);
  auto fifth = start_socket_write(state_, "z");
  ASSERT_FALSE(fifth.has_value());
  EXPECT_EQ(fifth.error().message, "socket writes waiting to be sent exceeded the 4194304 byte limit");
  EXPECT_EQ(fifth.error().code(), "ERR_QEL_QUOTA_EXCEEDED");
  EXPECT_EQ(fifth.error().error_class, system::ErrorKind::Error);

  // The first finishes once the peer takes its bytes; its length is free again.
  std::thread drain([&] { EXPECT_EQ(receive_exactly(peer_, kSocketWriteLimit), std::string(kSocketWriteLimit, 'a')); });
  EXPECT_TRUE(settle(writes[0]).has_value());
  drain.join();
  EXPECT_EQ(state_->pending_write_bytes(), 3 * kSocketWriteLimit);
  EXPECT_TRUE(start_socket_write(state_, std::string(kSocketWriteLimit, 'e')).has_value())
      << "the freed mebibyte is accepted (a dropped write frees its own at once)";
  EXPECT_EQ(state_->pending_write_bytes(), 3 * kSocketWriteLimit);

  // A dropped write gives its length back too.
  writes.pop_back();
  // The dropped write was never polled, yet its mebibyte is freed: 3145728 waiting bytes become
  // 2097152.
  EXPECT_EQ(state_->pending_write_bytes(), 2 * kSocketWriteLimit);
}

TEST_F(SocketTest, ReadsFinishInCallOrderWhileAWriteGoesOn) {
  SocketRead a = read(1);
  SocketRead b = read(1);
  // The second read is polled before the first on purpose. Turns follow the order of the calls, so
  // this early poll must not put it ahead.
  EXPECT_TRUE(stays_pending(b));
  EXPECT_TRUE(stays_pending(a));
  // The write is not held up by the reads waiting for bytes.
  SocketWrite w = write("ping");
  EXPECT_TRUE(settle(w).has_value());
  EXPECT_EQ(receive_exactly(peer_, 4), "ping");

  // There is a byte for each read, so if the later one still waits, it is for its turn and not for
  // data.
  send_all(peer_, "12");
  // The later read is polled first: it still waits for its turn.
  EXPECT_FALSE(poll_once(b).has_value());
  EXPECT_EQ(answer(settle(a)), ReadAnswer("1"));
  EXPECT_EQ(answer(settle(b)), ReadAnswer("2"));
}

TEST_F(SocketTest, ADroppedReadLetsTheNextOneHaveItsTurn) {
  // The optional lets the test destroy this read at a chosen moment, after polling has given it
  // the turn.
  std::optional<SocketRead> first(read(4));
  SocketRead second = read(4);
  EXPECT_TRUE(stays_pending(*first));
  first.reset();
  send_all(peer_, "data");
  EXPECT_EQ(answer(settle(second)), ReadAnswer("data"));
}

TEST_F(SocketTest, CloseSettlesWaitingOperationsAndGivesTheUnitBack) {
  SocketRead waiting_read = read(16);
  SocketRead queued_read = read(16);
  // A write far larger than the socket buffers waits for the peer; another
  // waits for the lock behind it.
  SocketWrite stuck = write(std::string(kSocketWriteLimit, 'w'));
  SocketWrite queued = write("behind");
  EXPECT_TRUE(stays_pending(waiting_read));
  EXPECT_TRUE(stays_pending(stuck));
  EXPECT_TRUE(stays_pending(queued));

  // At this point one read and one write are under way and one of each is queued behind them, so
  // this close has to release holders and waiters alike.
  state_->close();
  EXPECT_TRUE(state_->closed());
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(answer(settle(waiting_read)), ReadAnswer{});
  EXPECT_EQ(answer(settle(queued_read)), ReadAnswer{});
  // The write that may have sent part of its bytes fails in the same way as the one that never
  // began.
  for (SocketWrite* w : {&stuck, &queued}) {
    std::expected<void, system::ServiceError> out = settle(*w);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "socket is closed");
    EXPECT_EQ(out.error().props, (Props{{"code", "ERR_SOCKET_CLOSED"}}));
  }
  EXPECT_EQ(state_->pending_write_bytes(), 0u);

  // Later calls: a read is null, a write fails, a second close is harmless.
  state_->close();
  EXPECT_EQ(held(), 0u);
  SocketRead later_read = read(1);
  EXPECT_EQ(answer(settle(later_read)), ReadAnswer{});
  SocketWrite later_write = write("x");
  EXPECT_EQ(settle(later_write).error().code(), "ERR_SOCKET_CLOSED");
  // The peer sees the stream shut down.
  EXPECT_EQ(receive_exactly(peer_, kSocketWriteLimit + 1).size() <= kSocketWriteLimit, true);
}

TEST_F(SocketTest, AReadTimesOutThirtySecondsAfterItHoldsTheLockAndLosesNothing) {
  SocketRead first = read(8);
  // This poll takes the lock with the clock at 10 seconds, so the limit falls at 40. The two
  // advances below reach 39.999999999, still pending, and then 40 exactly.
  EXPECT_FALSE(poll_once(first).has_value());
  SocketRead second = read(8);
  advance(29, 999'999'999);
  EXPECT_FALSE(poll_once(first).has_value());
  advance(0, 1);
  std::expected<ReadAnswer, system::ServiceError> out = settle(first);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "socket.read(size) timed out");
  EXPECT_EQ(out.error().props, (Props{{"code", "ETIMEDOUT"}, {"syscall", "read"}}));

  // The second read's 30 seconds began only now, and the bytes that come
  // after the time-out are its own.
  advance(29);
  // The clock stands at 69, which is 59 seconds after the second read's call. Had its limit run
  // from the call, it would have ended at 40 together with the first.
  EXPECT_FALSE(poll_once(second).has_value());
  send_all(peer_, "late");
  EXPECT_EQ(answer(settle(second)), ReadAnswer("late"));
}

TEST_F(SocketTest, AResetConnectionFailsTheReadWithTheSystemsCode) {
  // Lingering switched on with a time of zero makes closing the descriptor reset the connection,
  // where an ordinary close would end the stream in order and give a null read.
  linger abort_on_close{1, 0};
  ASSERT_EQ(::setsockopt(peer_.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
  peer_.reset();
  SocketRead r = read(8);
  std::expected<ReadAnswer, system::ServiceError> out = settle(r);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "socket read failed: " + os::files::io_error(ECONNRESET).message);
  EXPECT_EQ(out.error().props, (Props{{"code", "ECONNRESET"}, {"syscall", "read"}}));
  EXPECT_FALSE(state_->closed()) << "a failed read does not close the socket";
}

TEST_F(SocketTest, TheUnitGoesBackWithTheLastHolderWhenCloseNeverRan) {
  SocketRead r = read(4);
  EXPECT_FALSE(poll_once(r).has_value());
  // Drops only the fixture's share; the operation keeps its own, so the descriptor and the unit
  // outlive this line.
  state_.reset();
  EXPECT_EQ(held(), 1u) << "the pending read still holds the stream";
  { SocketRead gone = std::move(r); }
  // The block above moved the read into an object that ended with it, which destroyed the last
  // share without any call to close.
  EXPECT_EQ(held(), 0u);
  // The peer sees the stream end.
  char byte = 0;
  EXPECT_EQ(::recv(peer_.get(), &byte, 1, 0), 0);
}

}  // namespace
}  // namespace qel_core::net
