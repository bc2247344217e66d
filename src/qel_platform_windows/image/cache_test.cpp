/*
 * Exercises the cache, the natural sizes and the decode service together. Most tests use a fixture
 * whose fake decoder reports the encoded length as the decoded size, so a test sets an entry's
 * bytes by the length it requests. Nothing decodes until the test runs the queue, which makes the
 * state between submit, decode and release observable. The last test replaces the fake with
 * `decode_image` and the process's queue, and so has to wait for other threads.
 */
#include "qel_platform_windows/image/cache.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/codec/codec.h"

namespace qel_platform_windows::image {
namespace {

// A cache, natural-size table and decode service over a queue of their own
// that the test runs by hand, with a budget of 1,000 bytes.
class ImageCacheTest : public ::testing::Test {
 protected:
  ImageCacheTest() {
    // The hook records the order of removals and keeps the natural sizes in step: each decode adds
    // one count for its source, and each removed entry takes one away.
    cache_ = DecodedImageCache::make(registry_, [this](const DecodeKey& key, const std::shared_ptr<ImageFrame>&) {
      removed_.push_back(key.source);
      sizes_->remove_entry(key.source);
    });
    service_ = DecodeService::make(
        [this](const DecodeInput& input) -> std::expected<DecodedImage, std::string> {
          // Counted before the failure check, so failed decodes count as well.
          ++decodes_;
          if (!fail_with_.empty()) return std::unexpected(fail_with_);
          auto frame = new_frame(std::vector<uint8_t>(input.bytes.size()), 1, 1);
          // The fixed 7 by 5 natural size differs from the 1 by 1 frame, so a test can tell which
          // of the two it was given.
          return DecodedImage{frame, nullptr, {NaturalSize::Kind::pixels, 7, 5}, input.bytes.size()};
        },
        cache_, sizes_, queue_);
  }

  // A request for `source` whose encoded bytes are `bytes` long.
  DecodeRequest request(const std::string& source, size_t bytes, bool transient = false) {
    auto data = std::make_shared<LoadedData>();
    // Only the length matters to the fake decoder; the zeros are never read.
    data->bytes = std::make_shared<const std::vector<uint8_t>>(bytes, 0);
    return {{source, 0, false}, service_->next_request(), 0, transient, data};
  }

  // A completion that keeps what it was given.
  ImageCompletion keep(std::vector<ImageResult>& into) {
    // The vector is held by reference and must outlive the completion. A stored hit keeps its use
    // of the entry until its lease is released or the vector is destroyed.
    return [&into](ImageResult r) { into.push_back(std::move(r)); };
  }

  // Throws when the result is a failure, which ends the test that expected a hit.
  static CacheLease& lease_of(ImageResult& r) { return std::get<CacheHit>(r).lease; }

