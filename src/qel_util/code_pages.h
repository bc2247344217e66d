// Code pages given back once the code in them has run.
//
// A start runs a great deal of code once and then never again: the loader's
// relocation of every object and the libraries' constructors before `main`;
// then the runner's own start (reading the bundle, the script engine's and
// the modules' registration, the font configuration, making the window).
// Every page of that code stays in the resident set through the first
// frame, where the process's peak comes. Code and constant data are
// unchanged pages of their objects' files, mapped read-only, so they can
// leave the resident set at any moment: a later run of that code reads its
// pages from the file (the page cache) again, and nothing the process sees
// changes. `release_code_pages` drops them all; what runs after it comes
// back page by page (with the kernel's 64 KiB around each fault), and the
// code that ran only before it stays out.
//
// The runner releases them as `main` begins, when the script engine's
// context is set up (before the bundle runs), and when its first frame
// with the application's views begins. Its start list
// (src/runner/start_sections.txt) groups the code by the parts between
// these releases that run it, so that what comes back after each is that
// part's code and little beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qel_util::code_pages {

// A span of an object's address space.
struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool operator==(const Range&) const = default;
};

// The parts backed by their files of every loaded object's segments that are
// mapped read-only and never written: not the part the loader makes
// read-only after relocating (its pages are private copies), and nothing of
// an object whose code the loader relocates.
std::vector<Range> loaded_read_only_segments();

// The whole pages (of `page_size` bytes) inside the segments.
std::vector<Range> whole_pages(const std::vector<Range>& segments, size_t page_size);

// The pages that hold any byte of the segments: the mapping areas the
// loader made for them, a segment's partial last page included.
std::vector<Range> covering_pages(const std::vector<Range>& segments, size_t page_size);

// The parts of `pages` (whole pages) whose pages are not private copies, by
// their entries of /proc/self/pagemap (one for each page, in order). A page
// that is resident but not the file's (bit 63 set, bit 61 clear) was
// written: a debugger's breakpoint, code patched in place. Dropping it
// would lose the change, so it is kept.
std::vector<Range> without_private_copies(Range pages, std::span<const uint64_t> entries, size_t page_size);

// The tracer's process id that a `/proc/<pid>/status` text names (0 when
// none does). A debugger may write breakpoints between the check of the
// pages and their release, so a traced process releases nothing.
long tracer_of(std::string_view status);

// Drops the whole, unwritten pages of every loaded object's read-only
// segments from the resident set, unless a debugger traces the process; the
// bytes dropped. Safe from any thread while others run: a thread that runs
// code in a dropped page reads the page back.
size_t release_code_pages();

// The cuts of `parts` (page-aligned spans of `pages`) to their resident
// pages, by the entries of /proc/self/pagemap for `pages`: a page that is
// not resident has nothing to drop, and the kernel's work for a span grows
// with the mapping areas it crosses.
std::vector<Range> resident_parts(const std::vector<Range>& parts, Range pages, std::span<const uint64_t> entries,
                                  size_t page_size);

// The kernel maps the cached pages around each page of a file first touched
// (64 KiB), but never past the mapping area the page lies in: a page of code
// that runs brings in its neighbours, which the libraries' own layouts mostly
// fill with code the runner never calls. Marking every other chunk of a
// segment for random access (which besides only stops the read-ahead of
// pages not yet cached) cuts its area into areas of one chunk each, so that
// a touch brings in at most a chunk.

// The spans to mark in `pages` (page-aligned spans) for areas of `chunk`
// bytes: every other chunk of each span from its second on, the last cut at
// the span's end.
std::vector<Range> alternate_chunks(const std::vector<Range>& pages, size_t chunk);

// Cuts the mapping areas of `pages` into areas of at most `chunk` bytes (a
// multiple of the page size); false when the kernel refused a span.
bool split_areas(const std::vector<Range>& pages, size_t chunk);

// The spans of the program's code that its start list orders: from the
// list's first section (which the linker lays first of the listed ones,
// after the code the list does not name) to the end of its segment. The rest
// of the program's code is the code a start of the hello page never runs,
// and is left whole: splitting costs the kernel a few microseconds an area.
std::vector<Range> ordered_part(const std::vector<Range>& segments, uintptr_t first_listed);

// `split_areas` of every loaded object's read-only segments (those that
// `release_code_pages` drops; of the program's own only `ordered_part`),
// the chunk doubled until the areas fit within `max_areas`; the chunk
// used, 0 when a span could not be split.
size_t narrow_fault_around(size_t chunk, size_t max_areas);

// The kernel maps no page around a fault in an area registered with a
// userfaultfd for write protection. Registered in its asynchronous mode
// (Linux 6.7 on), where the kernel itself resolves a write to a protected
// page, and with no page ever protected, the registration changes nothing
// else: a first touch of a page of `pages` (page-aligned spans) brings in
// that page alone, at one call a span whatever its length, where
// `split_areas` makes a mapping area every chunk (each a few microseconds
// of the kernel's, as each later release is slower for each area it
// crosses). The descriptor stays open for the process's life (closing it
// would undo the registrations), one for every call, and is not inherited
// across an exec; a forked child's mappings are not registered. False when
// the kernel offers no such mode or refuses a span (the spans registered
// before it stay so).
bool fault_in_touched_pages_only(const std::vector<Range>& pages);

// `fault_in_touched_pages_only` for the `covering_pages` of every loaded
// object's read-only segments (the program's whole code and constant data
// too: a registration costs the same whatever its length, and one that
// ends inside a mapping area would cut it in two), else
// `narrow_fault_around(chunk, max_areas)`. The most a first touch brings
// in: the page size, or the chunk used; 0 when neither could be done.
size_t narrow_code_faults(size_t chunk, size_t max_areas);

// `release_code_pages` the first time each is called in a process; 0 on
// later calls. `release_set_up_code` is for the script engine's start, once
// its context is set up and before the bundle runs; `release_start_code`
// for the end of the start, which a caller may see more than once (the
// start list's tool splits its profile where this one is entered).
size_t release_set_up_code();
size_t release_start_code();

}  // namespace qel_util::code_pages
