// The dynamic loader's tables, given back once they are read.
//
// Every object the loader maps at start (the executable and its shared
// libraries) carries tables of relocations that the loader reads once,
// before `main`, to fill in the object's addresses, and its symbols with
// their names, which the loader reads to bind one object's references to
// another's. They stay mapped, and their pages stay in the process's
// resident set though little reads them again: the runner's own are about
// 0.5 MiB, the libraries' together about as much. `release_loader_tables`
// drops the whole pages that lie inside those tables from the resident set. They are unchanged pages of
// the object's file, mapped read-only, so a later read (a debugger, a
// lazily bound call, a library opened later) reads them from the file
// again: nothing the process sees changes, only what stays resident. The
// runner binds its own references when it is loaded (-z now), so that its
// start does not read its symbols again.
//
// Meant for a process's own entry, after the loader has finished and before
// any other thread starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel_util::loader_tables {

// A span of an object's address space.
struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool operator==(const Range&) const = default;
};

// What one object offers: its loader tables, and its segments that are
// mapped read-only and are never written (not part of the part the loader
// makes read-only after relocating, nor of an object whose text is
// relocated).
struct ObjectTables {
  std::vector<Range> tables;
  std::vector<Range> read_only;
};

// The whole pages (of `page_size` bytes) that lie inside one of the tables
// and inside one of the read-only segments, merged and sorted.
std::vector<Range> releasable_pages(const ObjectTables& object, size_t page_size);

// The releasable pages of every object loaded now.
std::vector<Range> loaded_releasable_pages();

// Drops the releasable pages of every loaded object; the bytes dropped.
size_t release_loader_tables();

// The read-only, never-written segments (code and constant data, as
// `ObjectTables::read_only` gives them) of every object loaded now.
std::vector<Range> loaded_read_only_segments();

}  // namespace qel_util::loader_tables
