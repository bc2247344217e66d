/*
 * Keeps down the memory that the loaded objects' read-only, file-backed segments occupy. It lists
 * those segments, rounds them to pages, and then either limits how much one page fault maps in or
 * hands resident pages back to the kernel. The span helpers only compute on half-open address
 * ranges and pagemap entries; the system calls sit in the functions around them. Dropped pages
 * come back from the file, so whatever differs from the file has to be filtered out first.
 */
#include "qel_util/code_pages.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>

// The first section of the start list (scripts/start_sections.py writes it
// first): where the listed code begins. A trap, should anything jump here.
asm(".pushsection .text.qel_listed_code_begin,\"ax\",@progbits\n"
    ".globl qel_listed_code_begin\n"
    ".type qel_listed_code_begin,@function\n"
    "qel_listed_code_begin:\n"
    "  ud2\n"
    ".size qel_listed_code_begin,.-qel_listed_code_begin\n"
    ".popsection\n");
extern "C" void qel_listed_code_begin();

namespace qel_util::code_pages {
namespace {

// Bits of a /proc/self/pagemap entry: the page is in memory, and it belongs to a file or is
// shared.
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
      // The mark comes in two forms, an entry of its own or a bit in DT_FLAGS, so both are looked
      // for.
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

// What the single data pointer of dl_iterate_phdr carries to the callback. The flag narrows the
// program's own segments only; other objects are collected in full.
struct Collected {
  std::vector<Range>* segments;
  bool program_ordered_only = false;
};

int collect_read_only(dl_phdr_info* info, size_t, void* data) {
  // The vDSO is the kernel's, with no file behind it.
  if (info->dlpi_name && std::string_view(info->dlpi_name).starts_with("linux-vdso")) return 0;
  // Dropping such pages would bring back the file's bytes without the loader's changes.
  if (relocates_text(*info)) return 0;
  Range relro;
  for (uint16_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_GNU_RELRO) {
      relro = {info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
  }
  const Collected& into = *static_cast<Collected*>(data);
  std::vector<Range> found;
  for (uint16_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0) continue;
    // Only the part backed by the file: past it the loader maps zeroed
    // memory.
    Range part{info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_filesz};
    // The loader writes relocated values into the RELRO range before it turns read-only, so a
    // segment that overlaps it no longer matches the file.
    if (relro.begin < part.end && part.begin < relro.end) continue;
    found.push_back(part);
  }
  // The program is the first object listed, with an empty name.
  const bool program = info->dlpi_name == nullptr || *info->dlpi_name == 0;
  if (program && into.program_ordered_only) {
    found = ordered_part(found, reinterpret_cast<uintptr_t>(&qel_listed_code_begin));
  }
  into.segments->insert(into.segments->end(), found.begin(), found.end());
  // Zero makes dl_iterate_phdr go on to the next object.
  return 0;
}

// Gives `advice` for every span in as few calls as the kernel takes: one
// process_madvise call of up to 1,024 spans (recent kernels take the
// address space's lock and flush its address translations once a call),
// madvise span by span where process_madvise does not take the advice.
// The bytes of the spans the kernel took.
size_t advise(const std::vector<Range>& spans, int advice) {
  size_t done = 0;
  size_t at = 0;
  const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0u));
  if (self >= 0) {
    iovec batch[1024];
    while (at < spans.size()) {
      size_t n = 0;
      size_t bytes = 0;
      for (; n < std::size(batch) && at + n < spans.size(); ++n) {
        batch[n] = {reinterpret_cast<void*>(spans[at + n].begin), spans[at + n].end - spans[at + n].begin};
        bytes += batch[n].iov_len;
      }
      const long taken = syscall(SYS_process_madvise, self, batch, n, advice, 0u);
      // Neither `at` nor `done` has moved for this batch, so the loop below gives all of it again
      // and no byte counts twice.
      if (taken != static_cast<long>(bytes)) break;
      done += bytes;
      at += n;
    }
    ::close(self);
  }
  for (; at < spans.size(); ++at) {
    if (madvise(reinterpret_cast<void*>(spans[at].begin), spans[at].end - spans[at].begin, advice) == 0) {
      done += spans[at].end - spans[at].begin;
    }
  }
  return done;
}

// Errs towards true: when the status cannot be read, release_code_pages drops nothing.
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
  Collected into{&segments};
  dl_iterate_phdr(collect_read_only, &into);
  return segments;
}

