#include "qel_util/page_warmer.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::page_warmer {
namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A fresh private mapping of `pages` pages, none of them resident.
char* fresh_pages(size_t pages) {
  void* p = mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

// How many of the `pages` pages from `data` are resident; -1 when the
// system cannot tell.
long resident_pages(const char* data, size_t pages) {
  std::vector<unsigned char> marks(pages);
  if (mincore(const_cast<char*>(data), pages * kPage, marks.data()) != 0) return -1;
  long resident = 0;
  for (unsigned char m : marks) resident += m & 1;
  return resident;
}

// Whether this kernel populates on request at all: without it the warmer
// has nothing to show.
bool kernel_populates() {
  char* p = fresh_pages(1);
  const bool ok = p != nullptr && madvise(p, kPage, MADV_POPULATE_WRITE) == 0;
  if (p != nullptr) munmap(p, kPage);
  return ok;
}

TEST(PageWarmer, AThreadIsWorthItUnlessTheProcessHasOneCpu) {
  struct Case {
    size_t cpus;
    bool worth;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{15, true}}) {
    EXPECT_EQ(worth_a_thread(c.cpus), c.worth) << c.cpus << " CPUs";
  }
}

// Pinned to one CPU before its first use, a process starts no warmer and
// queues nothing; let run on two again, it still has none (the first use
// decided).
TEST(PageWarmer, AProcessPinnedToOneCpuStartsNoWarmer) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof(one), &one) != 0) std::_Exit(20);
        if (usable_cpus() != 1) std::_Exit(21);
        if (available()) std::_Exit(1);
        char* pages = fresh_pages(4);
        if (pages == nullptr) std::_Exit(22);
        if (submit(pages, 4 * kPage)) std::_Exit(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PageWarmer, ASubmittedRangeIsResidentOnceTheWarmerIsIdle) {
  if (!kernel_populates()) GTEST_SKIP() << "no populate request on this kernel";
  if (!worth_a_thread(usable_cpus())) GTEST_SKIP() << "no warmer on a single CPU";
  ASSERT_TRUE(available());
  struct Case {
    const char* name;
    size_t offset;  // where the range starts in the mapping
    size_t bytes;
    long resident;  // of the mapping's 32 pages
  };
  const Case cases[] = {
      {"whole pages", 0, 32 * kPage, 32},
      {"partial pages at both ends", kPage + 100, 4 * kPage, 5},
      {"one byte", 3 * kPage + 7, 1, 1},
  };
  for (const Case& c : cases) {
    char* pages = fresh_pages(32);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(resident_pages(pages, 32), 0) << c.name;
    ASSERT_TRUE(submit(pages + c.offset, c.bytes)) << c.name;
    wait_until_idle();
    EXPECT_EQ(resident_pages(pages, 32), c.resident) << c.name;
    munmap(pages, 32 * kPage);
  }
}

// Whether all `pages` pages from `data` are resident once the warmer has
// done what was queued. The warmer's thread runs only on CPU time that no
// other thread wants, so on a loaded machine it may wait seconds for its
// turn: the wait is for the queue to empty, not for a time. A warmer that
// missed its wake-up never empties it, and the test program then ends at
// its time-out.
bool resident_once_idle(const char* data, size_t pages) {
  wait_until_idle();
  return resident_pages(data, pages) == static_cast<long>(pages);
}

