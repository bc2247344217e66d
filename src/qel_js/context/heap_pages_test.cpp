#include "qel_js/context/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "qel_js/context/heap.h"
#include "qel_util/page_warmer_cases.h"

namespace qel_js::inline context::heap_pages {
namespace {

constexpr size_t kSlotsPerSegment = kSegmentBytes / kPageBlock;

TEST(PageCacheTest, SlotsArePageAlignedDistinctAndInTheRange) {
  PageCache cache;
  std::set<uintptr_t> seen;
  for (size_t i = 0; i < kSlotsPerSegment + 1; ++i) {
    void* slot = cache.take();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % kPageBlock, 0u);
    EXPECT_TRUE(is_slot(slot));
    EXPECT_TRUE(is_slot(static_cast<char*>(slot) + kPageBlock - 1));
    // The whole slot is writable.
    std::memset(slot, 0xa5, kPageBlock);
    EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(slot)).second);
  }
  // One slot past a segment's count takes a second segment.
  EXPECT_EQ(cache.segment_count(), 2u);
}

// The range is made writable a step at a time: every slot of segments
// handed out across several steps is writable whole, and none is handed
// out twice.
TEST(PageCacheTest, SlotsAcrossTheRangesWritableStepsAreWritable) {
  PageCache cache;
  std::set<uintptr_t> seen;
  const size_t slots = 2 * kWritableStep / kPageBlock + kSlotsPerSegment + 1;
  for (size_t i = 0; i < slots; ++i) {
    void* slot = cache.take();
    ASSERT_NE(slot, nullptr);
    std::memset(slot, 0x5a, kPageBlock);
    ASSERT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(slot)).second) << i;
  }
  EXPECT_GE(cache.segment_count(), 2 * kWritableStep / kSegmentBytes + 2);
}

TEST(PageCacheTest, GlibcBlocksAreNotSlots) {
  std::vector<void*> blocks;
  for (size_t size : {size_t{16}, size_t{4096}, size_t{1} << 20}) blocks.push_back(std::malloc(size));
  for (void* block : blocks) EXPECT_FALSE(is_slot(block));
  for (void* block : blocks) std::free(block);
  int on_stack = 0;
  EXPECT_FALSE(is_slot(&on_stack));
  EXPECT_FALSE(is_slot(nullptr));
}

TEST(PageCacheTest, FreedSlotsAreTakenAgainLastFirstBeforeNewOnes) {
  PageCache cache;
  void* a = cache.take();
  void* b = cache.take();
  void* c = cache.take();
  cache.give(a);
  cache.give(c);
  EXPECT_EQ(cache.take(), c);
  EXPECT_EQ(cache.take(), a);
  void* fresh = cache.take();
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_NE(fresh, c);
  EXPECT_EQ(cache.segment_count(), 1u);
}

TEST(PageCacheTest, ACacheGoneGivesItsSegmentsToTheNextWithPagesReleased) {
  std::set<void*> first;
  {
    PageCache cache;
    for (size_t i = 0; i < 2 * kSlotsPerSegment; ++i) {
      void* slot = cache.take();
      std::memset(slot, 0xff, kPageBlock);
      first.insert(slot);
    }
  }
  PageCache next;
  size_t reused = 0;
  for (size_t i = 0; i < 2 * kSlotsPerSegment; ++i) {
    auto* slot = static_cast<unsigned char*>(next.take());
    const bool again = first.count(slot) > 0;
    reused += again ? 1 : 0;
    // The segment's pages were given back: what is read there is zero (but
    // the first word of a returned segment, which links it while it waits).
    const size_t from = again && reinterpret_cast<uintptr_t>(slot) % kSegmentBytes == 0 ? sizeof(void*) : 0;
    for (size_t byte = from; byte < kPageBlock; byte += 512) ASSERT_EQ(slot[byte], 0) << i;
  }
  EXPECT_EQ(reused, 2 * kSlotsPerSegment);
}

// The faults the calling thread has taken so far, populate requests
// included.
long thread_minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A cache past its first segment has the next one populated by the warmer:
// taking and writing its slots faults nothing in on the engine's thread. Without
// the warmer (its thread refused) that take populates the segment itself.
// Each case runs alone in a fresh process, whose range's segments are
// fresh.
TEST(PageCacheTest, SegmentsPastTheFirstArePopulatedAheadByTheWarmer) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow of the slots takes fresh pages of its own as
  // they are written, which the thread's fault count cannot tell apart.
  GTEST_SKIP() << "the sanitizer's shadow memory faults as the slots are written";
