/*
 * Tests of quota counting, of the reservation guard and of the service registry. The quota cases
 * fill a key to its limit, try one step more and then read the count back, so that both the
 * refusal and its lack of side effects are seen. Guards are kept in named variables or vectors
 * wherever the amount must stay counted, because a discarded result gives its amount back at the
 * end of the statement. The registry cases check reuse, teardown order and the stop on a type
 * mismatch.
 */
#include "qel_core/system/quota.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/system/service_registry.h"

namespace qel_core::system {
namespace {

TEST(QuotaLedger, TheLimitIsReachedAndNotPassed) {
  struct Case {
    std::string_view key;
    uint64_t limit;
    std::string_view refusal;
    const char* message;
  };
  const Case cases[] = {
      {kFsPending, kFsPendingLimit, kFsPendingRefusal, "fs exceeded the per-runtime outstanding host task limit of 1024"},
      {kNetSockets, kNetSocketsLimit, kNetSocketsRefusal, "At most 32 concurrent sockets are allowed per VM"},
      {kWebSocketConnections, kWebSocketConnectionsLimit, kWebSocketsRefusal,
       "At most 32 concurrent WebSockets are allowed per VM"},
      {kProcessChildren, kProcessChildrenLimit, kProcessChildrenRefusal, "a VM may run at most 32 children"},
  };
  for (const Case& c : cases) {
    SharedLedger ledger = make_ledger();
    // Keeps the guards alive; if each were dropped at the end of its loop pass, the count would
    // fall back to zero and the limit would never be reached.
    std::vector<QuotaReservation> held;
    for (uint64_t i = 0; i < c.limit; ++i) {
      auto one = reserve_one(*ledger, c.key, c.limit, c.refusal);
      ASSERT_TRUE(one.has_value()) << c.key << " #" << i + 1;
      held.push_back(std::move(*one));
    }
    auto over = reserve_one(*ledger, c.key, c.limit, c.refusal);
    ASSERT_FALSE(over.has_value()) << c.key;
    EXPECT_EQ(over.error().message, c.message);
    EXPECT_EQ(over.error().props, (decltype(over.error().props){{"code", "ERR_QEL_QUOTA_EXCEEDED"}}));
    EXPECT_EQ(ledger->used(c.key), c.limit) << "a refusal changes no count";
    // One given back lets the next one in.
    held.pop_back();
    // The count is limit - 1 here, so one more fits exactly.
    EXPECT_TRUE(reserve_one(*ledger, c.key, c.limit, c.refusal).has_value()) << c.key;
  }
}

TEST(QuotaLedger, LedgersAndKeysCountApart) {
  SharedLedger first = make_ledger();
  SharedLedger second = make_ledger();
  // Takes all 32 in one step, and the guard lives to the end of the test, so the next request on
  // this ledger would make 33.
  auto a = first->acquire(kProcessChildren, 32, kProcessChildrenLimit);
  ASSERT_TRUE(a);
  EXPECT_FALSE(first->acquire(kProcessChildren, 1, kProcessChildrenLimit));
  EXPECT_TRUE(second->acquire(kProcessChildren, 1, kProcessChildrenLimit)) << "another runtime's children do not count";
  EXPECT_TRUE(first->acquire(kNetSockets, 1, kNetSocketsLimit)) << "another key does not count";
}

TEST(QuotaLedger, AnOverflowingAmountIsRefusedRatherThanWrapped) {
  SharedLedger ledger = make_ledger();
  auto some = ledger->acquire(kFsBytes, 10, UINT64_MAX);
  ASSERT_TRUE(some);
  // With the limit at UINT64_MAX no sum can compare greater than it, so only the overflow check
  // can refuse this request.
  EXPECT_FALSE(ledger->acquire(kFsBytes, UINT64_MAX - 5, UINT64_MAX));
  EXPECT_EQ(ledger->used(kFsBytes), 10u);
}

TEST(QuotaLedger, ABytesQuotaHoldsExactlyItsLimit) {
  SharedLedger ledger = make_ledger();
  std::vector<QuotaReservation> writes;
  for (int i = 0; i < 8; ++i) {
    // Eight times 8,388,608 is 67,108,864, which equals 64 << 20, so the last write lands on the
    // limit and a single further byte is refused.
    auto write = ledger->acquire(kFsBytes, 8'388'608, kFsBytesLimit);
    ASSERT_TRUE(write) << i;
    writes.push_back(std::move(*write));
  }
  EXPECT_EQ(ledger->used(kFsBytes), 67'108'864u);
  EXPECT_FALSE(ledger->acquire(kFsBytes, 1, kFsBytesLimit));
  EXPECT_EQ(quota_exceeded_error(kFsWriteBytesRefusal, kFsBytesLimit).message,
            "fs exceeded the per-runtime limit of 67108864 bytes of file data in flight");
}

TEST(QuotaReservationGuard, TheAmountGoesBackOnceWhenMovedOrReleased) {
  SharedLedger ledger = make_ledger();
  std::optional<QuotaReservation> taken = ledger->acquire(kFsBytes, 7, kFsBytesLimit);
  ASSERT_TRUE(taken);
  QuotaReservation moved = std::move(*taken);
  // The optional still contains the moved-from guard, and reset runs its destructor; with a null
  // ledger_ that does nothing, so the 7 stay counted under the new guard.
  taken.reset();
  EXPECT_EQ(ledger->used(kFsBytes), 7u) << "a moved-from guard gives nothing back";
  moved.release();
  moved.release();
  EXPECT_EQ(ledger->used(kFsBytes), 0u);
  EXPECT_FALSE(moved.held());
  {
    auto scoped = ledger->acquire(kFsBytes, 3, kFsBytesLimit);
    EXPECT_EQ(ledger->used(kFsBytes), 3u);
  }
  EXPECT_EQ(ledger->used(kFsBytes), 0u) << "dropping the guard gives it back";
}

// Two unrelated state types, so the registry files them under different identities.
struct Counter {
  int value = 0;
};
struct Names {
  std::vector<std::string> list;
};

TEST(ServiceRegistryStates, AServiceIsMadeOnceAndTornDownNewestFirst) {
  ServiceRegistry registry;
  std::vector<std::string> order;
  auto counter = registry.service_of<Counter>([&](const std::shared_ptr<void>&) { order.push_back("counter"); });
  counter->value = 5;
  // The hook reads the list when teardown runs, not when it is registered, so it sees the entry
  // pushed below and writes "names:1".
  auto names = registry.service_of<Names>([&](const std::shared_ptr<void>& state) {
    order.push_back("names:" + std::to_string(static_cast<Names*>(state.get())->list.size()));
  });
  names->list.push_back("x");
  EXPECT_EQ(registry.service_of<Counter>()->value, 5) << "the first state is found again";
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.find_service<Names>(), names);
  registry.run_teardown();
  // The first run took each hook out of its entry, so this one adds nothing to the order.
  registry.run_teardown();
  EXPECT_EQ(order, (std::vector<std::string>{"names:1", "counter"}));
}

TEST(ServiceRegistryStatesDeathTest, AStateFiledUnderAnotherTypeStopsTheThread) {
  ServiceRegistry registry;
  // Files a value under Counter but records Names as its stored type. The lookup for Counter
  // matches the first identity, fails on the second and stops before any cast is made.
  registry.append(std::make_shared<Counter>(), qel_util::type_id_of<Counter>(), qel_util::type_id_of<Names>(), {});
  EXPECT_DEATH(registry.service_of<Counter>(), "the type it is filed under");
}

}  // namespace
}  // namespace qel_core::system
