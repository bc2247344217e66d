/*
 * Exercises the shared key-value store against a recording fake backend, an in-memory backend and
 * no backend at all. The fake keeps each change handed to it and can be told to refuse writes or
 * fail to load, so a test can compare what the store shows with what the backend was asked to
 * keep. Change subscribers stand for other runtimes: a write carries the id of its runtime, and
 * `drain` collects what reached a subscriber. The last tests cover the registry that ties a
 * runtime to the store of its backend and gives it an id.
 */
#include "qel_core/storage/shared_storage.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive.h"
#include "testing/capturing_logger.h"

namespace qel_core::storage {
namespace {

// A backend that records what it was given, loads a set map (or fails to),
// and refuses writes while `refusal` holds a text.
class FakeBackend final : public StorageBackend {
 public:
  std::expected<std::optional<StorageMap>, std::string> load() override {
    ++loads;
    if (load_failure) return std::unexpected(*load_failure);
    return stored;
  }
  std::optional<std::string> write(const StorageChange& change) override {
    // The change is recorded before the refusal is answered, so `written` lists attempts, not only
    // the writes that were accepted.
    written.push_back(change);
    return refusal;
  }
  std::optional<StorageMap> stored;
  std::optional<std::string> load_failure;
  std::optional<std::string> refusal;
  std::vector<StorageChange> written;
  int loads = 0;
};

// Takes until the subscriber has nothing left, so a second call returns only what was pushed
// since. The empty waker serves because no test waits on the final, empty take.
std::vector<StorageChange> drain(ChangeSubscriber& subscriber) {
  std::vector<StorageChange> out;
  while (std::optional<StorageChange> next = subscriber.take(executor::Waker{})) out.push_back(std::move(*next));
  return out;
}

StorageChange set_change(std::string key, std::string value) {
  return {StorageChange::Kind::Set, std::move(key), std::move(value)};
}

TEST(SharedStorage, KeysComeInByteOrderAndReadsAreCopies) {
  SharedStorage storage;
  // In bytes 'B' (0x42) comes before 'a' (0x61), and "a" before the longer "aa", so the order
  // expected below differs from a case-insensitive one.
  for (const char* key : {"b", "B", "a", "aa"}) ASSERT_TRUE(storage.set(1, key, "v"));
  EXPECT_EQ(storage.keys(), (std::vector<std::string>{"B", "a", "aa", "b"}));
  EXPECT_EQ(storage.get("a"), "v");
  EXPECT_EQ(storage.get("never"), std::nullopt);
  EXPECT_EQ(storage.get("a\xC3\xA9"), std::nullopt);
  ASSERT_TRUE(storage.set(1, "\xC3\xA9", "v"));
  EXPECT_EQ(storage.keys().back(), "\xC3\xA9") << "bytes above 0x7F order after ASCII";
}

TEST(SharedStorage, TheQuotaCountsKeyAndValueBytesAndAReplacedValueGivesBackItsBytes) {
  SharedStorage storage;
  // One byte of key and quota - 1 bytes of value add up to exactly the quota.
  const std::string big(kStorageQuota - 1, 'x');
  ASSERT_TRUE(storage.set(1, "k", big)) << "exactly the quota is kept";
  EXPECT_EQ(storage.total(), kStorageQuota);

  // An empty value still costs its key: "k2" adds 2 bytes to a full store, so the refusal names
  // quota + 2.
  const auto over = storage.set(1, "k2", "");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), (StorageRefusal{kStorageQuota + 2, true}));
  // The old value's bytes are given back before the check: 1 byte of key and 5242880 of value make
  // 5242881, not the sum of both values.
  const auto one_more = storage.set(1, "k", big + "y");
  ASSERT_FALSE(one_more);
  const executor::ServiceError error = storage_full_error(one_more.error());
  EXPECT_EQ(error.message, "storage is full: 5242881 bytes would exceed the quota of 5242880");
  EXPECT_EQ(error.code(), "ERR_QEL_QUOTA_EXCEEDED");
  EXPECT_EQ(storage.get("k")->size(), big.size()) << "a refused write changes nothing";
  EXPECT_EQ(storage.total(), kStorageQuota);

  ASSERT_TRUE(storage.set(1, "k", "small"));
  // One byte for "k" and five for "small".
  EXPECT_EQ(storage.total(), 6u);
  storage.remove(1, "k");
  EXPECT_EQ(storage.total(), 0u);
}

