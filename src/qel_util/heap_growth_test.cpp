#include "qel_util/heap_growth.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::heap_growth {
namespace {

// How far the main heap's end moves when small blocks first need more room
// than it has: 0 when no growth was seen within `limit` blocks.
intptr_t first_main_heap_growth(size_t limit) {
  std::vector<void*> blocks;
  blocks.reserve(limit);
  const char* before = static_cast<const char*>(sbrk(0));
  intptr_t grown = 0;
  for (size_t i = 0; i < limit && grown == 0; ++i) {
    blocks.push_back(std::malloc(1000));
    grown = static_cast<const char*>(sbrk(0)) - before;
  }
  for (void* b : blocks) std::free(b);
  return grown;
}

// The address sanitizer brings its own allocator, which takes no growth
// setting and grows no main heap: there is nothing to measure under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

// Each case runs in a child process of its own: the setting is the whole
// process's, and the child's main heap starts from what it inherited.
TEST(HeapGrowth, TheMainHeapGrowsByTheStartUpStepUntilStartUpEnds) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator has no growth step";
  EXPECT_EXIT(
      {
        begin_start_up_growth();
        if (!in_start_up_growth()) std::_Exit(1);
        const intptr_t during = first_main_heap_growth(1 << 20);
        end_start_up_growth();
        end_start_up_growth();  // a second end changes nothing
        if (in_start_up_growth()) std::_Exit(2);
        // Past the room the start-up step left, growth is the default's.
        (void)first_main_heap_growth(size_t{64} << 10);
        const intptr_t after = first_main_heap_growth(1 << 20);
        if (during < static_cast<intptr_t>(kStartUpStep)) std::_Exit(3);
        if (after <= 0 || after >= static_cast<intptr_t>(kStartUpStep) / 4) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HeapGrowth, EndingWithoutBeginningLeavesTheDefaultStep) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator has no growth step";
  EXPECT_EXIT(
      {
        end_start_up_growth();
        const intptr_t grown = first_main_heap_growth(1 << 20);
        std::_Exit(grown > 0 && grown < static_cast<intptr_t>(kStartUpStep) / 4 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Whether each page of [begin, begin + pages * page size) is resident.
std::vector<bool> resident(const char* begin, size_t pages) {
  std::vector<unsigned char> marks(pages);
  if (mincore(const_cast<char*>(begin), pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)), marks.data()) != 0) {
    return {};
  }
  std::vector<bool> out;
  for (unsigned char m : marks) out.push_back((m & 1) != 0);
  return out;
}

// Only the whole pages inside the range go: the bytes of the partial pages
// at either end keep their values, the released ones read as zero and are
// not resident until written again; an empty or sub-page range gives
// nothing back.
TEST(HeapGrowth, ReleasedPagesAreTheWholeOnesInsideTheRange) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 8;
  char* block = static_cast<char*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 0xAB, pages * page);
  EXPECT_EQ(release_pages(nullptr, page * 4), 0u);
  EXPECT_EQ(release_pages(block + 10, page - 20), 0u) << "no whole page inside";
  // From 10 bytes into page 1 to 10 bytes into page 6: pages 2 to 5.
  EXPECT_EQ(release_pages(block + page + 10, 5 * page), 4 * page);
  EXPECT_EQ(resident(block, pages), (std::vector<bool>{true, true, false, false, false, false, true, true}));
  for (size_t i = 0; i < pages * page; ++i) {
    const bool released = i >= 2 * page && i < 6 * page;
    ASSERT_EQ(static_cast<unsigned char>(block[i]), released ? 0u : 0xABu) << "byte " << i;
  }
  block[3 * page] = 1;  // usable again
  EXPECT_EQ(block[3 * page], 1);
  munmap(block, pages * page);
}

// Every page the range touches becomes resident, the partly covered ones
// at either end included, and no byte changes: written bytes keep their
// values and fresh pages still read as zero. Pages outside stay as they
// were; an empty range does nothing.
TEST(HeapGrowth, PrefaultedPagesAreResidentWithTheirBytesUnchanged) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 8;
  char* block = static_cast<char*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(block, MAP_FAILED);
  block[2 * page + 5] = 7;
  EXPECT_TRUE(prefault_pages(nullptr, page));
  EXPECT_TRUE(prefault_pages(block + page, 0));
  EXPECT_EQ(resident(block, pages), (std::vector<bool>{false, false, true, false, false, false, false, false}));
  // From 10 bytes into page 2 to 10 bytes into page 5: pages 2 to 5.
  if (!prefault_pages(block + 2 * page + 10, 3 * page)) {
    munmap(block, pages * page);
    GTEST_SKIP() << "the kernel cannot fault a range in ahead";
  }
  EXPECT_EQ(resident(block, pages), (std::vector<bool>{false, false, true, true, true, true, false, false}));
  for (size_t i = 0; i < pages * page; ++i) {
    ASSERT_EQ(block[i], i == 2 * page + 5 ? 7 : 0) << "byte " << i;
  }
  munmap(block, pages * page);
}

