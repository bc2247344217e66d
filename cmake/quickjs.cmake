# The JavaScript engine, compiled from the sources that Debian's qjs-src
# package installs. The sources are never copied into this repository.
set(QUICKJS_SOURCE_DIR "/usr/src/quickjs-ng" CACHE PATH "Folder holding quickjs.c")
if(NOT EXISTS "${QUICKJS_SOURCE_DIR}/quickjs.c")
  message(FATAL_ERROR "quickjs.c not found in ${QUICKJS_SOURCE_DIR}: run scripts/setup-deps.sh")
endif()

add_library(quickjs STATIC
  ${QUICKJS_SOURCE_DIR}/quickjs.c
  ${QUICKJS_SOURCE_DIR}/libregexp.c
  ${QUICKJS_SOURCE_DIR}/libunicode.c
  ${QUICKJS_SOURCE_DIR}/dtoa.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QUICKJS_SOURCE_DIR})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
# The engine's own warnings are not ours to fix.
target_compile_options(quickjs PRIVATE -w)
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(quickjs PUBLIC m Threads::Threads)
