#include "qel_util/large_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "qel_util/heap_growth.h"

namespace qel_util::large_pages {
namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// The heap ranges given large pages, for their withdrawal at the end.
std::mutex advised_mutex;
std::array<MappedRange, 8> advised;
size_t advised_count = 0;

// The whole text of a file of the system's (a /proc or /sys file, whose
// size is not known before it is read); empty when it cannot be read.
std::string read_system_file(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// Whether the system gives large pages to the memory that asks for them
// and to no other: in "always" mode a heap has them already, in "never"
// mode asking changes nothing.
bool large_pages_on_request() {
  static const bool on_request =
      read_system_file("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") != std::string::npos;
  return on_request;
}

// A hexadecimal number at the front of `text`, which it leaves after it.
bool take_hex(std::string_view& text, uintptr_t& value) {
  value = 0;
  size_t used = 0;
  for (; used < text.size(); ++used) {
    const char c = text[used];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<uintptr_t>(digit);
  }
  text.remove_prefix(used);
  return used > 0;
}

// The next space-separated field of `text`, which it leaves after it.
std::string_view take_field(std::string_view& text) {
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  text.remove_prefix(start);
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

}  // namespace

MappedRange anonymous_mapping_at(std::string_view maps, uintptr_t address) {
  while (!maps.empty()) {
    const size_t line_end = std::min(maps.find('\n'), maps.size());
    std::string_view line = maps.substr(0, line_end);
    maps.remove_prefix(std::min(line_end + 1, maps.size()));
    // "begin-end perms offset device inode [path]"
    MappedRange range;
    if (!take_hex(line, range.begin) || line.empty() || line.front() != '-') continue;
    line.remove_prefix(1);
    if (!take_hex(line, range.end) || address < range.begin || address >= range.end) continue;
    const std::string_view perms = take_field(line);
    (void)take_field(line);  // offset
    (void)take_field(line);  // device
    const std::string_view inode = take_field(line);
    const std::string_view path = take_field(line);
    // A heap of the allocator's own is unnamed (or named as anonymous
    // memory); the main heap, stacks and files are not what is asked for.
    const bool anonymous = inode == "0" && (path.empty() || path.starts_with("[anon:"));
    if (perms.size() < 4 || perms.substr(0, 2) != "rw" || perms[3] != 'p' || !anonymous) return {};
    return range;
  }
  return {};
}

bool use_for_this_threads_heap() {
  thread_local bool asked = false;
  if (asked || !heap_growth::in_start_up_growth() || !large_pages_on_request()) return false;
  asked = true;
  // A block just allocated lies in the calling thread's heap.
  void* probe = std::malloc(1);
  if (probe == nullptr) return false;
  const uintptr_t address = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  const MappedRange heap = anonymous_mapping_at(read_system_file("/proc/self/maps"), address);
  const uintptr_t begin = ((heap.begin + kLargePage - 1) & ~(kLargePage - 1)) + kLargePage;
  const uintptr_t end = heap.end & ~(kLargePage - 1);
  if (heap.end == 0 || begin >= end) return false;
  // Under the lock, so that a request made as start-up ends is withdrawn
  // with the others or not made at all.
  const std::lock_guard lock(advised_mutex);
  if (!heap_growth::in_start_up_growth() || advised_count == advised.size()) return false;
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return false;
  advised[advised_count++] = MappedRange{begin, end};
  return true;
}

void withdraw() {
  const std::lock_guard lock(advised_mutex);
  for (size_t i = 0; i < advised_count; ++i) {
    // Large pages already faulted stay; no further ones are made, and the
    // system's collector does not gather small ones into large.
    (void)madvise(reinterpret_cast<void*>(advised[i].begin), advised[i].end - advised[i].begin, MADV_NOHUGEPAGE);
  }
  advised_count = 0;
}

}  // namespace qel_util::large_pages