// Rounds inwards, so partly covered pages fall out. With 4,096-byte pages, 0x1100 to 0x4200
// becomes 0x2000 to 0x4000, while 0x1100 to 0x1f00 gives first 0x2000 and last 0x1000 and is left
// out.
std::vector<Range> whole_pages(const std::vector<Range>& segments, size_t page_size) {
  std::vector<Range> pages;
  for (const Range& segment : segments) {
    const uintptr_t first = (segment.begin + page_size - 1) / page_size * page_size;
    const uintptr_t last = segment.end / page_size * page_size;
    if (first < last) pages.push_back({first, last});
  }
  return pages;
}

// Rounds outwards: 0x1100 to 0x4200 becomes 0x1000 to 0x5000. Segments that share a page yield
// overlapping spans.
std::vector<Range> covering_pages(const std::vector<Range>& segments, size_t page_size) {
  std::vector<Range> pages;
  for (const Range& segment : segments) {
    if (segment.begin >= segment.end) continue;
    pages.push_back({segment.begin / page_size * page_size, (segment.end + page_size - 1) / page_size * page_size});
  }
  return pages;
}

// entries[i] describes the page at pages.begin + i * page_size; pages without an entry are left
// out. Of five pages with a private copy in the middle, two spans of two pages remain.
std::vector<Range> without_private_copies(Range pages, std::span<const uint64_t> entries, size_t page_size) {
  std::vector<Range> out;
  const size_t count = std::min<size_t>((pages.end - pages.begin) / page_size, entries.size());
  for (size_t i = 0; i < count; ++i) {
    // Present but not file-backed means the process has its own copy, whose changes the file could
    // not restore.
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

// Gives 0 for an untraced process, and also when the line is missing or its number does not parse.
long tracer_of(std::string_view status) {
  constexpr std::string_view kKey = "TracerPid:";
  for (size_t at = 0; at < status.size();) {
    // Without a final newline find returns npos; min turns that into the end of the text.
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

std::vector<Range> resident_parts(const std::vector<Range>& parts, Range pages, std::span<const uint64_t> entries,
                                  size_t page_size) {
  std::vector<Range> out;
  for (const Range& part : parts) {
    for (uintptr_t page = part.begin; page < part.end; page += page_size) {
      const size_t i = (page - pages.begin) / page_size;
      // Below pages.begin the subtraction has wrapped around, so `i` means nothing; the bounds are
      // tested before the entry is read.
      if (page < pages.begin || i >= entries.size() || !(entries[i] & kPresent)) continue;
      if (!out.empty() && out.back().end == page) {
        out.back().end = page + page_size;
      } else {
        out.push_back({page, page + page_size});
      }
    }
  }
  return out;
}

// Picks every second chunk of a span, starting with its second. For 0x10000 to 0x1e000 and a chunk
// of 0x4000 that is 0x14000 to 0x18000, then 0x1c000 to 0x1e000, cut off at the span's end.
std::vector<Range> alternate_chunks(const std::vector<Range>& pages, size_t chunk) {
  std::vector<Range> out;
  // A step of zero would never end the loop below.
  if (chunk == 0) return out;
  for (const Range& span : pages) {
    for (uintptr_t at = span.begin + chunk; at < span.end; at += 2 * chunk) {
      out.push_back({at, std::min<uintptr_t>(at + chunk, span.end)});
    }
  }
  return out;
}

// Neighbouring ranges with different advice cannot share one kernel memory area, so marking
// alternate chunks splits the mapping, and fault-around stops at an area's border. True only if
// the kernel took every byte.
bool split_areas(const std::vector<Range>& pages, size_t chunk) {
  const std::vector<Range> marked = alternate_chunks(pages, chunk);
  size_t bytes = 0;
  for (const Range& part : marked) bytes += part.end - part.begin;
  return advise(marked, MADV_RANDOM) == bytes;
}

// Cuts off what precedes the marker in the segment that holds it; empty when no segment does.
std::vector<Range> ordered_part(const std::vector<Range>& segments, uintptr_t first_listed) {
  for (const Range& segment : segments) {
    if (segment.begin <= first_listed && first_listed < segment.end) return {{first_listed, segment.end}};
  }
  return {};
}

size_t narrow_fault_around(size_t chunk, size_t max_areas) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || chunk == 0) return 0;
  const size_t page_size = static_cast<size_t>(page);
  chunk = (chunk + page_size - 1) / page_size * page_size;
  std::vector<Range> segments;
  Collected into{&segments, true};
  dl_iterate_phdr(collect_read_only, &into);
  const std::vector<Range> pages = whole_pages(segments, page_size);
  // Doubling the chunk halves the number of areas: 10 MiB in chunks of 64 KiB makes 160, so a
  // limit of 100 leads to 128 KiB and 80 areas. A max_areas of 0 sets no limit.
  size_t bytes = 0;
  for (const Range& r : pages) bytes += r.end - r.begin;
  while (max_areas > 0 && bytes / chunk > max_areas) chunk *= 2;
  return split_areas(pages, chunk) ? chunk : 0;
}

namespace {

// The asynchronous write protection mode's feature bit, for headers older
// than the kernels that have it.
constexpr uint64_t kWriteProtectAsync = uint64_t{1} << 15;

// The process's one descriptor for `fault_in_touched_pages_only`, made by
// the first call; -1 when the kernel offers no asynchronous write
// protection. Never closed.
int touched_pages_only_descriptor() {
  // The initializer runs once even if threads race to the first call, and a failure is remembered
  // as -1.
  static const int descriptor = [] {
    // User-mode faults only: what an unprivileged process may ask for, and
    // all that code and constant data meet.
    const int fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (fd < 0) return -1;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = kWriteProtectAsync;
    // The kernel writes the features it has back into `api`, hence the second look at the bit.
    if (ioctl(fd, UFFDIO_API, &api) != 0 || !(api.features & kWriteProtectAsync)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }();
  return descriptor;
}

}  // namespace

// Only registers the spans and protects nothing: the kernel does not fault around in areas
// registered for write protection. Stops at the first refusal, with earlier spans still
// registered.
bool fault_in_touched_pages_only(const std::vector<Range>& pages) {
  const int fd = touched_pages_only_descriptor();
  if (fd < 0) return false;
  for (const Range& span : pages) {
    uffdio_register registration{};
    registration.range = {span.begin, span.end - span.begin};
    registration.mode = UFFDIO_REGISTER_MODE_WP;
    if (ioctl(fd, UFFDIO_REGISTER, &registration) != 0) return false;
  }
  return true;
}

// Returns the size a fault is now limited to: one page if registration worked, else the chunk of
// the fallback, or 0 if that failed too.
size_t narrow_code_faults(size_t chunk, size_t max_areas) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  if (fault_in_touched_pages_only(covering_pages(loaded_read_only_segments(), static_cast<size_t>(page)))) {
    return static_cast<size_t>(page);
  }
  return narrow_fault_around(chunk, max_areas);
}

size_t release_code_pages() {
  if (traced()) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  const size_t page_size = static_cast<size_t>(page);
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return 0;
  std::vector<Range> drop;
  std::vector<uint64_t> entries;
  for (const Range& r : whole_pages(loaded_read_only_segments(), page_size)) {
    entries.resize((r.end - r.begin) / page_size);
    const size_t bytes = entries.size() * sizeof(uint64_t);
    // The pagemap has one 8-byte entry per virtual page, counted from address 0: with 4,096-byte
    // pages, 0x400000 is page 1,024 and its entry lies at byte 8,192.
    const off_t at = static_cast<off_t>(r.begin / page_size * sizeof(uint64_t));
    // After a short read the reused vector could still hold another segment's entries, so this
    // segment is skipped.
    if (::pread(pagemap, entries.data(), bytes, at) != static_cast<ssize_t>(bytes)) continue;
    for (const Range& part : resident_parts(without_private_copies(r, entries, page_size), r, entries, page_size)) {
      drop.push_back(part);
    }
  }
  ::close(pagemap);
  return advise(drop, MADV_DONTNEED);
}

namespace {

// A plain read first: the frame that ends the start asks on every frame.
size_t release_once(std::atomic<bool>& done) {
  // The exchange lets one caller through when several arrive together. The flag is set before the
  // release, so an attempt that drops nothing is not repeated.
  if (done.load(std::memory_order_relaxed) || done.exchange(true)) return 0;
  return release_code_pages();
}

}  // namespace

// Has its own flag, apart from that of release_start_code, so each of the two can release once.
size_t release_set_up_code() {
  static std::atomic<bool> done{false};
  return release_once(done);
}

size_t release_start_code() {
  static std::atomic<bool> done{false};
  return release_once(done);
}

}  // namespace qel_util::code_pages
