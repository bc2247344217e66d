/*
 * Checks the byte accounting behind the script heap: what a HeapAccount counts, when it refuses a
 * request and when it raises its out-of-memory flag. The tests call the js_ allocation functions
 * directly on an account, and the last one puts a whole JSRuntime on top. Each balanced run of
 * allocations and frees must bring in_use back to zero.
 */
#include "qel_js/context/heap.h"

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace qel_js::inline context::heap {
namespace {

// Every test starts with a lowered flag, nothing in use and a limit of 0, which means no limit.
struct HeapAccountTest : ::testing::Test {
  HeapAccount account{std::make_shared<std::atomic<bool>>(false), 0, 0};
  bool oom() const { return account.oom->load(); }
};

TEST_F(HeapAccountTest, WithoutLimitNothingIsRefused) {
  void* a = js_malloc(&account, 1 << 20);
  void* b = js_calloc(&account, 1024, 1024);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(oom());
  // The account counts the usable size of a block, which may be larger than the size asked for.
  EXPECT_EQ(account.in_use, malloc_usable_size(a) + malloc_usable_size(b));
  js_free(&account, a);
  js_free(&account, b);
  EXPECT_EQ(account.in_use, 0u);
}

TEST_F(HeapAccountTest, LimitIsInclusiveAndOneByteMoreIsRefused) {
  void* first = js_malloc(&account, 100);
  ASSERT_NE(first, nullptr);
  // Leaves room for 64 bytes. The exact block is freed before the next request, so 64 and 65 are
  // measured against the same in_use.
  account.limit = account.in_use + 64;
  void* exact = js_malloc(&account, 64);
  ASSERT_NE(exact, nullptr);
  EXPECT_FALSE(oom());
  js_free(&account, exact);
  EXPECT_EQ(js_malloc(&account, 65), nullptr);
  EXPECT_TRUE(oom());
  // The flag stays set; the heap was not touched.
  js_free(&account, first);
  EXPECT_EQ(account.in_use, 0u);
  EXPECT_TRUE(oom());
}

TEST_F(HeapAccountTest, CallocOverflowReturnsNullWithoutTheFlag) {
  // The product does not fit size_t, so this fails as bad arithmetic and not for lack of memory.
  // Below, 10 * 101 = 1010 is a valid size but exceeds 1000, which raises the flag.
  EXPECT_EQ(js_calloc(&account, SIZE_MAX / 2, 3), nullptr);
  EXPECT_FALSE(oom());
  account.limit = 1000;
  EXPECT_EQ(js_calloc(&account, 10, 101), nullptr);
  EXPECT_TRUE(oom());
}

TEST_F(HeapAccountTest, CallocZeroes) {
  auto* block = static_cast<unsigned char*>(js_calloc(&account, 64, 4));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0);
  js_free(&account, block);
}

TEST_F(HeapAccountTest, ShrinkingReallocIsNeverRefused) {
  void* block = js_malloc(&account, 4096);
  ASSERT_NE(block, nullptr);
  account.limit = 1;  // far below what is in use
  void* smaller = js_realloc(&account, block, 16);
  ASSERT_NE(smaller, nullptr);
  EXPECT_FALSE(oom());
  EXPECT_EQ(account.in_use, malloc_usable_size(smaller));
  // Growing past the limit is refused and leaves the block alone.
  EXPECT_EQ(js_realloc(&account, smaller, 8192), nullptr);
  EXPECT_TRUE(oom());
  EXPECT_EQ(account.in_use, malloc_usable_size(smaller));
  js_free(&account, smaller);
  EXPECT_EQ(account.in_use, 0u);
}

TEST_F(HeapAccountTest, CountReturnsToZeroAfterMixedSequence) {
  std::vector<void*> blocks;
  for (size_t i = 1; i < 200; ++i) blocks.push_back(js_malloc(&account, i * 7));
  for (size_t i = 0; i < blocks.size(); i += 2) blocks[i] = js_realloc(&account, blocks[i], 3000 + i);
  // Indexes such as 4 and 10 were grown by the loop before, so some blocks both grow and shrink.
  for (size_t i = 1; i < blocks.size(); i += 3) blocks[i] = js_realloc(&account, blocks[i], 2);
  for (void* b : blocks) js_free(&account, b);
  js_free(&account, nullptr);
  EXPECT_EQ(account.in_use, 0u);
  EXPECT_EQ(js_usable_size(nullptr), 0u);
}

TEST_F(HeapAccountTest, RuntimeAllocatesThroughTheAccount) {
  JSRuntime* rt = new_accounted_runtime(account);
  ASSERT_NE(rt, nullptr);
  EXPECT_GT(account.in_use, 0u);
  // The headroom is what a request may take without being refused.
  EXPECT_EQ(headroom(rt), std::numeric_limits<uint64_t>::max());
  account.limit = account.in_use + 100000;
  EXPECT_EQ(headroom(rt), 100000u);
  void* block = js_malloc_rt(rt, 200000);
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(oom());
  account.limit = account.in_use;
  EXPECT_EQ(headroom(rt), 0u);
  // Lifts the limit again before the runtime is torn down.
  account.limit = 0;
  JS_FreeRuntime(rt);
  EXPECT_EQ(account.in_use, 0u);
}

}  // namespace
}  // namespace qel_js::context::heap
