#include "qel_util/code_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::code_pages {
namespace {



constexpr size_t kPage = 4096;

// The read-only segments hold the program's constant globals, and an
// address sanitizer's guard zones between them: the bytes are read one at a
// time, unchecked, rather than through memcpy or memcmp.
[[gnu::no_sanitize_address]] std::string bytes_of(const Range& r) {
  std::string out(r.end - r.begin, '\0');
  const auto* from = reinterpret_cast<const volatile char*>(r.begin);
  for (size_t i = 0; i < out.size(); ++i) out[i] = from[i];
  return out;
}

[[gnu::no_sanitize_address]] bool reads_as(const std::string& bytes, const Range& r) {
  const auto* at = reinterpret_cast<const volatile char*>(r.begin);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (at[i] != bytes[i]) return false;
  }
  return true;
}

// The bytes of each range (reading them makes every page resident).
std::vector<std::string> copy_of(const std::vector<Range>& ranges) {
  std::vector<std::string> out;
  for (const Range& r : ranges) out.push_back(bytes_of(r));
  return out;
}

void expect_same_bytes(const std::vector<std::string>& before, const std::vector<Range>& ranges) {
  ASSERT_EQ(before.size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) EXPECT_TRUE(reads_as(before[i], ranges[i])) << i;
}

// Of the pages of `ranges`, how many are in this process's resident set,
// and how many of those are private copies (written, not the file's).
struct Residency {
  size_t resident = 0;
  size_t copies = 0;
};
Residency residency(const std::vector<Range>& ranges) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY);
  Residency out;
  for (const Range& r : ranges) {
    std::vector<uint64_t> entries((r.end - r.begin) / kPage);
    const ssize_t bytes = static_cast<ssize_t>(entries.size() * sizeof(uint64_t));
    if (::pread(fd, entries.data(), entries.size() * sizeof(uint64_t),
                static_cast<off_t>(r.begin / kPage * sizeof(uint64_t))) != bytes) {
      continue;
    }
    for (const uint64_t entry : entries) {
      const bool present = (entry >> 63) & 1;
      out.resident += present;
      out.copies += present && !((entry >> 61) & 1);
    }
  }
  ::close(fd);
  return out;
}

// A library opened now binds its symbols against the loaded objects, whose
// symbol tables a release dropped.
void expect_a_library_opened_later_binds() {
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(dlsym(library, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  dlclose(library);
}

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

TEST(CodePages, PagesThatWereWrittenAreKept) {
  constexpr uint64_t kFile = (uint64_t{1} << 63) | (uint64_t{1} << 61);  // resident, the file's
  constexpr uint64_t kCopy = uint64_t{1} << 63;                          // resident, a private copy
  constexpr uint64_t kOut = 0;                                           // not resident
  struct Case {
    const char* what;
    std::vector<uint64_t> entries;
    std::vector<Range> kept_for_release;
  };
  const Case cases[] = {
      {"every page the file's", {kFile, kFile, kOut, kFile}, {{0x10000, 0x14000}}},
      {"a copy in the middle splits the range", {kFile, kCopy, kOut, kFile}, {{0x10000, 0x11000}, {0x12000, 0x14000}}},
      {"copies at both ends", {kCopy, kFile, kOut, kCopy}, {{0x11000, 0x13000}}},
      {"only copies", {kCopy, kCopy, kCopy, kCopy}, {}},
      {"fewer entries than pages: the rest is kept", {kFile, kFile}, {{0x10000, 0x12000}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_private_copies({0x10000, 0x14000}, c.entries, kPage), c.kept_for_release) << c.what;
  }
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

[[gnu::noinline]] int code_that_runs_after(int n) {
  int sum = 0;
  for (int i = 1; i <= n; ++i) sum += i * i;
  return sum;
}

bool traced() {
  std::ifstream file("/proc/self/status");
  return tracer_of(std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}) != 0;
}

// The code and constant data of this test program and its libraries leave
// the resident set and read as before; the code still runs, and a library
// opened afterwards still binds its symbols against the others. Each of the
// start's releases happens once.
TEST(CodePages, ReleasedCodeLeavesTheResidentSetAndStillRuns) {
  if (traced()) GTEST_SKIP() << "a debugger traces this process";
  const std::vector<Range> pages = whole_pages(loaded_read_only_segments(), kPage);
  ASSERT_FALSE(pages.empty());
  // Every page is read (and so made resident) by the copy.
  const std::vector<std::string> before = copy_of(pages);
  const int expected = code_that_runs_after(100);
  const size_t resident_before = residency(pages).resident;

  EXPECT_GT(release_start_code(), 0u);
  const size_t resident_after = residency(pages).resident;
  // What runs between the release and the count (this test's code and the
  // calls it makes, with the pages the kernel maps around them) comes back;
  // the rest stays out.
  EXPECT_LT(resident_after * 4, resident_before) << resident_after << " of " << resident_before;

  EXPECT_EQ(code_that_runs_after(100), expected);
  expect_same_bytes(before, pages);
  expect_a_library_opened_later_binds();

  EXPECT_EQ(release_start_code(), 0u);
  // The engine's set-up release is a moment of its own, once too.
  EXPECT_GT(release_set_up_code(), 0u);
  EXPECT_EQ(release_set_up_code(), 0u);
}

// Constant data of this program: in its read-only segment, as code is.
alignas(4096) const uint8_t kConstant[2 * 4096] = {1, 2, 3};

// A page of the read-only segment that was written (as a debugger writes a
// breakpoint) keeps what was written through a release.
TEST(CodePages, AWrittenPageKeepsItsBytes) {
  if (traced()) GTEST_SKIP() << "a debugger traces this process";
  const auto at = reinterpret_cast<uintptr_t>(&kConstant[4096 + 7]);
  // Written through the process's memory file, as a debugger writes: the
  // page becomes a private copy while the mapping stays read-only.
  const int self = ::open("/proc/self/mem", O_RDWR);
  ASSERT_GE(self, 0);
  const uint8_t written = 0x5a;
  if (::pwrite(self, &written, 1, static_cast<off_t>(at)) != 1) {
    ::close(self);
    GTEST_SKIP() << "this kernel does not let a process write its read-only pages";
  }
  ::close(self);
  ASSERT_EQ(residency({{at / kPage * kPage, at / kPage * kPage + kPage}}).copies, 1u);

  EXPECT_GT(release_code_pages(), 0u);
  EXPECT_EQ(*reinterpret_cast<const volatile uint8_t*>(at), written);
  EXPECT_EQ(*reinterpret_cast<const volatile uint8_t*>(&kConstant[2]), 3);
}

}  // namespace
}  // namespace qel_util::code_pages