TEST(HeapGrowth, ReleasedStorageLeavesAnEmptyVector) {
  for (const size_t count : {size_t{16}, kReleasedStorage / sizeof(std::uint64_t) * 2}) {
    std::vector<std::uint64_t> list(count, 7);
    release_storage(list);
    EXPECT_TRUE(list.empty()) << count;
    EXPECT_EQ(list.capacity(), 0u) << count;
    list.push_back(3);  // and it works as any vector after
    EXPECT_EQ(list.front(), 3u);
  }
}

// Writes `bytes` of the stack below the caller's frame and returns a sum of
// them, so that the writes are kept.
[[gnu::noinline]] int go_deep(size_t bytes) {
  std::vector<char> unused;  // keeps the frame from being a leaf
  char* area = static_cast<char*>(__builtin_alloca(bytes));
  std::memset(area, 1, bytes);
  int sum = 0;
  for (size_t i = 0; i < bytes; i += 4096) sum += area[i];
  return sum + static_cast<int>(unused.size());
}

TEST(HeapGrowth, AThreadGivesBackTheStackBelowTheFramesInUse) {
  constexpr size_t kDeep = size_t{512} << 10;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t given = 0, resident_before = 0, resident_after = 0, kept_lost = 0;
  int again = 0;
  std::thread([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    void* low = nullptr;
    size_t size = 0;
    ASSERT_EQ(pthread_attr_getstack(&attr, &low, &size), 0);
    pthread_attr_destroy(&attr);
    ASSERT_GT(size, 2 * kDeep);
    // What the frames in use hold is kept.
    char kept[3000];
    std::memset(kept, 9, sizeof kept);
    (void)go_deep(kDeep);
    // The deep part: the pages from 64 KiB below this frame down to kDeep.
    char* const frame = static_cast<char*>(__builtin_frame_address(0));
    char* const deep_end = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(frame - (size_t{64} << 10)) & ~(page - 1));
    char* const deep_begin = deep_end - (kDeep - (size_t{128} << 10));
    const size_t pages = static_cast<size_t>(deep_end - deep_begin) / page;
    auto count = [&] {
      size_t n = 0;
      for (const bool in : resident(deep_begin, pages)) n += in ? 1 : 0;
      return n;
    };
    resident_before = count();
    given = release_unused_stack();
    resident_after = count();
    for (const char c : kept) kept_lost += c != 9 ? 1 : 0;
    again = go_deep(kDeep);  // fresh pages again, as deep as before
  }).join();
  EXPECT_GT(resident_before, 0u);
  EXPECT_EQ(resident_after, 0u);
  EXPECT_GE(given, kDeep - (size_t{128} << 10));
  EXPECT_EQ(kept_lost, 0u);
  EXPECT_EQ(again, static_cast<int>(kDeep / 4096));
  // The main thread's stack is not the thread library's: nothing is given.
  EXPECT_EQ(release_unused_stack(), 0u);
}

}  // namespace
}  // namespace qel_util::heap_growth
