#include "qel_util/loader_tables.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_util/released_pages_testing.h"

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

// The tables of this test program and its libraries leave the resident set
// and read as before; a library opened afterwards still binds its symbols
// against them.
TEST(LoaderTables, ReleasedTablesLeaveTheResidentSetAndReadTheSame) {
  const std::vector<Range> pages = loaded_releasable_pages();
  ASSERT_FALSE(pages.empty());
  const std::vector<std::string> before = released_pages_testing::copy_of(pages);
  ASSERT_EQ(released_pages_testing::residency({{pages.front().begin, pages.front().begin + kPage}}).resident, 1u);

  EXPECT_GT(release_loader_tables(), 0u);
  // A call bound lazily meanwhile reads some symbols again (and the kernel
  // maps the pages around them), but not most of them.
  size_t total = 0;
  for (const Range& r : pages) total += (r.end - r.begin) / kPage;
  const size_t still_resident = released_pages_testing::residency(pages).resident;
  EXPECT_LT(still_resident * 4, total) << still_resident << " of " << total;
  released_pages_testing::expect_same_bytes(before, pages);
  released_pages_testing::expect_a_library_opened_later_binds();
}

}  // namespace
}  // namespace qel_util::loader_tables
