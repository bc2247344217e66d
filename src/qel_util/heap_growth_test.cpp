#include "qel_util/heap_growth.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

}  // namespace
}  // namespace qel_util::heap_growth
