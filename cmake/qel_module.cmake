# The test files themselves are optimised for debugging (-Og) in the
# optimised build types, as the whole sanitizer build is: at -O2 most of
# their compile time went to generating code that only drives the
# libraries, which keep the build type's optimisation.
set(QEL_TEST_FILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-Og>)

# Test registration: each test program runs in shards (QEL_TEST_SHARDS):
# shard k of n is one CTest test, a process that runs every nth test of the
# program (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), in the
# program's order. A process a test spent most of the tests' time starting
# processes: 8,205 tests took 60 s two a core on 8 cores, in 54 shards 26 s;
# under the sanitizers, where a start of an instrumented program costs about
# 0.3 s and 300 MB (the instrumented globals' registration, the static
# initialisers, the leak check at exit), 4 min 53 s against 48 s. A failing
# shard prints the failing tests' names and output (--gtest_brief), and
# `PROGRAM --gtest_filter=NAME` runs one test alone;
# -DQEL_TEST_SHARDS=OFF makes every test a CTest test of its own again (a
# process each, `ctest -R NAME`). Death tests re-run the program for their
# child (GTEST_DEATH_TEST_STYLE=threadsafe), since a shard's earlier tests
# may have left threads running that a plain fork would copy mid-lock.
option(QEL_TEST_SHARDS "Run each test program in shards, not a process a test" ON)

