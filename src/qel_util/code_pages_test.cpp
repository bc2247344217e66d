#include "qel_util/code_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::code_pages {
namespace {

constexpr size_t kPage = 4096;

TEST(CodePages, WholePagesLieInsideTheirSegments) {
  struct Case {
    const char* what;
    std::vector<Range> segments;
    std::vector<Range> pages;
  };
  const Case cases[] = {
      {"a segment on page edges", {{0x1000, 0x5000}}, {{0x1000, 0x5000}}},
      {"a segment's partial first and last pages are left", {{0x1010, 0x5800}}, {{0x2000, 0x5000}}},
      {"a segment within one page", {{0x1010, 0x1ff0}}, {}},
      {"two segments", {{0x0, 0x3000}, {0x6000, 0x9800}}, {{0x0, 0x3000}, {0x6000, 0x9000}}},
      {"no segment", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_pages(c.segments, kPage), c.pages) << c.what;
}

TEST(CodePages, TheTracerIsReadFromItsOwnLineOfTheStatus) {
  struct Case {
    const char* status;
    long tracer;
  };
  const Case cases[] = {
      {"Name:\tqel-runner\nState:\tR (running)\nTracerPid:\t0\nUid:\t0\n", 0},
      {"Name:\tqel-runner\nTracerPid:\t4711\nUid:\t0\n", 4711},
      {"Name:\tqel-runner\nTracerPid:\t93", 93},
      {"TracerPid: 12\n", 12},
      {"Name:\tTracerPid:\t5\nTracerPid:\t0\n", 0},
      {"Name:\tqel-runner\nUid:\t0\n", 0},
      {"TracerPid:\t\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tracer_of(c.status), c.tracer) << c.status;
}

// How many of the pages are in this process's resident set.
size_t resident_pages(const std::vector<Range>& ranges) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY);
  size_t count = 0;
  for (const Range& r : ranges) {
    std::vector<uint64_t> entries((r.end - r.begin) / kPage);
    const ssize_t bytes = static_cast<ssize_t>(entries.size() * sizeof(uint64_t));
    if (::pread(fd, entries.data(), entries.size() * sizeof(uint64_t),
                static_cast<off_t>(r.begin / kPage * sizeof(uint64_t))) != bytes) {
      continue;
    }
    for (const uint64_t entry : entries) count += (entry >> 63) & 1;
  }
  ::close(fd);
  return count;
}

[[gnu::noinline]] int code_that_runs_after(int n) {
  int sum = 0;
  for (int i = 1; i <= n; ++i) sum += i * i;
  return sum;
}

// The test program's own code leaves the resident set, reads the same, and
// still runs; a second release does nothing.
TEST(CodePages, TheProgramsCodeLeavesTheResidentSetOnceAndStillRuns) {
  std::ifstream file("/proc/self/status");
  if (tracer_of(std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}) != 0) {
    GTEST_SKIP() << "a debugger traces this process";
  }
  const std::vector<Range> pages = whole_pages(loader_tables::own_read_only_segments(), kPage);
  ASSERT_FALSE(pages.empty());
  std::vector<std::string> before;
  for (const Range& r : pages) before.emplace_back(reinterpret_cast<const char*>(r.begin), r.end - r.begin);
  const int expected = code_that_runs_after(100);
  const size_t resident_before = resident_pages(pages);

  EXPECT_GT(release_start_code(), 0u);
  const size_t resident_after = resident_pages(pages);
  // What runs between the release and the count (this test's own code, with
  // the pages the kernel maps around it) comes back; the rest stays out.
  EXPECT_LT(resident_after * 2, resident_before) << resident_after << " of " << resident_before;

  EXPECT_EQ(code_that_runs_after(100), expected);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(std::memcmp(before[i].data(), reinterpret_cast<const char*>(pages[i].begin), before[i].size()), 0)
        << i;
  }
  EXPECT_EQ(release_start_code(), 0u);
}

}  // namespace
}  // namespace qel_util::code_pages
