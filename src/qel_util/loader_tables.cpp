#include "qel_util/loader_tables.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace qel_util::loader_tables {
namespace {

// An address the dynamic section gives: the loader has already added the
// object's base to most of them on this platform, but not in every object
// (one whose dynamic section is read-only keeps them as linked), so a value
// that lies in none of the object's segments is taken as relative to it.
uintptr_t resolve(const dl_phdr_info& info, uintptr_t value) {
  for (uint16_t i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
    if (value >= begin && value < begin + segment.p_memsz) return value;
  }
  return info.dlpi_addr + value;
}

ObjectTables tables_of(const dl_phdr_info& info) {
  ObjectTables out;
  const ElfW(Dyn)* dynamic = nullptr;
  Range relro;
  for (uint16_t i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + segment.p_vaddr);
    } else if (segment.p_type == PT_GNU_RELRO) {
      relro = {info.dlpi_addr + segment.p_vaddr, info.dlpi_addr + segment.p_vaddr + segment.p_memsz};
    }
  }
  if (!dynamic) return out;
  uintptr_t rela = 0, rela_size = 0, relr = 0, relr_size = 0, symbols = 0, names = 0, names_size = 0;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_TEXTREL:
        return out;  // the loader writes into the object's read-only part
      case DT_FLAGS:
        if (entry->d_un.d_val & DF_TEXTREL) return out;
        break;
      case DT_RELA:
        rela = entry->d_un.d_ptr;
        break;
      case DT_RELASZ:
        rela_size = entry->d_un.d_val;
        break;
#ifdef DT_RELR
      case DT_RELR:
        relr = entry->d_un.d_ptr;
        break;
      case DT_RELRSZ:
        relr_size = entry->d_un.d_val;
        break;
#endif
      case DT_SYMTAB:
        symbols = entry->d_un.d_ptr;
        break;
      case DT_STRTAB:
        names = entry->d_un.d_ptr;
        break;
      case DT_STRSZ:
        names_size = entry->d_un.d_val;
        break;
      default:
        break;
    }
  }
  // The table of calls bound lazily (DT_JMPREL) is left: each first call of
  // such a function reads its entry again. The symbols and their names, from
  // the symbol table to the end of the name table that follows it, are read
  // again only to bind a symbol: a lazily bound call, or a lookup of a
  // library opened later.
  if (symbols && names > symbols) {
    const uintptr_t begin = resolve(info, symbols);
    out.tables.push_back({begin, begin + (names - symbols) + names_size});
  }
  if (rela && rela_size) {
    const uintptr_t begin = resolve(info, rela);
    out.tables.push_back({begin, begin + rela_size});
  }
  if (relr && relr_size) {
    const uintptr_t begin = resolve(info, relr);
    out.tables.push_back({begin, begin + relr_size});
  }
  for (uint16_t i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0) continue;
    // Only the part backed by the file: past it the loader maps zeroed
    // memory.
    Range part{info.dlpi_addr + segment.p_vaddr, info.dlpi_addr + segment.p_vaddr + segment.p_filesz};
    if (relro.begin < part.end && part.begin < relro.end) continue;
    out.read_only.push_back(part);
  }
  return out;
}

int collect(dl_phdr_info* info, size_t, void* data) {
  // The vDSO is the kernel's, with no file behind it.
  if (info->dlpi_name && std::string_view(info->dlpi_name).starts_with("linux-vdso")) return 0;
  static_cast<std::vector<ObjectTables>*>(data)->push_back(tables_of(*info));
  return 0;
}

}  // namespace

std::vector<Range> releasable_pages(const ObjectTables& object, size_t page_size) {
  std::vector<Range> pages;
  for (const Range& table : object.tables) {
    for (const Range& segment : object.read_only) {
      const uintptr_t begin = std::max(table.begin, segment.begin);
      const uintptr_t end = std::min(table.end, segment.end);
      const uintptr_t first = (begin + page_size - 1) / page_size * page_size;
      const uintptr_t last = end / page_size * page_size;
      if (begin < end && first < last) pages.push_back({first, last});
    }
  }
  std::sort(pages.begin(), pages.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> merged;
  for (const Range& r : pages) {
    if (!merged.empty() && r.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::vector<Range> loaded_releasable_pages() {
  std::vector<ObjectTables> objects;
  dl_iterate_phdr(collect, &objects);
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<Range> out;
  if (page <= 0) return out;
  for (const ObjectTables& object : objects) {
    for (const Range& r : releasable_pages(object, static_cast<size_t>(page))) out.push_back(r);
  }
  return out;
}

std::vector<Range> loaded_read_only_segments() {
  std::vector<ObjectTables> objects;
  dl_iterate_phdr(collect, &objects);
  std::vector<Range> segments;
  for (const ObjectTables& object : objects) segments.insert(segments.end(), object.read_only.begin(), object.read_only.end());
  return segments;
}

size_t release_loader_tables() {
  size_t released = 0;
  for (const Range& r : loaded_releasable_pages()) {
    if (madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_DONTNEED) == 0) released += r.end - r.begin;
  }
  return released;
}

}  // namespace qel_util::loader_tables