# qel_add_gtests(TARGET WORKING_DIRECTORY DIR SHARDS N [SLOW tests...]):
# registers TARGET's tests, as one CTest test each, or as N shards with
# QEL_TEST_SHARDS. N follows the program's share of the tests' time, so that
# its shards take about as long as each other's and every core has one to
# run. A shard takes every Nth test whatever its length, so that two tests
# of several seconds each may land in one shard and set the run's wall
# time: each of the SLOW tests (full names) runs as a CTest test of its own
# instead, started before the rest (its COST), and the shards leave them
# out. A SLOW name that no longer names a test fails its CTest test, so the
# list cannot go stale unnoticed.
function(qel_add_gtests target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;SHARDS" "SLOW" ${ARGN})
  if(NOT QEL_TEST_SHARDS)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    return()
  endif()
  set(_rest "")
  if(ARG_SLOW)
    foreach(test IN LISTS ARG_SLOW)
      set(_name ${target}/${test})
      add_test(NAME ${_name} COMMAND ${target} --gtest_brief=1 --gtest_filter=${test}
               WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
      set_tests_properties(${_name} PROPERTIES
        COST 1000
        FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests"
        ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
    endforeach()
    list(JOIN ARG_SLOW ":" _slow)
    set(_rest "--gtest_filter=-${_slow}")
  endif()
  math(EXPR _last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${_last})
    math(EXPR _k "${i} + 1")
    set(_name ${target}/shard-${_k}-of-${ARG_SHARDS})
    add_test(NAME ${_name} COMMAND ${target} --gtest_brief=1 ${_rest} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set_tests_properties(${_name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i};GTEST_DEATH_TEST_STYLE=threadsafe")
  endforeach()
endfunction()

# Sets OUT to TRUE when FILE matches one of the regexes that follow.
function(_qel_matches_any out file)
  set(${out} FALSE PARENT_SCOPE)
  foreach(pattern IN LISTS ARGN)
    if(file MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Unity builds: a library's sources, and its test program's, compile in
# batches of QEL_UNITY_BATCH files, each batch one translation unit that
# includes them in turn. The headers that the files of a batch share are
# parsed, and their templates instantiated, once per batch instead of once
# per file: most of a file's compile time here goes to that. A file's own
# names stay its own: a file-local name that another file of its folder also
# defines is a compile error in a unity build, so each such name lives once,
# in a header both include, or is named for its file. -DQEL_UNITY=OFF builds
# file by file (a file that leans on a header it does not include shows
# there).
option(QEL_UNITY "Compile libraries and test programs in unity batches" ON)
set(QEL_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

# Files that still define a file-local name that a neighbour in their batch
# also defines compile alone: cmake/unity_skip.txt, one path below the
# project folder a line. Giving such a name one home takes its file off the
# list.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity_skip.txt QEL_UNITY_SKIP)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unity_skip.txt)

# qel_unity(TARGET [BATCH]): TARGET compiles in unity batches of BATCH files
# (QEL_UNITY_BATCH unless given).
function(qel_unity target)
  if(NOT QEL_UNITY)
    return()
  endif()
  set(_batch ${QEL_UNITY_BATCH})
  if(ARGC GREATER 1 AND ARGV1)
    set(_batch ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_batch})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every file is an included one, and GCC warns of a type of
    # the file's own that uses a file-local type, which only a header could
    # make a fault.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(_sources ${target} SOURCES)
  foreach(f IN LISTS _sources)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${f})
    if(_rel IN_LIST QEL_UNITY_SKIP)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# qel_library(NAME [DEPS lib...] [PKG pkgconfig-module...] [EXCLUDE regex...]
#             [TEST_SOURCES regex...] [TEST_PCH header...] [UNITY_BATCH n]
#             [TEST_UNITY_BATCH n] [TEST_SHARDS n] [TEST_SLOW tests...])
#
# Builds the static library NAME from every .cpp below the calling folder
# except *_test.cpp, and one test executable NAME_tests from the *_test.cpp
# files, registered with CTest. Sources are found with CONFIGURE_DEPENDS so
# that adding a file needs no edit here. Sources matching an EXCLUDE regex
# belong to another library of the same folder. Sources matching a
# TEST_SOURCES regex are test fixtures built on GoogleTest: they go into the
# test program, compiled once rather than inline in every test that uses
# them. TEST_PCH names project headers that the test program precompiles
# beside the common set (precompiled_headers.cmake). WEIGHT and TEST_WEIGHT
# (light, normal or heavy; normal unless given) are what a compile of the
# library and of its test program takes at its peak (link_pool.cmake).
# UNITY_BATCH and TEST_UNITY_BATCH set the batch size of the library and of
# its test program (QEL_UNITY_BATCH unless given; the test program's outside
# the sanitizer build): for a large target whose files share most of their
# headers, where bigger batches parse them fewer times and still leave
# enough batches to run side by side. TEST_SHARDS is the number of shards
# its test program runs in where tests run in shards (qel_add_gtests; 1
# unless given), TEST_SLOW the tests that run outside the shards.
function(qel_library name)
  cmake_parse_arguments(ARG "" "WEIGHT;TEST_WEIGHT;UNITY_BATCH;TEST_UNITY_BATCH;TEST_SHARDS" "DEPS;PKG;TEST_DEPS;EXCLUDE;TEST_SOURCES;TEST_PCH;TEST_SLOW" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_src "")
  set(_tests "")
  foreach(f IN LISTS _all)
    _qel_matches_any(_excluded ${f} ${ARG_EXCLUDE})
    if(_excluded)
      continue()
    endif()
    _qel_matches_any(_test_source ${f} ${ARG_TEST_SOURCES})
    if(f MATCHES "_test\\.cpp$" OR _test_source)
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  if(NOT _src)
    # A library whose code is all in headers so far still links as one.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_stub} "")
    list(APPEND _src ${_stub})
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  foreach(p IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER ${p} _id)
    pkg_check_modules(PKG_${_id} REQUIRED IMPORTED_TARGET ${p})
    target_link_libraries(${name} PUBLIC PkgConfig::PKG_${_id})
  endforeach()
  qel_unity(${name} ${ARG_UNITY_BATCH})
  if(ARG_WEIGHT)
    qel_compile_weight(${name} ${ARG_WEIGHT})
  endif()
  if(_tests AND NOT QEL_FUZZ)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} qel_test_support GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      QEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QEL_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    target_compile_options(${name}_tests PRIVATE ${QEL_TEST_FILE_OPTIONS})
    qel_test_pch(${name}_tests ${ARG_TEST_PCH})
    # The sanitizer build's test programs keep QEL_UNITY_BATCH: there larger
    # batches save about a tenth of the CPU, for up to a quarter more memory
    # and single batches of two to three and a half minutes.
    if(CMAKE_BUILD_TYPE STREQUAL "asan")
      qel_unity(${name}_tests)
    else()
      qel_unity(${name}_tests ${ARG_TEST_UNITY_BATCH})
    endif()
    if(ARG_TEST_WEIGHT)
      qel_compile_weight(${name}_tests ${ARG_TEST_WEIGHT})
    endif()
    if(NOT ARG_TEST_SHARDS)
      set(ARG_TEST_SHARDS 1)
    endif()
    qel_add_gtests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} SHARDS ${ARG_TEST_SHARDS}
                   SLOW ${ARG_TEST_SLOW})
  endif()
endfunction()
