# Each function and object in a section of its own, and the sections that no
# program reaches left out when it links: the runner's code shrinks by about
# a sixth, and with it the pages a process maps in at start (the kernel maps
# code around every page first touched, so unused functions between used
# ones are resident too). Not in the fuzz build, whose coverage sections are
# laid out by GNU ld as they come.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QEL_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()
