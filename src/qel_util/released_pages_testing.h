// Checks shared by the tests of the page releases (loader_tables,
// code_pages): pages dropped from the resident set read as before, and the
// loader still binds a library opened afterwards.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_util/loader_tables.h"

namespace qel_util::released_pages_testing {

using loader_tables::Range;

inline constexpr size_t kPage = 4096;

// The bytes of each range (reading them makes every page resident).
inline std::vector<std::string> copy_of(const std::vector<Range>& ranges) {
  std::vector<std::string> out;
  for (const Range& r : ranges) out.emplace_back(reinterpret_cast<const char*>(r.begin), r.end - r.begin);
  return out;
}

inline void expect_same_bytes(const std::vector<std::string>& before, const std::vector<Range>& ranges) {
  ASSERT_EQ(before.size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(std::memcmp(before[i].data(), reinterpret_cast<const char*>(ranges[i].begin), before[i].size()), 0)
        << i;
  }
}

// Of the pages of `ranges`, how many are in this process's resident set,
// and how many of those are private copies (written, not the file's).
struct Residency {
  size_t resident = 0;
  size_t copies = 0;
};
inline Residency residency(const std::vector<Range>& ranges) {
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
inline void expect_a_library_opened_later_binds() {
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(dlsym(library, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  dlclose(library);
}

}  // namespace qel_util::released_pages_testing
