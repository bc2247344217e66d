# Ninja job pools that keep a build within the machine's memory, whatever
# -j asks for.
#
# Linking the test programs (static libraries, debug info, sanitizers) takes
# a few GiB each; with one link per core a sanitizer build can run out of
# memory at the end, when every program links at once. Ninja runs at most
# one link per 4 GiB of the machine's memory.
#
# A compile of a unity batch of test files takes up to about 2 GiB, and
# about 2.5 GiB instrumented: ninja runs at most one compile per
# QEL_COMPILE_JOB_MIB of memory (2048, or 2816 in the sanitizer build).
cmake_host_system_information(RESULT qel_total_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR qel_link_jobs "${qel_total_mib} / 4096")
if(qel_link_jobs LESS 1)
  set(qel_link_jobs 1)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "asan")
  set(_qel_compile_mib 2816)
else()
  set(_qel_compile_mib 2048)
endif()
set(QEL_COMPILE_JOB_MIB ${_qel_compile_mib} CACHE STRING "Memory a compile job may take, in MiB")
math(EXPR qel_compile_jobs "${qel_total_mib} / ${QEL_COMPILE_JOB_MIB}")
if(qel_compile_jobs LESS 1)
  set(qel_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qel_link=${qel_link_jobs} qel_compile=${qel_compile_jobs})
set(CMAKE_JOB_POOL_LINK qel_link)
set(CMAKE_JOB_POOL_COMPILE qel_compile)