TEST(SharedStorage, ABackendThatRefusesASetKeepsTheStoreAndLogsTheKey) {
  qel_testing::CapturingLogger logs;
  auto backend = std::make_shared<FakeBackend>();
  backend->refusal = "disk full";
  SharedStorage storage(backend);
  auto subscriber = std::make_shared<ChangeSubscriber>();
  // Subscribed under id 2 while the write comes from id 1, so an accepted change would have
  // reached it; an empty drain therefore proves the refusal.
  storage.subscribe(subscriber, 2);

  const auto refused = storage.set(1, "key", "value");
  ASSERT_FALSE(refused);
  // The size named is that of the refused entry: 3 bytes of "key" and 5 of "value".
  EXPECT_EQ(storage_full_error(refused.error()).message, "storage is full: the device refused to keep 8 bytes");
  EXPECT_EQ(storage.get("key"), std::nullopt);
  EXPECT_EQ(storage.total(), 0u);
  EXPECT_TRUE(drain(*subscriber).empty()) << "a refused change reaches nobody";
  EXPECT_EQ(logs.lines,
            (std::vector<std::string>{"WARN qel_core::storage: the app's storage refused \"key\": disk full"}));
}

// A remove or clear that the backend refuses answers the refusal and is not
// made, as a refused set is not: what the store shows is what it kept.
TEST(SharedStorage, RemoveAndClearWriteThroughAndARefusedOneIsNotMade) {
  qel_testing::CapturingLogger logs;
  auto backend = std::make_shared<FakeBackend>();
  SharedStorage storage(backend);
  // For `remove` and `clear` an empty optional means success and a text is the refusal, the
  // reverse of `set`, whose result tests true on success.
  EXPECT_EQ(storage.remove(1, "missing"), std::nullopt);
  EXPECT_EQ(storage.clear(1), std::nullopt);
  EXPECT_TRUE(backend->written.empty()) << "nothing to remove or clear writes nothing";

  ASSERT_TRUE(storage.set(1, "a", "1"));
  // Setting the same value again succeeds but must not reach the backend; the list of written
  // changes below holds "a" only once.
  ASSERT_TRUE(storage.set(1, "a", "1"));
  ASSERT_TRUE(storage.set(1, "b", "2"));
  backend->refusal = "read-only";
  EXPECT_EQ(storage.remove(1, "a"), std::optional<std::string>("read-only"));
  EXPECT_EQ(storage.clear(1), std::optional<std::string>("read-only"));
  EXPECT_EQ(backend->written, (std::vector<StorageChange>{set_change("a", "1"), set_change("b", "2"),
                                                          {StorageChange::Kind::Removed, "a", {}},
                                                          {StorageChange::Kind::Cleared, {}, {}}}))
      << "an unchanged value is not written again";
  EXPECT_EQ(storage.keys(), (std::vector<std::string>{"a", "b"})) << "a refused remove or clear is not made";
  // Two entries of one key byte and one value byte each.
  EXPECT_EQ(storage.total(), 4u);
  // One line each for the refused remove and the refused clear. Unlike the line for a refused set,
  // it names no key.
  EXPECT_EQ(logs.lines, (std::vector<std::string>(
                            2, "WARN qel_core::storage: the app's storage could not be written: read-only")));

  // The same remove goes through once the backend accepts writes, so an earlier refusal leaves
  // nothing behind in the store.
  backend->refusal.reset();
  EXPECT_EQ(storage.remove(1, "a"), std::nullopt);
  EXPECT_EQ(storage.keys(), std::vector<std::string>{"b"});
}

TEST(SharedStorage, LoadsOnceAndAnUnreadableStoreStartsEmpty) {
  {
    auto backend = std::make_shared<FakeBackend>();
    backend->stored = StorageMap{{"k", "vv"}};
    SharedStorage storage(backend);
    EXPECT_EQ(storage.get("k"), "vv");
    // The total counts loaded entries too: 1 byte of key and 2 of value.
    EXPECT_EQ(storage.total(), 3u);
    (void)storage.keys();
    // Three reads came before this check, and they shared one load.
    EXPECT_EQ(backend->loads, 1);
  }
  qel_testing::CapturingLogger logs;
  auto backend = std::make_shared<FakeBackend>();
  backend->load_failure = "bad json";
  SharedStorage storage(backend);
  EXPECT_TRUE(storage.keys().empty());
  EXPECT_EQ(logs.lines,
            (std::vector<std::string>{"WARN qel_core::storage: the app's storage could not be read: bad json"}));
}

TEST(SharedStorage, AStoreLoadedOverTheQuotaTakesOnlyWritesThatBringItBack) {
  auto backend = std::make_shared<FakeBackend>();
  // One byte over the quota: the value fills it alone and the key adds 1.
  backend->stored = StorageMap{{"k", std::string(kStorageQuota, 'x')}};
  SharedStorage storage(backend);
  // The quota is checked even when the value would not change, so setting the same value again
  // does not pass as it does in a store within the quota.
  EXPECT_FALSE(storage.set(1, "k", std::string(kStorageQuota, 'x'))) << "even the value it already holds";
  EXPECT_FALSE(storage.set(1, "other", ""));
  EXPECT_TRUE(storage.set(1, "k", "x"));
  EXPECT_EQ(storage.total(), 2u);
}

