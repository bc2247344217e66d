# Linking the test programs (static libraries, debug info, sanitizers) takes
# a few GiB each; with one link per core a sanitizer build can run out of
# memory at the end, when every program links at once. Ninja runs at most
# one link per 4 GiB of the machine's memory; compiles are not limited.
cmake_host_system_information(RESULT qel_total_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR qel_link_jobs "${qel_total_mib} / 4096")
if(qel_link_jobs LESS 1)
  set(qel_link_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qel_link=${qel_link_jobs})
set(CMAKE_JOB_POOL_LINK qel_link)
