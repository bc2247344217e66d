/*
 * Exercises both ends of the channel through their public calls: single-threaded cases pin down
 * delivery order, hand-back of unsent values and sender counting, threaded ones the sleep and
 * wake-up paths. Several cases end a sender's life early by moving it into a local of an inner
 * block, because a name bound by `auto [tx, rx]` lives until its scope ends. The move passes the
 * sender's count on, and the local's destructor then gives it up.
 */
#include "qel_util/channel.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Channel, DeliversInOrderThenReportsEmptyOrDisconnected) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(rx.is_empty());
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i).has_value());
  EXPECT_FALSE(rx.is_empty());
  // This call swaps all five messages into the receiver's buffer and returns 0; 1 to 4 are then
  // served without the lock.
  EXPECT_EQ(rx.try_recv().value(), 0);
  EXPECT_EQ(rx.recv().value(), 1);
  ASSERT_TRUE(tx.send(5).has_value());  // joins the shared queue behind the receiver's batch
  {
    Sender<int> gone = std::move(tx);
  }
  // Queued messages are still received after the last sender went.
  EXPECT_EQ(rx.recv_for(0ms).value(), 2);
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_EQ(rx.recv().value(), 4);
  // The buffer ran dry with 4, so this call swaps in the batch that holds only 5. The queue is
  // looked at before the sender count, so a channel without senders still yields it.
  EXPECT_EQ(rx.recv().value(), 5);
  EXPECT_TRUE(rx.is_empty());
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
  // Returns at once: the sender count is checked before the deadline.
  EXPECT_EQ(rx.recv_for(1h).error(), RecvTimeoutError::Disconnected);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendHandsTheMessageBackWhenTheReceiverIsGone) {
  auto [tx, rx] = channel<std::unique_ptr<std::string>>();
  ASSERT_TRUE(tx.send(std::make_unique<std::string>("kept")).has_value());
  {
    // The move leaves rx without shared state, so this local's destructor closes the channel and
    // the one of rx finds nothing to do.
    auto dropped = std::move(rx);
  }
  auto result = tx.send(std::make_unique<std::string>("returned"));
  ASSERT_FALSE(result.has_value());
  ASSERT_NE(result.error(), nullptr);
  EXPECT_EQ(*result.error(), "returned");
}

TEST(Channel, DroppingTheReceiverDropsQueuedMessages) {
  auto counted = std::make_shared<int>(7);
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  ASSERT_TRUE(tx.send(counted).has_value());
  ASSERT_TRUE(tx.send(counted).has_value());
  ASSERT_TRUE(rx.try_recv().has_value());  // the second now waits in the receiver's batch
  ASSERT_TRUE(tx.send(counted).has_value());  // and the third in the shared queue
  // Three owners: the local, the second message in the buffer and the third in the queue. The
  // first was a temporary that died with its statement.
  EXPECT_EQ(counted.use_count(), 3);
  {
    auto dropped = std::move(rx);
  }
  EXPECT_EQ(counted.use_count(), 1);
}

TEST(Channel, DisconnectsOnlyWhenTheLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  std::optional<Sender<int>> copy(tx);
  auto [other_tx, other_rx] = channel<int>();
  Sender<int> assigned = std::move(other_tx);
  // The assignment copies first, which raises this channel's count to three, then swaps; the
  // temporary carries off the other channel's only sender and takes that count to 0.
  assigned = *copy;  // copy assignment leaves the other channel without senders
  EXPECT_EQ(other_rx.try_recv().error(), TryRecvError::Disconnected);
  {
    Sender<int> gone = std::move(tx);
  }
  copy.reset();
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  ASSERT_TRUE(assigned.send(1).has_value());
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  {
    Sender<int> gone = std::move(assigned);
  }
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, SameChannelHoldsForCopiesAndAssignmentsOnly) {
  auto [tx, rx] = channel<int>();
  auto [other_tx, other_rx] = channel<int>();
  const Sender<int> copy(tx);
  EXPECT_TRUE(tx.same_channel(tx));
  EXPECT_TRUE(tx.same_channel(copy));
  EXPECT_TRUE(copy.same_channel(tx));
  EXPECT_FALSE(tx.same_channel(other_tx));
  EXPECT_FALSE(other_tx.same_channel(copy));

  Sender<int> assigned = other_tx;
  EXPECT_TRUE(assigned.same_channel(other_tx));
  assigned = copy;
  EXPECT_TRUE(assigned.same_channel(tx));
  EXPECT_FALSE(assigned.same_channel(other_tx));

  // A moved-from sender has no channel: it matches nothing, not even another
  // moved-from sender or itself.
  Sender<int> moved_to = std::move(assigned);
  Sender<int> other_moved_to = std::move(other_tx);
  EXPECT_TRUE(moved_to.same_channel(tx));
  EXPECT_FALSE(assigned.same_channel(tx));
  EXPECT_FALSE(tx.same_channel(assigned));
  EXPECT_FALSE(assigned.same_channel(assigned));
  EXPECT_FALSE(assigned.same_channel(other_tx));
  EXPECT_TRUE(other_moved_to.same_channel(other_moved_to));
}