TEST(SharedStorage, ChangesReachEveryOtherRuntimeButNotTheOneThatMadeThem) {
  SharedStorage storage;
  auto a = std::make_shared<ChangeSubscriber>();
  auto b = std::make_shared<ChangeSubscriber>();
  storage.subscribe(a, 1);
  storage.subscribe(b, 2);
  {
    // The test's own pointer to this subscriber ends with the block, so the writes below run after
    // it has been let go.
    auto gone = std::make_shared<ChangeSubscriber>();
    storage.subscribe(gone, 3);
  }
  ASSERT_TRUE(storage.set(2, "k", "v"));
  // An unchanged value is no change for subscribers either: `a` is expected to see the set of "k"
  // once.
  ASSERT_TRUE(storage.set(2, "k", "v"));
  ASSERT_TRUE(storage.set(1, "j", "w"));
  storage.remove(1, "k");
  storage.clear(2);
  // Subscriber `a` has id 1, so it sees the set and the clear made by 2, and neither its own set
  // of "j" nor its own remove of "k".
  EXPECT_EQ(drain(*a), (std::vector<StorageChange>{set_change("k", "v"), {StorageChange::Kind::Cleared, {}, {}}}));
  EXPECT_EQ(drain(*b), (std::vector<StorageChange>{set_change("j", "w"), {StorageChange::Kind::Removed, "k", {}}}));
}

TEST(SharedStorage, APushWakesTheWaitingTaskOnce) {
  ChangeSubscriber subscriber;
  int woken = 0;
  executor::Waker waker{std::make_shared<const std::function<void()>>([&] { ++woken; })};
  // Taking from an empty subscriber answers nothing and leaves the waker behind, which the push
  // then calls.
  EXPECT_EQ(subscriber.take(waker), std::nullopt);
  subscriber.push(set_change("k", "v"));
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(subscriber.take(waker), set_change("k", "v"));
}

TEST(StorageRegistry, RuntimesOfOneBackendShareItsStoreAndEachHasItsOwnId) {
  auto backend = std::make_shared<MemoryBackend>();
  reactive::ReactiveRuntime first;
  reactive::ReactiveRuntime second;
  reactive::ReactiveRuntime other;
  attach_runtime_storage(first, backend);
  attach_runtime_storage(second, backend);
  attach_runtime_storage(other, std::make_shared<MemoryBackend>());
  const RuntimeStorage& a = runtime_storage(first);
  const RuntimeStorage& b = runtime_storage(second);
  EXPECT_EQ(a.storage, b.storage);
  // The other runtime has a backend object of its own, so it must not see the first two runtimes'
  // store.
  EXPECT_NE(a.storage, runtime_storage(other).storage);
  EXPECT_NE(a.id, b.id);
  ASSERT_TRUE(a.storage->set(a.id, "k", "v"));
  // The write went through the store to the one backend that both runtimes were attached with.
  EXPECT_EQ(backend->writes(), 1u);
  EXPECT_EQ(b.storage->get("k"), "v");

  reactive::ReactiveRuntime alone;
  const RuntimeStorage& own = runtime_storage(alone);
  // A runtime that nothing was attached to gets a store without a backend on its first request.
  EXPECT_EQ(own.storage->backend(), nullptr);
  EXPECT_EQ(&runtime_storage(alone), &own) << "the store made on first use is kept";
  // Ids grow in the order runtimes get their storage, so the latest has the highest.
  EXPECT_GT(own.id, b.id);
}

TEST(StorageRegistry, AStoreWhoseRuntimesAreGoneIsNotHandedOutAgain) {
  auto backend = std::make_shared<MemoryBackend>();
  // Only a weak pointer is kept, so the returned owner dies at the end of this statement. The
  // store must expire with it, which shows that the registry does not own stores.
  std::weak_ptr<SharedStorage> first = shared_storage_for(backend);
  EXPECT_TRUE(first.expired());
  std::shared_ptr<SharedStorage> second = shared_storage_for(backend);
  ASSERT_TRUE(second->set(1, "k", "v"));
  // While `second` is alive, the same backend must give the same store, with its entries.
  std::shared_ptr<SharedStorage> third = shared_storage_for(backend);
  EXPECT_EQ(third, second);
  EXPECT_EQ(third->get("k"), "v");
}

}  // namespace
}  // namespace qel_core::storage
