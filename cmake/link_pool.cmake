# Ninja job pools and a memory gate that keep a build within the machine's
# memory, whatever -j asks for.
#
# Linking the test programs (static libraries, debug info, sanitizers) takes
# a few GiB each; with one link per core a sanitizer build can run out of
# memory at the end, when every program links at once. Ninja runs at most
# one link per 4 GiB of the machine's memory.
#
# Compiles differ more: measured at their peak resident set with line
# tables, the core's, the platform library's and the engine's test batches
# take up to 2.1 GB, every other library and test batch up to 1.7 GB (most
# about 1 GB), the small libraries (os, qel_util, qel_layout, qel_package)
# and their tests up to 0.7 GB; full debug information and the sanitizers take about 1.4
# times as much. A pool that counts jobs would have to assume the heaviest
# for all: 11 compiles on 24 GB, with four of 15 cores idle most of the
# build. So each compile goes through cmake/memory_gate.sh with what its
# target expects (`qel_compile_weight`), and the gate starts it once the
# running compiles and it fit in the machine's memory less 1 GiB; the pool
# only caps the count.
#
# A weight is what a target's compiles take near their top, not the worst
# one alone: a compile holds its peak for a few seconds of its run, and the
# peaks of the compiles running together do not meet. A cold build with
# the gate open (15 compiles at a time on 24 GB, line tables) used at most
# 16.0 GB in all (13.5 GB at the 90th percentile of the run), where the
# worst peaks of its targets add up to 26 GB; with the worst peaks as
# weights the gate held the build to about 12 compiles and it took 36 s
# longer (316 against 280 s of 475 steps).
cmake_host_system_information(RESULT qel_total_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR qel_link_jobs "${qel_total_mib} / 4096")
if(qel_link_jobs LESS 1)
  set(qel_link_jobs 1)
endif()

# The weights in MiB, line tables: light, normal and heavy targets.
set(QEL_COMPILE_MIB_LIGHT 768)
set(QEL_COMPILE_MIB_NORMAL 1280)
set(QEL_COMPILE_MIB_HEAVY 1792)
set(QEL_COMPILE_BUDGET_MIB "" CACHE STRING "Memory the build's compiles may take together, in MiB (empty: the machine's less 1024)")
if(QEL_COMPILE_BUDGET_MIB)
  set(qel_compile_budget ${QEL_COMPILE_BUDGET_MIB})
else()
  math(EXPR qel_compile_budget "${qel_total_mib} - 1024")
endif()
math(EXPR qel_compile_jobs "${qel_compile_budget} / ${QEL_COMPILE_MIB_LIGHT}")
if(qel_compile_jobs LESS 1)
  set(qel_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qel_link=${qel_link_jobs} qel_compile=${qel_compile_jobs})
set(CMAKE_JOB_POOL_LINK qel_link)
set(CMAKE_JOB_POOL_COMPILE qel_compile)

# The compiler launcher without the gate (ccache.cmake's, or none).
set(QEL_INNER_CXX_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
set(QEL_INNER_C_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
set(QEL_MEMORY_GATE ${CMAKE_SOURCE_DIR}/cmake/memory_gate.sh ${CMAKE_BINARY_DIR}/memory_gate ${qel_compile_budget})

# The weight of CLASS (light, normal or heavy) in MiB for this build.
function(_qel_compile_mib out class)
  string(TOUPPER ${class} _class)
  set(_mib ${QEL_COMPILE_MIB_${_class}})
  if(NOT _mib)
    message(FATAL_ERROR "qel_compile_weight: light, normal or heavy, not '${class}'")
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "asan" OR QEL_FUZZ OR QEL_DEBUG_INFO STREQUAL "full")
    math(EXPR _mib "${_mib} * 7 / 5")
  endif()
  set(${out} ${_mib} PARENT_SCOPE)
endfunction()

# qel_compile_weight(TARGET CLASS): TARGET's compiles wait at the gate for
# the memory of CLASS.
function(qel_compile_weight target class)
  _qel_compile_mib(_mib ${class})
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER "${QEL_MEMORY_GATE};${_mib};${QEL_INNER_CXX_LAUNCHER}"
    C_COMPILER_LAUNCHER "${QEL_MEMORY_GATE};${_mib};${QEL_INNER_C_LAUNCHER}")
endfunction()

# Every other target weighs normal.
_qel_compile_mib(_qel_normal_mib normal)
set(CMAKE_CXX_COMPILER_LAUNCHER ${QEL_MEMORY_GATE} ${_qel_normal_mib} ${QEL_INNER_CXX_LAUNCHER})
set(CMAKE_C_COMPILER_LAUNCHER ${QEL_MEMORY_GATE} ${_qel_normal_mib} ${QEL_INNER_C_LAUNCHER})