// After its queue empties the thread looks at it a while before it
// sleeps: a range submitted while it looks and one submitted once it
// sleeps (and must be woken) are both populated.
TEST(PageWarmer, RangesSubmittedWhileTheThreadLooksAndAfterItSleepsArePopulated) {
  if (!kernel_populates()) GTEST_SKIP() << "no populate request on this kernel";
  if (!worth_a_thread(usable_cpus())) GTEST_SKIP() << "no warmer on a single CPU";
  for (const auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(20'000)}) {
    char* first = fresh_pages(8);
    char* second = fresh_pages(8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(submit(first, 8 * kPage));
    EXPECT_TRUE(resident_once_idle(first, 8));
    std::this_thread::sleep_for(pause);
    ASSERT_TRUE(submit(second, 8 * kPage));
    EXPECT_TRUE(resident_once_idle(second, 8)) << "after a pause of " << pause.count() << " µs";
    munmap(first, 8 * kPage);
    munmap(second, 8 * kPage);
  }
}

// The warmer's thread runs only on CPU time that no other thread wants: at
// the usual priority it took turns from the threads it works for.
TEST(PageWarmer, TheThreadRunsAtIdlePriority) {
  if (!available()) GTEST_SKIP() << "no warmer in this process";
  std::vector<pid_t> warmers;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "qel-pages") warmers.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
  }
  ASSERT_EQ(warmers.size(), 1u);
  EXPECT_EQ(sched_getscheduler(warmers.front()), SCHED_IDLE);
}

// A range unmapped before the warmer reaches it is skipped; the ones after
// it are still populated.
TEST(PageWarmer, ARangeUnmappedBeforeItIsReachedIsHarmless) {
  if (!worth_a_thread(usable_cpus())) GTEST_SKIP() << "no warmer on a single CPU";
  if (!kernel_populates()) GTEST_SKIP() << "no populate request on this kernel";
  char* gone = fresh_pages(64);
  ASSERT_NE(gone, nullptr);
  munmap(gone, 64 * kPage);
  char* kept = fresh_pages(16);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(submit(gone, 64 * kPage));
  ASSERT_TRUE(submit(kept, 16 * kPage));
  wait_until_idle();
  EXPECT_EQ(resident_pages(kept, 16), 16);
  munmap(kept, 16 * kPage);
}

// Two threads submitting many ranges at once: every range queued is
// populated; a refused one (the queue full) is submitted again after the
// queue drains.
TEST(PageWarmer, ManySubmissionsFromTwoThreadsAreAllPopulated) {
  if (!worth_a_thread(usable_cpus())) GTEST_SKIP() << "no warmer on a single CPU";
  if (!kernel_populates()) GTEST_SKIP() << "no populate request on this kernel";
  constexpr size_t kRanges = 200;
  constexpr size_t kRangePages = 2;
  char* pages = fresh_pages(2 * kRanges * kRangePages);
  ASSERT_NE(pages, nullptr);
  auto submitter = [&](size_t first) {
    for (size_t i = first; i < first + kRanges; ++i) {
      while (!submit(pages + i * kRangePages * kPage, kRangePages * kPage)) wait_until_idle();
    }
  };
  std::thread a(submitter, 0);
  std::thread b(submitter, kRanges);
  a.join();
  b.join();
  wait_until_idle();
  EXPECT_EQ(resident_pages(pages, 2 * kRanges * kRangePages), static_cast<long>(2 * kRanges * kRangePages));
  munmap(pages, 2 * kRanges * kRangePages * kPage);
}

// The warmer's thread does not hold up the process's exit, even with work
// queued: the static destructors run and the process ends.
// (The child runs this test alone in a fresh process: a forked one would
// not have the warmer's thread.)
TEST(PageWarmer, TheProcessExitsWithWorkQueued) {
  if (!worth_a_thread(usable_cpus())) GTEST_SKIP() << "no warmer on a single CPU";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        char* pages = fresh_pages(16384);
        if (pages == nullptr) std::_Exit(10);
        if (!available()) std::_Exit(11);
        for (int i = 0; i < 8; ++i) (void)submit(pages + i * 2048 * kPage, 2048 * kPage);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without its thread the warmer takes nothing: the caller is told, and
// waiting returns at once.
TEST(PageWarmer, WithoutItsThreadNothingIsQueued) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        refuse_start_for_tests();
        char* pages = fresh_pages(4);
        if (pages == nullptr) std::_Exit(10);
        if (available()) std::_Exit(1);
        if (submit(pages, 4 * kPage)) std::_Exit(2);
        wait_until_idle();
        if (resident_pages(pages, 4) != 0) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel_util::page_warmer
