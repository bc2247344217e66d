# Coverage-guided fuzz targets, built with -DQEL_FUZZ=ON in a build folder of
# their own (make fuzz uses build-fuzz).
#
# GCC compiles everything with AddressSanitizer, UndefinedBehaviorSanitizer
# and -fsanitize-coverage=trace-pc,trace-cmp; the fuzzing driver is
# libFuzzer from the installed clang runtime (libclang-rt-14-dev). That
# libFuzzer takes no coverage from GCC's trace-pc callback, so every program
# links with --wrap=__sanitizer_cov_trace_pc and the calls land in
# src/testing/fuzz/coverage_shim.cpp, which counts them into libFuzzer's
# extra-counters section; the trace-cmp callbacks are libFuzzer's own (the
# shim drops the floating-point ones, which it lacks).
#
# Each target lives in a fuzz/ folder beside the code it tests, declared by
# that folder's CMakeLists.txt with qel_fuzz_target(), with its seed corpus
# in fuzz/corpus/. The target fuzz_targets builds them all; in this mode no
# test programs are made.
#
# The sanitizer build (build type asan) makes the same targets too, outside
# its default build: `cmake --build build-asan --target fuzz_targets` links
# each target's sources with the sanitizer build's libraries and libFuzzer.
# Those programs carry no coverage instrumentation, so they are no use for
# fuzzing; they show that every target still compiles and links, which is
# what CI asks of them, without a third build of every library (the fuzz
# build's coverage flags change every object). `make fuzz-build` remains the
# build that fuzzes.
option(QEL_FUZZ "Build the fuzz targets (in a build folder of their own)" OFF)

