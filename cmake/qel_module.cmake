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

# qel_library(NAME [DEPS lib...] [PKG pkgconfig-module...] [EXCLUDE regex...] [UNITY]
#             [TEST_SOURCES regex...] [TEST_PCH header...])
#
# Builds the static library NAME from every .cpp below the calling folder
# except *_test.cpp, and one test executable NAME_tests from the *_test.cpp
# files, registered with CTest. Sources are found with CONFIGURE_DEPENDS so
# that adding a file needs no edit here. Sources matching an EXCLUDE regex
# belong to another library of the same folder. Sources matching a
# TEST_SOURCES regex are test fixtures built on GoogleTest: they go into the
# test program, compiled once rather than inline in every test that uses
# them. TEST_PCH names project headers that the test program precompiles
# beside the common set (precompiled_headers.cmake).
function(qel_library name)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;PKG;TEST_DEPS;EXCLUDE;TEST_SOURCES;TEST_PCH" ${ARGN})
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
  if(ARG_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  if(_tests AND NOT QEL_FUZZ)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} qel_test_support GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      QEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QEL_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    qel_test_pch(${name}_tests ${ARG_TEST_PCH})
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
