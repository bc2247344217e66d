#include "qel_util/code_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

// The whole pages lie inside their segments; the covering pages hold every
// byte of them.
TEST(CodePages, WholeAndCoveringPagesOfSegments) {
  struct Case {
    const char* what;
    std::vector<Range> segments;
    std::vector<Range> whole;
    std::vector<Range> covering;
  };
  const Case cases[] = {
      {"a segment on page edges", {{0x1000, 0x5000}}, {{0x1000, 0x5000}}, {{0x1000, 0x5000}}},
      {"a segment's partial first and last pages", {{0x1010, 0x5800}}, {{0x2000, 0x5000}}, {{0x1000, 0x6000}}},
      {"a segment within one page", {{0x1010, 0x1ff0}}, {}, {{0x1000, 0x2000}}},
      {"a segment ending one byte into a page", {{0x3000, 0x4001}}, {{0x3000, 0x4000}}, {{0x3000, 0x5000}}},
      {"two segments",
       {{0x0, 0x3000}, {0x6000, 0x9800}},
       {{0x0, 0x3000}, {0x6000, 0x9000}},
       {{0x0, 0x3000}, {0x6000, 0xa000}}},
      {"an empty segment", {{0x2000, 0x2000}}, {}, {}},
      {"no segment", {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_pages(c.segments, kPage), c.whole) << c.what;
    EXPECT_EQ(covering_pages(c.segments, kPage), c.covering) << c.what;
  }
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


TEST(CodePages, AlternateChunksMarkEveryOtherChunkFromTheSecond) {
  struct Case {
    const char* what;
    std::vector<Range> pages;
    std::vector<Range> marked;
  };
  const Case cases[] = {
      {"a span of whole chunks", {{0x10000, 0x20000}}, {{0x14000, 0x18000}, {0x1c000, 0x20000}}},
      {"the last marked chunk is cut at the span's end", {{0x10000, 0x16000}}, {{0x14000, 0x16000}}},
      {"a span of one chunk and a page: the page alone", {{0x10000, 0x15000}}, {{0x14000, 0x15000}}},
      {"a span within one chunk is one area already", {{0x10000, 0x13000}}, {}},
      {"each span counts from its own start", {{0x10000, 0x18000}, {0x21000, 0x29000}},
       {{0x14000, 0x18000}, {0x25000, 0x29000}}},
      {"no span", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(alternate_chunks(c.pages, 0x4000), c.marked) << c.what;
  EXPECT_EQ(alternate_chunks({{0x10000, 0x20000}}, 0), std::vector<Range>{});
}

TEST(CodePages, OnlyResidentPagesAreDropped) {
  constexpr uint64_t kIn = (uint64_t{1} << 63) | (uint64_t{1} << 61);
  constexpr uint64_t kOut = 0;
  const Range pages{0x10000, 0x16000};
  struct Case {
    const char* what;
    std::vector<Range> parts;
    std::vector<uint64_t> entries;
    std::vector<Range> dropped;
  };
  const Case cases[] = {
      {"all resident", {{0x10000, 0x16000}}, {kIn, kIn, kIn, kIn, kIn, kIn}, {{0x10000, 0x16000}}},
      {"gaps split the part", {{0x10000, 0x16000}}, {kIn, kOut, kIn, kIn, kOut, kIn},
       {{0x10000, 0x11000}, {0x12000, 0x14000}, {0x15000, 0x16000}}},
      {"nothing resident", {{0x10000, 0x16000}}, {kOut, kOut, kOut, kOut, kOut, kOut}, {}},
      {"only within the parts", {{0x11000, 0x12000}, {0x14000, 0x16000}}, {kIn, kIn, kIn, kIn, kIn, kIn},
       {{0x11000, 0x12000}, {0x14000, 0x16000}}},
      {"pages past the entries are left", {{0x10000, 0x16000}}, {kIn, kIn}, {{0x10000, 0x12000}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resident_parts(c.parts, pages, c.entries, kPage), c.dropped) << c.what;
  }
}

TEST(CodePages, TheProgramsOrderedPartRunsFromTheFirstListedSection) {
  const std::vector<Range> segments{{0x1000, 0x9000}, {0x20000, 0x30000}};
  EXPECT_EQ(ordered_part(segments, 0x24000), (std::vector<Range>{{0x24000, 0x30000}}));
  EXPECT_EQ(ordered_part(segments, 0x1000), (std::vector<Range>{{0x1000, 0x9000}}));
  EXPECT_EQ(ordered_part(segments, 0x9000), std::vector<Range>{}) << "a segment's end is past it";
  EXPECT_EQ(ordered_part(segments, 0x40000), std::vector<Range>{});
}

// The mapping areas of /proc/self/maps that lie inside `span`.
size_t areas_within(const Range& span) {
  std::ifstream maps("/proc/self/maps");
  size_t count = 0;
  for (std::string line; std::getline(maps, line);) {
    const size_t dash = line.find('-');
    const uintptr_t begin = std::stoull(line.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
    count += begin >= span.begin && end <= span.end;
  }
  return count;
}

// A file's read-only mapping split into areas of four pages: a touch brings
// in no page of another area (the kernel maps the cached pages around a
// fault only within its area), and every byte reads as the file's.
TEST(CodePages, ASplitAreaBringsInNoMoreThanItsChunk) {
  constexpr size_t kSize = 64 * kPage;
  char path[] = "/tmp/code_pages_split_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  std::string bytes(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 / kPage + i);
  ASSERT_EQ(::write(fd, bytes.data(), kSize), static_cast<ssize_t>(kSize));  // now cached
  void* at = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(at, MAP_FAILED);
  const Range span{reinterpret_cast<uintptr_t>(at), reinterpret_cast<uintptr_t>(at) + kSize};

  ASSERT_TRUE(split_areas({span}, 4 * kPage));
  EXPECT_EQ(areas_within(span), 16u);
  const Range area{span.begin + 20 * kPage, span.begin + 24 * kPage};
  EXPECT_EQ(*reinterpret_cast<const volatile char*>(span.begin + 21 * kPage + 5), bytes[21 * kPage + 5]);
  const size_t in_area = residency({area}).resident;
  EXPECT_GE(in_area, 1u);
  EXPECT_EQ(residency({span}).resident, in_area) << "pages of other areas came in";
  EXPECT_TRUE(reads_as(bytes, span));
  ::munmap(at, kSize);
}

// This program's segments split, its code still runs and is still
// released.
TEST(CodePages, NarrowedCodeStillRunsAndIsReleased) {
  if (traced()) GTEST_SKIP() << "a debugger traces this process";
  const std::vector<Range> pages = whole_pages(loaded_read_only_segments(), kPage);
  const std::vector<std::string> before = copy_of(pages);
  const int expected = code_that_runs_after(100);
  EXPECT_EQ(narrow_fault_around(16 * 1024, 8 * 1024), 16u * 1024);
  EXPECT_GT(release_code_pages(), 0u);
  EXPECT_EQ(code_that_runs_after(100), expected);
  expect_same_bytes(before, pages);
  expect_a_library_opened_later_binds();
}

// A cached file's read-only mapping, as the loader maps code.
struct CachedMapping {
  static constexpr size_t kSize = 64 * kPage;
  std::string bytes;
  Range span;

  CachedMapping() : bytes(kSize, '\0') {
    char path[] = "/tmp/code_pages_touched_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    ::unlink(path);
    for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 11 / kPage + i);
    const bool written = ::write(fd, bytes.data(), kSize) == static_cast<ssize_t>(kSize);  // now cached
    void* at = written ? ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (at != MAP_FAILED) span = {reinterpret_cast<uintptr_t>(at), reinterpret_cast<uintptr_t>(at) + kSize};
  }
  ~CachedMapping() {
    if (span.begin != 0) ::munmap(reinterpret_cast<void*>(span.begin), kSize);
  }
  char touch(size_t page) const { return *reinterpret_cast<const volatile char*>(span.begin + page * kPage + 9); }
};

// Registered, a mapping brings in the pages touched and none around them,
// after a release as before it, and reads as its file.
TEST(CodePages, ARegisteredMappingBringsInOnlyTheTouchedPages) {
  const CachedMapping file;
  ASSERT_NE(file.span.begin, 0u);
  const Range registered{file.span.begin, file.span.begin + 32 * kPage};
  if (!fault_in_touched_pages_only({registered})) GTEST_SKIP() << "this kernel cannot register code for that";

  EXPECT_EQ(file.touch(21), file.bytes[21 * kPage + 9]);
  EXPECT_EQ(residency({registered}).resident, 1u);
  EXPECT_EQ(file.touch(23), file.bytes[23 * kPage + 9]);
  EXPECT_EQ(residency({registered}).resident, 2u) << "the page between the two touched came in";

  ASSERT_EQ(::madvise(reinterpret_cast<void*>(registered.begin), registered.end - registered.begin, MADV_DONTNEED),
            0);
  EXPECT_EQ(residency({registered}).resident, 0u);
  EXPECT_EQ(file.touch(5), file.bytes[5 * kPage + 9]);
  EXPECT_EQ(residency({registered}).resident, 1u);

  EXPECT_EQ(file.touch(40), file.bytes[40 * kPage + 9]);
  EXPECT_EQ(residency({registered}).resident, 1u) << "a touch past the registration came into it";
  EXPECT_TRUE(reads_as(file.bytes, file.span));
}

TEST(CodePages, ASpanThatIsNotMappedIsRefused) {
  const CachedMapping file;
  ASSERT_NE(file.span.begin, 0u);
  if (!fault_in_touched_pages_only({{file.span.begin, file.span.begin + kPage}})) {
    GTEST_SKIP() << "this kernel cannot register code for that";
  }
  void* hole = ::mmap(nullptr, 4 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(hole, MAP_FAILED);
  ASSERT_EQ(::munmap(hole, 4 * kPage), 0);
  const auto at = reinterpret_cast<uintptr_t>(hole);
  EXPECT_FALSE(fault_in_touched_pages_only({{at, at + 4 * kPage}}));
}

// With every loaded object's faults narrowed, this program's code still
// runs and is still released, a library opened later still binds, and a
// forked child (whose mappings are not registered) runs to its end.
TEST(CodePages, CodeNarrowedToItsTouchedPagesStillRunsAndIsReleased) {
  if (traced()) GTEST_SKIP() << "a debugger traces this process";
  const std::vector<Range> pages = whole_pages(loaded_read_only_segments(), kPage);
  const std::vector<std::string> before = copy_of(pages);
  const int expected = code_that_runs_after(100);
  const size_t narrowed = narrow_code_faults(16 * 1024, 8 * 1024);
  EXPECT_TRUE(narrowed == kPage || narrowed == 16u * 1024) << narrowed;
  EXPECT_GT(release_code_pages(), 0u);
  EXPECT_EQ(code_that_runs_after(100), expected);
  expect_same_bytes(before, pages);
  expect_a_library_opened_later_binds();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)release_code_pages();
    ::_exit(code_that_runs_after(100) == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace qel_util::code_pages
