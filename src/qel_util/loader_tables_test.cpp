#include "qel_util/loader_tables.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::loader_tables {
namespace {

constexpr size_t kPage = 4096;

TEST(LoaderTables, ReleasablePagesAreWholePagesOfATableInsideAReadOnlySegment) {
  struct Case {
    const char* what;
    ObjectTables object;
    std::vector<Range> pages;
  };
  const Case cases[] = {
      {"a table's inner whole pages", {{{0x1010, 0x4ff0}}, {{0x0, 0x10000}}}, {{0x2000, 0x4000}}},
      {"a table on page edges", {{{0x1000, 0x3000}}, {{0x0, 0x10000}}}, {{0x1000, 0x3000}}},
      {"a table within one page", {{{0x1010, 0x1ff0}}, {{0x0, 0x10000}}}, {}},
      {"a table under two pages wide without a whole page", {{{0x1800, 0x2800}}, {{0x0, 0x10000}}}, {}},
      {"a table past its segment's end", {{{0x1000, 0x9000}}, {{0x0, 0x5800}}}, {{0x1000, 0x5000}}},
      {"a table outside every read-only segment", {{{0x20000, 0x30000}}, {{0x0, 0x10000}}}, {}},
      {"no read-only segment", {{{0x1000, 0x9000}}, {}}, {}},
      {"two tables that meet are one range",
       {{{0x5000, 0x8000}, {0x1000, 0x5000}}, {{0x0, 0x10000}}},
       {{0x1000, 0x8000}}},
      {"a table over two segments with a gap",
       {{{0x1000, 0x9000}}, {{0x0, 0x3000}, {0x6000, 0x10000}}},
       {{0x1000, 0x3000}, {0x6000, 0x9000}}},
  };
  for (const Case& c : cases) EXPECT_EQ(releasable_pages(c.object, kPage), c.pages) << c.what;
}

// Whether the page at `address` is in this process's resident set.
bool resident(uintptr_t address) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY);
  uint64_t entry = 0;
  const ssize_t n = ::pread(fd, &entry, sizeof entry, static_cast<off_t>(address / kPage * sizeof entry));
  ::close(fd);
  return n == sizeof entry && (entry >> 63) != 0;
}

// The tables of this test program and its libraries leave the resident set
// and read as before; a library opened afterwards still binds its symbols
// against them.
TEST(LoaderTables, ReleasedTablesLeaveTheResidentSetAndReadTheSame) {
  const std::vector<Range> pages = loaded_releasable_pages();
  ASSERT_FALSE(pages.empty());
  std::vector<std::string> before;
  for (const Range& r : pages) before.emplace_back(reinterpret_cast<const char*>(r.begin), r.end - r.begin);
  ASSERT_TRUE(resident(pages.front().begin));

  EXPECT_GT(release_loader_tables(), 0u);
  size_t total = 0, still_resident = 0;
  for (const Range& r : pages) {
    for (uintptr_t p = r.begin; p < r.end; p += kPage) {
      ++total;
      still_resident += resident(p) ? 1 : 0;
    }
  }
  // A call bound lazily meanwhile reads some symbols again (and the kernel
  // maps the pages around them), but not most of them.
  EXPECT_LT(still_resident * 4, total) << still_resident << " of " << total;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(std::memcmp(before[i].data(), reinterpret_cast<const char*>(pages[i].begin), before[i].size()), 0)
        << i;
  }

  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(dlsym(library, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  dlclose(library);
}

}  // namespace
}  // namespace qel_util::loader_tables
