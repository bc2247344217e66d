// The program's own code pages, given back once its start has run.
//
// A start runs a great deal of code once (static initialisers, the script
// engine's and the modules' registration, reading the bundle, making the
// window) and then never again, yet every page of it stays in the resident
// set through the first frame, where the process's peak comes. The
// program's code and constant data are unchanged pages of its file, mapped
// read-only, so they can be dropped from the resident set at any moment: a
// later run of that code reads its pages from the file (the page cache)
// again, and nothing the process sees changes. `release_start_code` drops
// them all once, when the start is over; what runs after it (the frame's
// code) comes back page by page, and the start's code stays out.
//
// The start list (src/runner/start_sections.txt) lays the code that runs
// only before that moment apart from the code that runs after it, so that
// what comes back is the frame's code and little beside it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "qel_util/loader_tables.h"

namespace qel_util::code_pages {

using loader_tables::Range;

// The whole pages (of `page_size` bytes) inside the segments.
std::vector<Range> whole_pages(const std::vector<Range>& segments, size_t page_size);

// The tracer's process id that a `/proc/<pid>/status` text names (0 when
// none does). A debugger's breakpoints are private copies of code pages,
// which dropping the pages would lose.
long tracer_of(std::string_view status);

// Drops the whole pages of the program's own read-only segments from the
// resident set, the first time it is called in a process and unless a
// debugger traces the process; the bytes dropped (0 on later calls). Safe
// from any thread while others run: a thread that runs code in a dropped
// page reads the page back.
size_t release_start_code();

}  // namespace qel_util::code_pages
