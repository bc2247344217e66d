#include "qel_util/code_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace qel_util::code_pages {

std::vector<Range> whole_pages(const std::vector<Range>& segments, size_t page_size) {
  std::vector<Range> pages;
  for (const Range& segment : segments) {
    const uintptr_t first = (segment.begin + page_size - 1) / page_size * page_size;
    const uintptr_t last = segment.end / page_size * page_size;
    if (first < last) pages.push_back({first, last});
  }
  return pages;
}

long tracer_of(std::string_view status) {
  constexpr std::string_view kKey = "TracerPid:";
  for (size_t at = 0; at < status.size();) {
    const size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    long pid = 0;
    const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    return error == std::errc() ? pid : 0;
  }
  return 0;
}

size_t release_start_code() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return 0;
  std::ifstream file("/proc/self/status");
  const std::string status{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (tracer_of(status) != 0) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  size_t released = 0;
  for (const Range& r : whole_pages(loader_tables::own_read_only_segments(), static_cast<size_t>(page))) {
    if (madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_DONTNEED) == 0) released += r.end - r.begin;
  }
  return released;
}

}  // namespace qel_util::code_pages
