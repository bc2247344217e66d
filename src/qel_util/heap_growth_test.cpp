#include "qel_util/heap_growth.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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

// The map list's lines as the system writes them, one of each kind.
constexpr std::string_view kMaps =
    "55d273c1f000-55d273c35000 r-xp 00001000 fe:01 1234567                    /usr/bin/qel-runner\n"
    "55d283f43000-55d285f5f000 rw-p 00000000 00:00 0                          [heap]\n"
    "7fcf40000000-7fcf42001000 rw-p 00000000 00:00 0 \n"
    "7fcf42001000-7fcf44000000 ---p 00000000 00:00 0 \n"
    "7fcf44000000-7fcf46001000 rw-p 00000000 00:00 0                          [anon:glibc: malloc arena]\n"
    "7fcf4c925000-7fcf4d125000 rw-s 00000000 00:01 4242                       /memfd:frame (deleted)\n"
    "7fcf4d950000-7fcf4e150000 r--p 00000000 00:00 0 \n"
    "7fcf4e407000-7fcf4e40e000 rw-p 0002d000 fe:01 7654321                    /usr/lib/libc.so.6\n"
    "not a mapping line\n"
    "7fff73078000-7fff73099000 rw-p 00000000 00:00 0                          [stack]";

TEST(HeapGrowth, OnlyAPrivateWritableMappingOfNoFileIsAHeapsRange) {
  struct Case {
    uintptr_t address;
    MappedRange expected;
  };
  const Case cases[] = {
      {0x7fcf40000000, {0x7fcf40000000, 0x7fcf42001000}},  // its first byte
      {0x7fcf42000fff, {0x7fcf40000000, 0x7fcf42001000}},  // its last byte
      {0x7fcf44123456, {0x7fcf44000000, 0x7fcf46001000}},  // named as anonymous memory
      {0x7fcf42001000, {}},                                // the end is outside: the reserve after it
      {0x55d284000000, {}},                                // the main heap
      {0x55d273c20000, {}},                                // the program's code
      {0x7fcf4c930000, {}},                                // shared
      {0x7fcf4d960000, {}},                                // read-only
      {0x7fcf4e408000, {}},                                // a library's data
      {0x7fff73080000, {}},                                // a stack
      {0x7fcf48000000, {}},                                // no mapping
      {0x10, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anonymous_mapping_at(kMaps, c.address), c.expected) << std::hex << c.address;
  }
  EXPECT_EQ(anonymous_mapping_at("", 0x7fcf40000000), MappedRange{});
  EXPECT_EQ(anonymous_mapping_at("7fcf40000000-7fcf42001000 rw-p", 0x7fcf40000000), MappedRange{})
      << "a cut line names no kind";
}

// The kernel's flags for the mapping that holds `address` ("hg": large
// pages asked for, "nh": refused), from /proc/self/smaps.
std::string mapping_flags(uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
      inside = address >= begin && address < end;
      continue;
    }
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return {};
}

bool has_flag(const std::string& flags, std::string_view flag) {
  std::istringstream words(flags);
  std::string word;
  while (words >> word) {
    if (word == flag) return true;
  }
  return false;
}

bool large_pages_on_request_here() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(enabled, mode);
  return mode.find("[madvise]") != std::string::npos;
}

// A thread's heap past its first 2 MiB asks for large pages while
// start-up's step is in force, once per thread; the end of start-up
// refuses them there again. Without the step, and for the main thread's
// heap, nothing is asked.
TEST(HeapGrowth, AThreadsHeapPastItsFirstRangeAsksForLargePagesUntilStartUpEnds) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator has no thread heaps";
  if (!large_pages_on_request_here()) GTEST_SKIP() << "the system gives large pages without asking, or never";
  EXPECT_EXIT(
      {
        if (use_large_pages_for_this_threads_heap()) std::_Exit(1);  // no step in force
        begin_start_up_growth();
        if (use_large_pages_for_this_threads_heap()) std::_Exit(2);  // the main heap
        int code = 0;
        std::thread([&code] {
          void* block = std::malloc(64);
          const uintptr_t at = reinterpret_cast<uintptr_t>(block);
          std::free(block);
          const uintptr_t first = at & ~((uintptr_t{2} << 20) - 1);
          const uintptr_t past = first + (uintptr_t{4} << 20);
          if (has_flag(mapping_flags(past), "hg")) code = 3;
          if (code == 0 && !use_large_pages_for_this_threads_heap()) code = 4;
          if (code == 0 && use_large_pages_for_this_threads_heap()) code = 5;  // asked once
          if (code == 0 && !has_flag(mapping_flags(past), "hg")) code = 6;
          if (code == 0 && has_flag(mapping_flags(at), "hg")) code = 7;  // the first range keeps small pages
          end_start_up_growth();
          if (code == 0 && (has_flag(mapping_flags(past), "hg") || !has_flag(mapping_flags(past), "nh"))) code = 8;
        }).join();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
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

}  // namespace
}  // namespace qel_util::heap_growth
