# Debug information stays in one .dwo file beside each object (split DWARF)
# instead of being copied into every archive and every test and benchmark
# executable. GCC also writes a name index with split DWARF, and GNU ld would
# copy it whole into each executable (hundreds of MB each); gold turns it into
# a small .gdb_index instead. A build then takes about half the disk and
# links in a second per program. Line tables stay in the objects, so
# sanitizer and crash stack traces still name files and lines.
#
# The fuzz build keeps the plain form: its coverage sections are laid out by
# GNU ld.
include(CheckLinkerFlag)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QEL_FUZZ)
  check_linker_flag(CXX "-fuse-ld=gold;-Wl,--gdb-index" QEL_HAVE_GOLD_INDEX)
  if(QEL_HAVE_GOLD_INDEX)
    set(_qel_split $<CONFIG:RelWithDebInfo,Debug,asan>)
    add_compile_options($<${_qel_split}:-gsplit-dwarf>)
    add_link_options($<${_qel_split}:-fuse-ld=gold> $<${_qel_split}:-Wl,--gdb-index>)
  endif()
endif()