  std::shared_ptr<BudgetRegistry> registry_ = std::make_shared<BudgetRegistry>(1000);
  std::shared_ptr<NaturalSizeTable> sizes_ = std::make_shared<NaturalSizeTable>();
  // Declared before the service, which keeps a reference to it, so the fixture lets go of the
  // service first.
  qel_core::image::DecodeQueue queue_;
  std::shared_ptr<DecodedImageCache> cache_;
  std::shared_ptr<DecodeService> service_;
  std::vector<std::string> removed_;
  std::string fail_with_;
  int decodes_ = 0;
};

TEST_F(ImageCacheTest, RequestsForOneKeyShareOneDecodeAndTheEntryEndsIdle) {
  std::vector<ImageResult> got;
  service_->submit(request("a.png", 100), keep(got));
  service_->submit(request("a.png", 100), keep(got));
  EXPECT_EQ(queue_.size_for_testing(), 1u) << "the second request joins the first's decode";
  EXPECT_EQ(queue_.run_all_for_testing(), 1u);
  EXPECT_EQ(decodes_, 1);
  ASSERT_EQ(got.size(), 2u);
  const DecodeKey key{"a.png", 0, false};
  // The insert counts one user, the two clones make three, and the job's own release leaves two.
  EXPECT_EQ(cache_->entry_for_testing(key)->users, 2u);
  EXPECT_EQ(std::get<CacheHit>(got[0]).frame, std::get<CacheHit>(got[1]).frame);
  EXPECT_EQ(sizes_->get("a.png"), (NaturalSize{NaturalSize::Kind::pixels, 7, 5}));
  lease_of(got[0]).release();
  lease_of(got[1]).release();
  EXPECT_TRUE(cache_->entry_for_testing(key)->idle);
  // Idle entries still count towards the total, since their images stay in memory.
  EXPECT_EQ(registry_->total(), 100u);

  // A later request is a hit, answered at once and with no decode.
  std::vector<ImageResult> again;
  service_->submit(request("a.png", 100), keep(again));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(decodes_, 1);
  // The hit took the entry out of the idle state, and its user is counted until `again` is
  // destroyed.
  EXPECT_EQ(cache_->entry_for_testing(key)->users, 1u);
}

TEST_F(ImageCacheTest, AWithdrawnOnlyRequestTakesItsJobOffTheQueue) {
  std::vector<ImageResult> got;
  DecodeRequest r = request("b.png", 10);
  // Copied first, because `submit` takes the request by move and `withdraw` needs both values.
  const DecodeKey key = r.key;
  const uint64_t sequence = r.sequence;
  service_->submit(std::move(r), keep(got));
  service_->withdraw(key, sequence);
  EXPECT_EQ(queue_.run_all_for_testing(), 0u);
  EXPECT_EQ(decodes_, 0);
  EXPECT_EQ(service_->in_flight_for_testing(), 0u);
  // The completion was dropped without being called, so the request got neither an image nor a
  // failure.
  EXPECT_TRUE(got.empty());
}

TEST_F(ImageCacheTest, ADecodeFailureReachesEveryWaiterAndCachesNothing) {
  fail_with_ = "PNG: truncated data";
  std::vector<ImageResult> got;
  // All three join one decode, so its single error has to be copied to each waiter.
  for (int i = 0; i < 3; ++i) service_->submit(request("c.png", 10), keep(got));
  queue_.run_all_for_testing();
  ASSERT_EQ(got.size(), 3u);
  for (const ImageResult& r : got) EXPECT_EQ(std::get<std::string>(r), "PNG: truncated data");
  EXPECT_EQ(cache_->size_for_testing(), 0u);
  // The failing path returns before `add_entry`, so no row was made for the source.
  EXPECT_FALSE(sizes_->get("c.png"));
}

TEST_F(ImageCacheTest, TransientAndOverBudgetEntriesGoWithTheirLastUser) {
  struct Case {
    const char* source;
    size_t bytes;
    // One case for each reason to remove on the last release: the first is small but transient,
    // the second has 2,000 bytes against a budget of 1,000.
    bool transient;
  } cases[] = {{"transient.png", 10, true}, {"huge.png", 2000, false}};
  for (const Case& c : cases) {
    std::vector<ImageResult> got;
    service_->submit(request(c.source, c.bytes, c.transient), keep(got));
    queue_.run_all_for_testing();
    // The huge entry is still delivered: while it has a user, being over the budget doesn't remove
    // it.
    ASSERT_EQ(got.size(), 1u) << c.source;
    lease_of(got[0]).release();
    EXPECT_FALSE(cache_->entry_for_testing({c.source, 0, false})) << c.source;
    EXPECT_EQ(removed_.back(), c.source);
    EXPECT_FALSE(sizes_->get(c.source)) << "the natural size goes with the last entry";
  }
  EXPECT_EQ(registry_->total(), 0u);
}

TEST_F(ImageCacheTest, TheBudgetEvictsTheOldestIdleEntryFirst) {
  for (const char* source : {"old.png", "mid.png", "new.png"}) {
    std::vector<ImageResult> got;
    service_->submit(request(source, 400), keep(got));
    queue_.run_all_for_testing();
    // Each entry is idle before the next is decoded, so the stamps follow the order of the loop.
    // The third insert brings the total to 1,200 while "new.png" is in use, and evicting "old.png"
    // leaves 800, which fits.
    lease_of(got[0]).release();
  }
  // 1,200 bytes over a budget of 1,000: the oldest idle entry went.
  EXPECT_EQ(removed_, std::vector<std::string>{"old.png"});
  EXPECT_EQ(registry_->total(), 800u);
}

TEST_F(ImageCacheTest, InsertingACachedKeyKeepsItsUsersAndReplacesTheImage) {
  const DecodeKey key{"d.png", 0, false};
  auto frame = new_frame({}, 1, 1);
  CacheLease first = cache_->insert(key, {frame, nullptr, {}, 10}, 10, false);
  // The key is still in use by `first`, so its user is carried over to the new entry. The total
  // goes from 10 to 30, then to 20 when the old image is removed.
  CacheLease second = cache_->insert(key, {new_frame({}, 2, 2), nullptr, {}, 20}, 20, false);
  EXPECT_EQ(cache_->entry_for_testing(key)->users, 2u);
  EXPECT_EQ(cache_->entry_for_testing(key)->bytes, 20u);
  EXPECT_EQ(removed_, std::vector<std::string>{"d.png"}) << "the old image left through the hook";
  EXPECT_EQ(registry_->total(), 20u);
  // Both leases name only the key, so the one from the first insert now releases a use of the
  // second image.
  first.release();
  second.release();
  EXPECT_TRUE(cache_->entry_for_testing(key)->idle);
  cache_->purge_idle();
  EXPECT_EQ(cache_->size_for_testing(), 0u);
  // A lease of an entry that has gone changes nothing.
  CacheLease late(cache_, key);
  // The clone isn't empty, as its cache is set, but counting and releasing it both look up the key
  // and find no entry.
  late.clone().release();
  late.release();
  EXPECT_EQ(cache_->size_for_testing(), 0u);
}

TEST(ImageServiceTest, TheRealDecoderRunsOnTheDecodeThreadsOncePerKey) {
  auto registry = std::make_shared<BudgetRegistry>(BudgetRegistry::default_budget());
  auto sizes = std::make_shared<NaturalSizeTable>();
  // The hook holds the table itself, so it stays valid for as long as the cache can call it.
  auto cache = DecodedImageCache::make(registry, [sizes](const DecodeKey& k, auto&) { sizes->remove_entry(k.source); });
  // The process's queue: its threads live as long as the process.
  qel_core::image::DecodeQueue& queue = qel_core::image::DecodeQueue::process();
  auto service = DecodeService::make(decode_image, cache, sizes, queue);
  os::codec::Frame f;
  // Three pixels of four bytes make a stride of 12, and two rows make 24 bytes.
  f.width = 3, f.height = 2, f.stride = 12, f.pixels.assign(24, 255);
  auto data = std::make_shared<LoadedData>();
  data->bytes = std::make_shared<const std::vector<uint8_t>>(*os::codec::encode_png(f));
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ImageResult> got;
  for (int i = 0; i < 2; ++i) {
    // Runs on a decode thread and uses this function's locals by reference, hence the mutex and
    // the wait for both results below.
    service->submit({{"e.png", 0, false}, service->next_request(), 1, false, data}, [&](ImageResult r) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(r));
      done.notify_all();
    });
  }
  queue.start_threads();
  std::unique_lock lock(mutex);
  // The predicate is checked before waiting, so completions that ran earlier aren't missed. The
  // time limit turns a stuck decode into a failure instead of a hang.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() == 2; }));
  for (ImageResult& r : got) {
    // The message is read only when the check fails, which is when the result holds a string.
    ASSERT_TRUE(std::holds_alternative<CacheHit>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<CacheHit>(r).frame->width, 3u);
    std::get<CacheHit>(r).lease.release();
  }
  // Holds whether the second request joined the decode or came after it as a cache hit.
  EXPECT_EQ(std::get<CacheHit>(got[0]).frame, std::get<CacheHit>(got[1]).frame) << "one decode for both";
  EXPECT_GT(BudgetRegistry::default_budget(), 0u);
  EXPECT_LE(BudgetRegistry::default_budget(), 256ull << 20);
}

}  // namespace
}  // namespace qel_platform_windows::image