set(QEL_FUZZ_TARGETS_UNGUIDED OFF)
if(NOT QEL_FUZZ AND CMAKE_BUILD_TYPE STREQUAL "asan")
  file(GLOB _qel_fuzzer_lib /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(_qel_fuzzer_lib)
    list(GET _qel_fuzzer_lib 0 QEL_FUZZER_LIB)
    set(QEL_FUZZ_TARGETS_UNGUIDED ON)
    add_custom_target(fuzz_targets)
  else()
    message(STATUS "libFuzzer is missing (Debian package libclang-rt-14-dev): no fuzz_targets here")
  endif()
endif()

if(QEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QEL_FUZZ: the fuzz build uses GCC's coverage callbacks")
  endif()
  file(GLOB _qel_fuzzer_lib /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT _qel_fuzzer_lib)
    message(FATAL_ERROR "QEL_FUZZ: libFuzzer is missing (Debian package libclang-rt-14-dev)")
  endif()
  list(GET _qel_fuzzer_lib 0 QEL_FUZZER_LIB)

  set(_qel_fuzz_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(-O1 -g ${_qel_fuzz_san} -fsanitize-coverage=trace-pc,trace-cmp)
  add_link_options(${_qel_fuzz_san} -Wl,--wrap=__sanitizer_cov_trace_pc)
  # Each target links most of the libraries (a unity batch brings in all of
  # its sources), so the programs are large: 47 of them took 12.6 GB. Three
  # things keep the build folder small: a section per function and object,
  # so that the linker leaves out what a target never reaches (the
  # extra-counters section stays, reached through its start and stop
  # symbols); a program that is not position-independent, which needs none
  # of the sanitizers' hundred megabytes of load-time relocations; and
  # compressed line tables, which the sanitizers' symbolizer reads.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections -no-pie -Wl,--compress-debug-sections=zlib)
  # Image decodes within 512 MiB each (os/codec's decode budget), well
  # under the 2 GiB memory limit scripts/run-fuzz.sh gives libFuzzer.
  add_compile_definitions(QEL_FUZZ_DECODE_BUDGET_MIB=512)

  # The shim, linked to every library made after it, so that any program
  # built here resolves the wrapped callback.
  add_library(qel_fuzz_coverage_shim STATIC ${PROJECT_SOURCE_DIR}/src/testing/fuzz/coverage_shim.cpp)
  link_libraries(qel_fuzz_coverage_shim)

  add_custom_target(fuzz_targets)
  set_property(GLOBAL PROPERTY QEL_FUZZ_TARGET_LIST "")
endif()

# qel_fuzz_target(NAME SOURCES file... [DEPS lib...] [CORPUS dir])
#
# A libFuzzer program NAME from the sources (paths relative to the calling
# fuzz/ folder), linked with the libraries it tests; its seeds are the
# calling folder's corpus/, or CORPUS (relative to it) where the code's test
# data already serves. The first source is the target's own (the others are
# sources of the code under test that the fuzz build makes no library of).
#
# Outside the fuzz build the target is also entered in the seeds test
# (fuzz_seeds_tests, see qel_add_fuzz_targets): its own source, its entry
# point renamed, runs over its seeds there.
function(qel_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  if(ARG_CORPUS)
    get_filename_component(_corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT QEL_FUZZ)
    list(GET ARG_SOURCES 0 _own)
    get_filename_component(_own ${_own} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY QEL_FUZZ_SEED_TARGETS ${name})
    set_property(GLOBAL PROPERTY QEL_FUZZ_SEED_SOURCE_${name} ${_own})
    set_property(GLOBAL PROPERTY QEL_FUZZ_SEED_CORPUS_${name} ${_corpus})
    set_property(GLOBAL APPEND PROPERTY QEL_FUZZ_SEED_DEPS ${ARG_DEPS})
  endif()
  if(NOT QEL_FUZZ AND NOT QEL_FUZZ_TARGETS_UNGUIDED)
    return()
  endif()
  if(QEL_FUZZ_TARGETS_UNGUIDED)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${QEL_FUZZER_LIB})
  add_dependencies(fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY QEL_FUZZ_TARGET_LIST
               "$<TARGET_FILE:${name}> ${_corpus}")
endfunction()

# The seeds test: one test program, fuzz_seeds_tests, holding every fuzz
# target's own source, each compiled once with its entry point renamed
# (qel_fuzz_entry_NAME) and linked with the libraries the targets test; a
# generated table names each target's entry and seed folder, and the test
# runs each seed through its target's entry (src/testing/fuzz/seeds_test.cpp).
# A harness that aborts on one of its own seeds, or a seed that finds a fault
# of the code, fails the normal tests. One program keeps it cheap: its link
# is one more of a test program, where a seed runner a target would be
# seventy links of most of the libraries (its own compiles and link took
# 57 s of CPU, 34 s at -j 4, with the libraries built; every seed runs in
# 0.15 s, so one shard).
#
# The targets' own sources must not share a global name other than their
# entry point: they link into one program.
function(_qel_fuzz_seeds_tests)
  get_property(_names GLOBAL PROPERTY QEL_FUZZ_SEED_TARGETS)
  get_property(_deps GLOBAL PROPERTY QEL_FUZZ_SEED_DEPS)
  list(REMOVE_DUPLICATES _deps)
  set(_sources "")
  set(_declarations "")
  set(_rows "")
  foreach(name IN LISTS _names)
    get_property(_own GLOBAL PROPERTY QEL_FUZZ_SEED_SOURCE_${name})
    get_property(_corpus GLOBAL PROPERTY QEL_FUZZ_SEED_CORPUS_${name})
    set_source_files_properties(${_own} PROPERTIES
      COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=qel_fuzz_entry_${name}")
    list(APPEND _sources ${_own})
    string(APPEND _declarations "extern \"C\" int qel_fuzz_entry_${name}(const std::uint8_t*, std::size_t);\n")
    string(APPEND _rows "    {\"${name}\", qel_fuzz_entry_${name}, \"${_corpus}\"},\n")
  endforeach()
  set(_table ${CMAKE_BINARY_DIR}/fuzz_seeds/fuzz_target_table.cpp)
  file(CONFIGURE OUTPUT ${_table} @ONLY CONTENT
"// Generated by cmake/fuzz.cmake: every fuzz target's entry and seed folder.
#include \"testing/fuzz/seeds.h\"

${_declarations}
namespace qel_testing::fuzz {

std::span<const SeededTarget> fuzz_targets() {
  static const SeededTarget kTargets[] = {
${_rows}  };
  return kTargets;
}

}  // namespace qel_testing::fuzz
")
  add_executable(fuzz_seeds_tests ${PROJECT_SOURCE_DIR}/src/testing/fuzz/seeds_test.cpp ${_table} ${_sources})
  target_include_directories(fuzz_seeds_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fuzz_seeds_tests PRIVATE ${_deps} os qel_test_support GTest::gtest_main)
  target_compile_options(fuzz_seeds_tests PRIVATE ${QEL_TEST_FILE_OPTIONS})
  qel_add_gtests(fuzz_seeds_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} SHARDS 1)
endfunction()

# Adds every fuzz/ folder below src/ and, in the fuzz build, writes
# fuzz_targets.txt, one line per target: the program and its seed folder
# (what scripts/run-fuzz.sh runs; the sanitizer build's unguided programs
# are not listed). Every other build makes the seeds test.
function(qel_add_fuzz_targets)
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt)
  list(FILTER _lists INCLUDE REGEX "/fuzz/CMakeLists\\.txt$")
  foreach(list_file IN LISTS _lists)
    get_filename_component(_dir ${list_file} DIRECTORY)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_dir})
    add_subdirectory(${_dir} ${CMAKE_BINARY_DIR}/${_rel})
  endforeach()
  if(QEL_FUZZ)
    get_property(_targets GLOBAL PROPERTY QEL_FUZZ_TARGET_LIST)
    list(JOIN _targets "\n" _text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${_text}\n")
  else()
    _qel_fuzz_seeds_tests()
  endif()
endfunction()
