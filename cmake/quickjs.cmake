# The JavaScript engine, compiled from the sources that Debian's qjs-src
# package installs. The sources are never copied into this repository.
# The folder is asked of the package (dpkg -L qjs-src); QUICKJS_SOURCE_DIR
# overrides it.
if(NOT QUICKJS_SOURCE_DIR)
  execute_process(COMMAND dpkg -L qjs-src OUTPUT_VARIABLE _qjs_files ERROR_QUIET)
  string(REGEX MATCH "[^\n]*/quickjs\\.c" _qjs_main "${_qjs_files}")
  if(_qjs_main)
    get_filename_component(_qjs_dir "${_qjs_main}" DIRECTORY)
  else()
    set(_qjs_dir "/usr/src/quickjs-ng")
  endif()
  set(QUICKJS_SOURCE_DIR "${_qjs_dir}" CACHE PATH "Folder holding quickjs.c")
endif()
if(NOT EXISTS "${QUICKJS_SOURCE_DIR}/quickjs.c")
  message(FATAL_ERROR "quickjs.c not found in ${QUICKJS_SOURCE_DIR}: run scripts/setup-deps.sh")
endif()

# Two of the engine's files are compiled from the packaged ones with this
# repository's patches applied (cmake/quickjs/*.patch, described in
# cmake/README.md): libregexp.c with libregexp-search.patch, quickjs.c with
# quickjs-frozen-intrinsics.patch and then quickjs-weakref-kept.patch. The
# patched copies are written into the build folder whenever a packaged file
# or a patch changes, and a patch that no longer applies stops the build.
# Their includes ("cutils.h", "quickjs.h", ...) are found in the package's
# folder through the include path.
set(_qjs_patched "${CMAKE_BINARY_DIR}/quickjs_patched")
# Writes the packaged FILE with PATCHES applied in order into the patched
# folder.
function(qel_patch_engine_file file)
  set(patches)
  set(steps)
  set(from "${QUICKJS_SOURCE_DIR}/${file}")
  foreach(name IN LISTS ARGN)
    set(patch "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quickjs/${name}")
    list(APPEND patches "${patch}")
    list(APPEND steps COMMAND patch --quiet --forward --no-backup-if-mismatch --reject-file=-
         -o "${_qjs_patched}/${file}.next" "${from}" "${patch}"
         COMMAND ${CMAKE_COMMAND} -E rename "${_qjs_patched}/${file}.next" "${_qjs_patched}/${file}")
    set(from "${_qjs_patched}/${file}")
  endforeach()
  add_custom_command(
    OUTPUT "${_qjs_patched}/${file}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_qjs_patched}"
    ${steps}
    DEPENDS "${QUICKJS_SOURCE_DIR}/${file}" ${patches}
    COMMENT "Patching the engine's ${file}"
    VERBATIM)
endfunction()
qel_patch_engine_file(libregexp.c libregexp-search.patch)
qel_patch_engine_file(quickjs.c quickjs-frozen-intrinsics.patch quickjs-weakref-kept.patch)

add_library(quickjs STATIC
  ${_qjs_patched}/quickjs.c
  ${_qjs_patched}/libregexp.c
  ${QUICKJS_SOURCE_DIR}/libunicode.c
  ${QUICKJS_SOURCE_DIR}/dtoa.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QUICKJS_SOURCE_DIR})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
# The engine's own warnings are not ours to fix.
target_compile_options(quickjs PRIVATE -w)
# The engine is linked into programs, never into a shared library, so no
# call between its functions can be taken by another object's definition:
# without that assumption (which -fPIC makes) the compiler inlines the
# engine's small public functions (value release, property definition)
# into its interpreter. -O3 on top of it: the interpreter's loop and the
# property paths gain more than the larger code costs (see cmake/README.md,
# "the engine's compile options").
target_compile_options(quickjs PRIVATE -fno-semantic-interposition
  $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(quickjs PUBLIC m Threads::Threads)
