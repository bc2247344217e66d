#include "qel_util/code_pages.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>

namespace qel_util::code_pages {
namespace {

constexpr uint64_t kPresent = uint64_t{1} << 63;
constexpr uint64_t kFileOrShared = uint64_t{1} << 61;

// Whether the loader writes into the object's read-only part (text
// relocations).
bool relocates_text(const dl_phdr_info& info) {
  for (uint16_t i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + segment.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

int collect_read_only(dl_phdr_info* info, size_t, void* data) {
  // The vDSO is the kernel's, with no file behind it.
  if (info->dlpi_name && std::string_view(info->dlpi_name).starts_with("linux-vdso")) return 0;
  if (relocates_text(*info)) return 0;
  Range relro;
  for (uint16_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_GNU_RELRO) {
      relro = {info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
  }
  auto* segments = static_cast<std::vector<Range>*>(data);
  for (uint16_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0) continue;
    // Only the part backed by the file: past it the loader maps zeroed
    // memory.
    Range part{info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_filesz};
    if (relro.begin < part.end && part.begin < relro.end) continue;
    segments->push_back(part);
  }
  return 0;
}

bool traced() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // unknown: keep the pages
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n <= 0 || tracer_of(std::string_view(text, static_cast<size_t>(n))) != 0;
}

}  // namespace

std::vector<Range> loaded_read_only_segments() {
  std::vector<Range> segments;
  dl_iterate_phdr(collect_read_only, &segments);
  return segments;
}

std::vector<Range> whole_pages(const std::vector<Range>& segments, size_t page_size) {
  std::vector<Range> pages;
  for (const Range& segment : segments) {
    const uintptr_t first = (segment.begin + page_size - 1) / page_size * page_size;
    const uintptr_t last = segment.end / page_size * page_size;
    if (first < last) pages.push_back({first, last});
  }
  return pages;
}

std::vector<Range> without_private_copies(Range pages, std::span<const uint64_t> entries, size_t page_size) {
  std::vector<Range> out;
  const size_t count = std::min<size_t>((pages.end - pages.begin) / page_size, entries.size());
  for (size_t i = 0; i < count; ++i) {
    if ((entries[i] & kPresent) && !(entries[i] & kFileOrShared)) continue;
    const uintptr_t page = pages.begin + i * page_size;
    if (!out.empty() && out.back().end == page) {
      out.back().end = page + page_size;
    } else {
      out.push_back({page, page + page_size});
    }
  }
  return out;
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

size_t release_code_pages() {
  if (traced()) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  const size_t page_size = static_cast<size_t>(page);
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return 0;
  size_t released = 0;
  std::vector<uint64_t> entries;
  for (const Range& r : whole_pages(loaded_read_only_segments(), page_size)) {
    entries.resize((r.end - r.begin) / page_size);
    const size_t bytes = entries.size() * sizeof(uint64_t);
    const off_t at = static_cast<off_t>(r.begin / page_size * sizeof(uint64_t));
    if (::pread(pagemap, entries.data(), bytes, at) != static_cast<ssize_t>(bytes)) continue;
    for (const Range& part : without_private_copies(r, entries, page_size)) {
      if (madvise(reinterpret_cast<void*>(part.begin), part.end - part.begin, MADV_DONTNEED) == 0) {
        released += part.end - part.begin;
      }
    }
  }
  ::close(pagemap);
  return released;
}

namespace {

// A plain read first: the frame that ends the start asks on every frame.
size_t release_once(std::atomic<bool>& done) {
  if (done.load(std::memory_order_relaxed) || done.exchange(true)) return 0;
  return release_code_pages();
}

}  // namespace

size_t release_set_up_code() {
  static std::atomic<bool> done{false};
  return release_once(done);
}

size_t release_start_code() {
  static std::atomic<bool> done{false};
  return release_once(done);
}

}  // namespace qel_util::code_pages
