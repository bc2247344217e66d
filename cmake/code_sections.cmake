# Each function and object in a section of its own, and the sections that no
# program reaches left out when it links: the runner's code shrinks by about
# a sixth, and with it the pages a process maps in at start (the kernel maps
# code around every page first touched, so unused functions between used
# ones are resident too). Not in the fuzz build, whose coverage sections are
# laid out by GNU ld as they come.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QEL_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  # The script engine's target was made before these options: it takes them
  # itself, so its unused functions go too and its used ones can be ordered.
  if(TARGET quickjs)
    target_compile_options(quickjs PRIVATE -ffunction-sections -fdata-sections)
  endif()
  # The functions a start runs, gathered together (see
  # src/runner/start_sections.txt): gold places the sections that file names
  # first, in its order, so the start touches a few megabytes of adjacent code
  # instead of pages all over the text. Only where gold takes the file.
  set(QEL_START_SECTIONS ${PROJECT_SOURCE_DIR}/src/runner/start_sections.txt)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=gold;-Wl,--section-ordering-file=${QEL_START_SECTIONS}" QEL_HAVE_SECTION_ORDERING)
endif()