#endif
  constexpr long kSegmentPages = static_cast<long>(kSegmentBytes / 4096);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const bool warmer : qel_util::page_warmer::cases_for_tests()) {
    EXPECT_EXIT(
        {
          if (!qel_util::page_warmer::enter_case_for_tests(warmer)) std::_Exit(10);
          PageCache cache;
          for (size_t segment = 0; segment < 5; ++segment) {
            qel_util::page_warmer::wait_until_idle();
            // The segment's slots taken and written, as the engine fills them.
            const long before = thread_minor_faults();
            for (size_t i = 0; i < kSlotsPerSegment; ++i) {
              void* slot = cache.take();
              if (slot == nullptr) std::_Exit(11);
              std::memset(slot, 0x5a, kPageBlock);
            }
            const long faults = thread_minor_faults() - before;
            if (cache.segment_count() != segment + 1) std::_Exit(12);
            // The third segment on is the one taken ahead.
            if (warmer && segment >= 2 && faults > 2) std::_Exit(1);
            if (!warmer && faults < kSegmentPages) std::_Exit(2);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << (warmer ? "with the warmer" : "without it");
  }
}

// How many of the pages of [data, data + bytes) are resident.
size_t resident_pages(const void* data, size_t bytes) {
  std::vector<unsigned char> in(bytes / 4096);
  if (mincore(const_cast<void*>(data), bytes, in.data()) != 0) return 0;
  size_t n = 0;
  for (const unsigned char page : in) n += page & 1;
  return n;
}

// A cache that gives back the segment it took ahead loses its pages from
// the resident set at once; growing again, it takes the next segment (its
// slots usable and new), and one ahead of that again. In a fresh process,
// with the warmer (the only way a segment is taken ahead).
TEST(PageCacheTest, TheSegmentTakenAheadGoesBackWithItsPagesUntilTheCacheGrowsAgain) {
  if (!qel_util::page_warmer::cases_for_tests().front()) GTEST_SKIP() << "no warmer thread here";
  constexpr size_t kSegmentPages = kSegmentBytes / 4096;
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        if (!qel_util::page_warmer::enter_case_for_tests(true)) std::_Exit(10);
        PageCache cache;
        cache.release_ahead();  // none yet: nothing happens
        std::set<void*> slots;
        auto fill = [&](size_t n) {
          for (size_t i = 0; i < n; ++i) {
            void* slot = cache.take();
            if (slot == nullptr || !slots.insert(slot).second) std::_Exit(11);
            std::memset(slot, 0x5a, kPageBlock);
          }
        };
        fill(2 * kSlotsPerSegment);
        qel_util::page_warmer::wait_until_idle();
        const void* ahead = cache.ahead();
        if (ahead == nullptr || cache.segment_count() != 2) std::_Exit(12);
        if (resident_pages(ahead, kSegmentBytes) != kSegmentPages) std::_Exit(1);
        cache.release_ahead();
        if (cache.ahead() != nullptr) std::_Exit(13);
        // The range links a returned segment by its first word.
        if (resident_pages(ahead, kSegmentBytes) > 1) std::_Exit(2);
        cache.release_ahead();  // already gone
        fill(kSlotsPerSegment + 1);
        if (cache.segment_count() != 4) std::_Exit(14);
        qel_util::page_warmer::wait_until_idle();
        if (cache.ahead() == nullptr) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel_js::context::heap_pages

namespace qel_js::inline context::heap {
namespace {

using heap_pages::kPageBlock;

struct HeapPagesAccountTest : ::testing::Test {
  HeapAccount account{std::make_shared<std::atomic<bool>>(false), 0, 0};
  bool oom() const { return account.oom->load(); }
};

// Which store serves a request of each size, and the usable size counted.
TEST_F(HeapPagesAccountTest, PageSizedRequestsTakeSlotsOthersGlibc) {
  struct Case {
    size_t size;
    bool slot;
  };
  const Case cases[] = {
      {1, false},
      {kPageBlock / 2, false},
      {kPageBlock / 2 + 1, true},
      {4064, true},  // the engine's refill of one of its size classes
      {kPageBlock, true},
      {kPageBlock + 1, false},
      {size_t{1} << 20, false},
  };
  for (const Case& c : cases) {
    void* block = js_malloc(&account, c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(heap_pages::is_slot(block), c.slot) << c.size;
    const size_t usable = c.slot ? kPageBlock : malloc_usable_size(block);
    EXPECT_EQ(js_usable_size(block), usable) << c.size;
    EXPECT_EQ(account.in_use, usable) << c.size;
    std::memset(block, 1, c.size);
    js_free(&account, block);
    EXPECT_EQ(account.in_use, 0u) << c.size;
  }
}

TEST_F(HeapPagesAccountTest, CallocZeroesAReusedSlot) {
  auto* dirty = static_cast<unsigned char*>(js_malloc(&account, kPageBlock));
  ASSERT_TRUE(heap_pages::is_slot(dirty));
  std::memset(dirty, 0xcc, kPageBlock);
  js_free(&account, dirty);
  auto* zeroed = static_cast<unsigned char*>(js_calloc(&account, 1, kPageBlock));
  ASSERT_EQ(zeroed, dirty);
  for (size_t i = 0; i < kPageBlock; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  EXPECT_EQ(account.in_use, kPageBlock);
  js_free(&account, zeroed);
}

// Reallocation from and to a slot: the contents kept up to the smaller
// size, the count following the block's store.
TEST_F(HeapPagesAccountTest, ReallocAcrossStores) {
  struct Case {
    size_t from;
    size_t to;
    bool same_block;
    bool slot_after;
  };
  const Case cases[] = {
      {kPageBlock, 3000, true, true},              // still page-sized: kept
      {3000, kPageBlock, true, true},              // grows within the slot
      {kPageBlock, 100, false, false},             // shrinks to glibc
      {kPageBlock, 3 * kPageBlock, false, false},  // grows to a large block
      {100, kPageBlock, false, false},             // a glibc block stays in glibc
      {3 * kPageBlock, kPageBlock, false, false},
  };
  for (const Case& c : cases) {
    auto* block = static_cast<unsigned char*>(js_malloc(&account, c.from));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i * 7);
    auto* moved = static_cast<unsigned char*>(js_realloc(&account, block, c.to));
    ASSERT_NE(moved, nullptr);
    if (c.same_block) EXPECT_EQ(moved, block) << c.from << " -> " << c.to;
    EXPECT_EQ(heap_pages::is_slot(moved), c.slot_after) << c.from << " -> " << c.to;
    const size_t kept = c.from < c.to ? c.from : c.to;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7)) << i;
    EXPECT_EQ(account.in_use, js_usable_size(moved)) << c.from << " -> " << c.to;
    js_free(&account, moved);
    EXPECT_EQ(account.in_use, 0u);
  }
}

TEST_F(HeapPagesAccountTest, ASlotLeftByAReallocIsTakenAgain) {
  void* slot = js_malloc(&account, kPageBlock);
  void* large = js_realloc(&account, slot, 2 * kPageBlock);
  ASSERT_NE(large, slot);
  EXPECT_EQ(js_malloc(&account, kPageBlock), slot);
  js_free(&account, slot);
  js_free(&account, large);
  EXPECT_EQ(account.in_use, 0u);
}

TEST_F(HeapPagesAccountTest, LimitCountsWholePages) {
  void* first = js_malloc(&account, kPageBlock);
  ASSERT_EQ(account.in_use, kPageBlock);
  account.limit = kPageBlock + 3000;
  // The request is what the limit is checked against, the page what counts.
  void* second = js_malloc(&account, 3000);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(oom());
  EXPECT_EQ(account.in_use, 2 * kPageBlock);
  EXPECT_EQ(js_malloc(&account, 3000), nullptr);
  EXPECT_TRUE(oom());
  js_free(&account, first);
  js_free(&account, second);
  EXPECT_EQ(account.in_use, 0u);
}

// The runtime's blocks: every one given back when it is freed, the account's
// segments when the account goes. Run under valgrind's memcheck by hand:
// no leak, no invalid access.
TEST_F(HeapPagesAccountTest, RuntimeTeardownGivesEveryBlockBack) {
  JSRuntime* rt = new_accounted_runtime(account);
  ASSERT_NE(rt, nullptr);
  JSContext* ctx = JS_NewContext(rt);
  ASSERT_NE(ctx, nullptr);
  // Small objects and strings (which the engine serves from its own blocks
  // in a normal build and one by one from the heap in a sanitizer build),
  // and strings of about 3 KB, each a page-sized request in both builds.
  const char kScript[] =
      "let a = []; for (let i = 0; i < 20000; ++i) a.push({i, s: 'x' + i});"
      "for (let i = 0; i < 200; ++i) a.push('y'.repeat(3000 + i % 7)); a.length";
  JSValue result = JS_Eval(ctx, kScript, sizeof kScript - 1, "<test>", JS_EVAL_TYPE_GLOBAL);
  int32_t length = 0;
  ASSERT_EQ(JS_ToInt32(ctx, &length, result), 0);
  EXPECT_EQ(length, 20200);
  JS_FreeValue(ctx, result);
  EXPECT_GT(account.pages.segment_count(), 1u);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  EXPECT_EQ(account.in_use, 0u);
  EXPECT_FALSE(oom());
}

}  // namespace
}  // namespace qel_js::context::heap