TEST(Channel, RecvForTimesOutWhileSendersRemain) {
  auto [tx, rx] = channel<int>();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(rx.recv_for(30ms).error(), RecvTimeoutError::Timeout);
  // recv_for rounds up to clock ticks and goes back to sleep after an early wake-up, so it cannot
  // report a timeout before 30 ms.
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_EQ(rx.recv_until(Clock::now() - 1s).error(), RecvTimeoutError::Timeout);
  ASSERT_TRUE(tx.send(9).has_value());
  // A queued message is taken even when the deadline has already passed.
  EXPECT_EQ(rx.recv_until(Clock::now() - 1s).value(), 9);
}

TEST(Channel, BlockingReceiveWakesForAMessageFromAnotherThread) {
  auto [tx, rx] = channel<std::string>();
  std::thread producer([tx = std::move(tx)] {
    std::this_thread::sleep_for(20ms);
    (void)tx.send("hello");
    std::this_thread::sleep_for(20ms);
    (void)tx.send("again");
  });
  EXPECT_EQ(rx.recv().value(), "hello");
  Clock::time_point start = Clock::now();
  EXPECT_EQ(rx.recv_until(Clock::now() + 10s).value(), "again");
  // The 5 s limit tells a wake-up by the send from one by the 10 s deadline.
  EXPECT_LT(Clock::now() - start, 5s);
  producer.join();
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, RecvForWithAnEndlessTimeoutStillWaits) {
  auto [tx, rx] = channel<int>();
  std::thread producer([tx = std::move(tx)] {
    std::this_thread::sleep_for(20ms);
    (void)tx.send(3);
  });
  EXPECT_EQ(rx.recv_for(std::chrono::hours::max()).value(), 3);
  // The producer's sender ends this wait, whether it goes before the call or during it.
  EXPECT_EQ(rx.recv_for(std::chrono::nanoseconds::max()).error(), RecvTimeoutError::Disconnected);
  producer.join();
}

// Runs the same disconnect against recv and recv_for, whose wait loops are separate code.
TEST(Channel, WaitingReceiverWakesWhenTheLastSenderGoes) {
  for (int use_deadline = 0; use_deadline < 2; ++use_deadline) {
    auto [tx, rx] = channel<int>();
    std::thread producer([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(20ms);
      // The closure is mutable so that its sender can be moved here; the local's end takes the
      // count to 0 and signals a sleeping receiver.
      Sender<int> gone = std::move(tx);
    });
    Clock::time_point start = Clock::now();
    if (use_deadline) {
      EXPECT_EQ(rx.recv_for(10s).error(), RecvTimeoutError::Disconnected);
    } else {
      EXPECT_EQ(rx.recv(), std::nullopt);
    }
    EXPECT_LT(Clock::now() - start, 5s);
    producer.join();
  }
}

// Messages of different producers may interleave freely, but each producer's own must arrive in
// sending order, since a send appends under the lock and batches are swapped whole.
TEST(Channel, ManyProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  struct Message {
    int producer;
    int seq;
  };
  auto [tx, rx] = channel<Message>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([tx, p] {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(tx.send(Message{p, i}).has_value());
    });
  }
  {
    // Without this the loop below would never end: recv returns empty only at a sender count of 0.
    Sender<Message> gone = std::move(tx);  // only the producers' copies remain
  }

  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (std::optional<Message> m = rx.recv()) {
    ASSERT_GE(m->producer, 0);
    ASSERT_LT(m->producer, kProducers);
    // A lost, doubled or reordered message breaks the producer's sequence and fails here.
    ASSERT_EQ(m->seq, next[m->producer]) << "producer " << m->producer;
    ++next[m->producer];
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kPerProducer);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

}  // namespace
}  // namespace qel_util
