# ccache with paths made relative to the source root, so a fresh clone in
# another folder hits the same cache entries. A unity batch's generated
# source names its files by absolute path, so its entries serve the same
# folder only (a rebuild, or CI's checkout at a fixed path), not another
# clone.
#
# ccache keeps its guard against a header that changes while a file that
# includes it compiles (it stores no result then): without it, an edit saved
# mid-build files the object compiled from the old header under the new
# header's contents, and every later build that reads the new header gets
# that stale object (a precompiled header built that way breaks every test
# file of its program).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # cmake/ccache_launch.sh removes a precompiled header's old .gch before
  # it is built again (see there why).
  set(CMAKE_C_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_SOURCE_DIR}/cmake/ccache_launch.sh ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
