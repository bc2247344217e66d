#include "qel_util/large_pages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qel_util/heap_growth.h"

namespace qel_util::large_pages {
namespace {

// The address sanitizer brings its own allocator, which makes no thread
// heaps of the C library's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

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

TEST(LargePages, OnlyAPrivateWritableMappingOfNoFileIsAHeapsRange) {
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
TEST(LargePages, AThreadsHeapPastItsFirstRangeAsksForLargePagesUntilStartUpEnds) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator has no thread heaps";
  if (!large_pages_on_request_here()) GTEST_SKIP() << "the system gives large pages without asking, or never";
  EXPECT_EXIT(
      {
        if (use_for_this_threads_heap()) std::_Exit(1);  // no step in force
        heap_growth::begin_start_up_growth();
        if (use_for_this_threads_heap()) std::_Exit(2);  // the main heap
        int code = 0;
        std::thread([&code] {
          void* block = std::malloc(64);
          const uintptr_t at = reinterpret_cast<uintptr_t>(block);
          std::free(block);
          const uintptr_t first = at & ~((uintptr_t{2} << 20) - 1);
          const uintptr_t past = first + (uintptr_t{4} << 20);
          if (has_flag(mapping_flags(past), "hg")) code = 3;
          if (code == 0 && !use_for_this_threads_heap()) code = 4;
          if (code == 0 && use_for_this_threads_heap()) code = 5;  // asked once
          if (code == 0 && !has_flag(mapping_flags(past), "hg")) code = 6;
          if (code == 0 && has_flag(mapping_flags(at), "hg")) code = 7;  // the first range keeps small pages
          heap_growth::end_start_up_growth();
          if (code == 0 && (has_flag(mapping_flags(past), "hg") || !has_flag(mapping_flags(past), "nh"))) code = 8;
        }).join();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel_util::large_pages
