# Precompiled headers for the test programs and the benchmarks. Most of
# their files include the same standard headers, GoogleTest (or Google
# Benchmark) and {fmt}; each program compiles those once into its header
# instead of every file parsing them again. A library's test program may add
# project headers that nearly all of its tests include (qel_library's
# TEST_PCH): a header there is parsed once per program, but every test file
# of the program then sees it, and an edit of it builds them all again, so
# only stable headers that most tests include belong there.
#
# The libraries take none: a library file includes what it uses, and a
# change to one header rebuilds only the files that include it.
#
# ccache caches the compiles that use them (the sloppiness set in
# ccache.cmake). -DQEL_PCH=OFF builds without them, which shows a file that
# leans on a header it does not include.
option(QEL_PCH "Precompiled headers for the test programs and benchmarks" ON)

set(QEL_PCH_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <filesystem>
  <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <sstream>
  <string> <string_view> <thread> <tuple> <unordered_map> <unordered_set> <utility> <variant>
  <vector>
  <fmt/format.h>)

# qel_test_pch(TARGET [header...]): the test program's precompiled header,
# the common set and the given project headers (paths below src/, included
# in angle brackets so that the generated header names no folder of this
# checkout and ccache serves another clone from the same entries).
function(qel_test_pch target)
  if(QEL_PCH)
    set(_project "")
    foreach(h IN LISTS ARGN)
      list(APPEND _project <${h}>)
    endforeach()
    target_precompile_headers(${target} PRIVATE ${QEL_PCH_STANDARD_HEADERS} <gtest/gtest.h> ${_project})
  endif()
endfunction()

# qel_bench_pch(TARGET [FIRST]): the benchmarks share one precompiled
# header, made with the first of them (their compile options are the same).
function(qel_bench_pch target)
  if(NOT QEL_PCH)
    return()
  endif()
  get_property(_first GLOBAL PROPERTY QEL_BENCH_PCH_TARGET)
  if(NOT _first)
    target_precompile_headers(${target} PRIVATE ${QEL_PCH_STANDARD_HEADERS} <benchmark/benchmark.h>)
    set_property(GLOBAL PROPERTY QEL_BENCH_PCH_TARGET ${target})
  else()
    target_precompile_headers(${target} REUSE_FROM ${_first})
  endif()
endfunction()
