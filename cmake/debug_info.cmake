# How much debug information the build carries (QEL_DEBUG_INFO):
#
#   lines  (the default) line tables and function names only (-g1): what
#          sanitizer reports, crash stack traces and test failures need, at
#          about two thirds of the compile time and half the disk of full
#          information. `make test` and the CI builds use it.
#   full   everything a debugger shows, as below
#          (`make test CMAKE_OPTIONS=-DQEL_DEBUG_INFO=full` on a new build
#          folder).
#
# Full debug information stays in one .dwo file beside each object (split
# DWARF) instead of being copied into every archive and every test and
# benchmark executable. GCC also writes a name index with split DWARF, and
# GNU ld would copy it whole into each executable (hundreds of MB each); mold
# and gold turn it into a small .gdb_index instead. A build then takes about half
# the disk and links in a second per program. Line tables stay in the
# objects, so sanitizer and crash stack traces still name files and lines.
#
# The fuzz build keeps the plain form: its coverage sections are laid out by
# GNU ld.
set(QEL_DEBUG_INFO lines CACHE STRING "Debug information: full or lines (-g1)")
set_property(CACHE QEL_DEBUG_INFO PROPERTY STRINGS full lines)
if(NOT QEL_DEBUG_INFO MATCHES "^(full|lines)$")
  message(FATAL_ERROR "QEL_DEBUG_INFO: full or lines, not '${QEL_DEBUG_INFO}'")
endif()

set(_qel_debug_configs $<CONFIG:RelWithDebInfo,Debug,asan>)
include(CheckLinkerFlag)
# The linker: mold where it is installed (scripts/setup-deps.sh installs it),
# else gold. Linking the platform library's test program (85 MB with
# compressed line tables) takes mold 1.1 s against gold's 7-8 s, and a build
# links about 150 programs. Both write a name index for split DWARF.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QEL_FUZZ)
  check_linker_flag(CXX "-fuse-ld=mold;-Wl,--gdb-index" QEL_HAVE_MOLD)
  if(QEL_HAVE_MOLD)
    set(_qel_linker mold)
    set(QEL_HAVE_LINKER_INDEX ON)
  else()
    check_linker_flag(CXX "-fuse-ld=gold;-Wl,--gdb-index" QEL_HAVE_LINKER_INDEX)
    set(_qel_linker gold)
  endif()
  if(QEL_HAVE_LINKER_INDEX)
    add_link_options(-fuse-ld=${_qel_linker})
    check_linker_flag(CXX "-fuse-ld=${_qel_linker};-Wl,--compress-debug-sections=zlib" QEL_HAVE_LINKER_COMPRESS)
  endif()
endif()
# Every test and benchmark program carries the debug sections of all the
# libraries it links (the names of every function, about 80 MB a program
# with line tables): compressed, they take a quarter of that on disk and in
# the page cache. Debuggers, perf and the sanitizers' symbolizers read
# compressed sections.
if(QEL_HAVE_LINKER_COMPRESS)
  add_link_options($<${_qel_debug_configs}:-Wl,--compress-debug-sections=zlib>)
endif()
if(QEL_DEBUG_INFO STREQUAL "lines")
  # After the build type's -g, so that it takes effect. Line tables are
  # small: no split DWARF and no index.
  add_compile_options($<${_qel_debug_configs}:-g1>)
elseif(QEL_HAVE_LINKER_INDEX)
  add_compile_options($<${_qel_debug_configs}:-gsplit-dwarf>)
  add_link_options($<${_qel_debug_configs}:-Wl,--gdb-index>)
endif()
