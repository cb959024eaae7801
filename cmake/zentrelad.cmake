# One function adds a module: libzentrelad-<name>.so from source/<name>, its module dependencies,
# its system libraries, and the test program built from test/<name> when that folder exists.
#
#   zn_add_module(<name> PREFIX <prefix>... [DEPS <module>...] [RECORD_DEPS <module>...]
#                 [LIBS <library>...] [TEST_LIBS <library>...])
#
# DEPS is the one place a module's dependencies are written: they are linked, and they fill the
# module record through the generated zn_module_<name>.h.
# RECORD_DEPS: dependencies written into the record only, never linked, which the loader brings in
# by name first (bn names "openssl"); they are built before the module.
# TEST_LIBS: peers only the test program links (the library never does).
# A source of the module that includes a header of a module outside DEPS (and their DEPS) fails
# the build; tools/build/layers-<name>, where it exists, holds the layers of the module's files,
# which the CTest test layers-<name> checks.
# The CTest test spelled-<name> checks that every name the library exports is spelled out in a
# header of source/<name>, so grep and a tags file find it (tools/build/check-spelled).
# PREFIX names the C API the library exports, written for every module (usually its name); of its internal names
# (<prefix>___...) it exports those on source/<name>/<name>.exports and, in a tree that builds tests,
# benchmarks or fuzz targets, those on source/<name>/<name>.test-exports. A generated version script
# keeps every other symbol inside the library, and the CTest test exports-<name> checks the
# dynamic symbol table against both (tools/build/check-exports).

# Reports name a file by its path below the tree without extension (source/pb/sys/pb_abort_linux).
function(zn_set_source_names)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.[^./]*$" "" rel "${rel}")
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS "PB___SOURCE_FILE=\"${rel}\"")
  endforeach()
endfunction()

# The library exports its C API, the names that start with one of the prefixes and an upper-case
# letter (pbStringCreate), and of its internal names (pb___...) only those on its lists:
# source/<name>/<name>.exports, in every build (sort records, the module object, its version marker and
# what other libraries and programs bind), and source/<name>/<name>.test-exports, only in a tree that
# builds tests, benchmarks or fuzz targets (what test code alone calls); tools/build/export-list
# computes both. Nothing else: no other internals, no C++, no helpers of other code linked in.
# Without a list every internal name is exported and the export check fails.
# names: the few C API names no prefix covers (misc's tzsetwall), exported as they stand.
function(zn_export_only_prefixes target name names)
  set(list ${CMAKE_SOURCE_DIR}/source/${name}/${name}.exports)
  set(test_list ${CMAKE_SOURCE_DIR}/source/${name}/${name}.test-exports)
  set(globals "")
  foreach(exact IN LISTS names)
    string(APPEND globals "    ${exact};\n")
  endforeach()
  foreach(prefix IN LISTS ARGN)
    string(APPEND globals "    ${prefix}[A-Z]*;\n    ${prefix}_[!_]*;\n    ${prefix}__[!_]*;\n")
  endforeach()
  if(EXISTS ${list})
    set(lists ${list})
    if((ZN_TESTS OR ZN_BENCH OR ZN_FUZZ) AND EXISTS ${test_list})
      list(APPEND lists ${test_list})
    endif()
    foreach(l IN LISTS lists)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${l})
      file(STRINGS ${l} internals REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
      foreach(internal IN LISTS internals)
        string(APPEND globals "    ${internal};\n")
      endforeach()
    endforeach()
  else()
    foreach(prefix IN LISTS ARGN)
      string(APPEND globals "    ${prefix}___*;\n")
    endforeach()
  endif()
  set(script ${CMAKE_BINARY_DIR}/generated/${name}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n${globals}  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  if(ZN_TESTS)
    set(check ${CMAKE_SOURCE_DIR}/tools/build/check-exports)
    if(ZN_SANITIZE)
      set(check ${check} --sanitize ${ZN_SANITIZE})
    endif()
    # Which list a name belongs on is judged from the tree's objects, which a build from selected
    # test files (ThreadSanitizer's) has only some of.
    if(NOT ZN_TEST_FILES_MATCHING)
      set(check ${check} --uses ${CMAKE_BINARY_DIR})
    endif()
    foreach(exact IN LISTS names)
      set(check ${check} --name ${exact})
    endforeach()
    add_test(NAME exports-${name} COMMAND ${check} --list ${list} --test-list ${test_list}
                                          $<TARGET_FILE:${target}> ${ARGN})
  endif()
endfunction()

# The build of target fails when a file of source/<name> includes a header of a module that is
# not name itself or one of its dependencies (DEPS, and theirs); a program or a library checks
# alike. The stamp is made again whenever a file of the folder changes.
function(zn_check_module_includes target name)
  set(allowed ${name})
  foreach(dep IN LISTS ARGN)
    get_property(deps GLOBAL PROPERTY ZN_INCLUDABLE_${dep})
    list(APPEND allowed ${dep} ${deps})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY ZN_INCLUDABLE_${name} ${allowed})
  list(JOIN allowed " " shown)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/${name}/*)
  set(check ${CMAKE_SOURCE_DIR}/tools/build/check-includes)
  set(stamp ${CMAKE_BINARY_DIR}/generated/${name}.includes)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${check} deps ${CMAKE_SOURCE_DIR}/source ${name} ${allowed} --stamp ${stamp}
                     DEPENDS ${check} ${files}
                     COMMENT "Checking that ${name} includes headers of ${shown} only")
  add_custom_target(${target}-includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}-includes)
endfunction()

# What the build knows of a module, for its record (PB_MODULE_DEFINE): zn_module_<name>.h with the
# module's name and its dependencies as a blank-separated list.
function(zn_module_header target name)
  set(deps ${ARGN})
  list(SORT deps)
  list(JOIN deps " " ZN_MODULE_DEPENDENCIES)
  set(ZN_MODULE_NAME ${name})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zn_module.h.in ${CMAKE_BINARY_DIR}/generated/zn_module_${name}.h @ONLY)
  target_compile_definitions(${target} PRIVATE "ZN_MODULE_HEADER=\"zn_module_${name}.h\"")
  # The record's build time (zn___ProductBuildTime), a file of its own (added after the batches).
  set(time ${CMAKE_BINARY_DIR}/generated/zn_build_time.cpp)
  target_sources(${target} PRIVATE ${time})
endfunction()

# Library sources compile in batches: one translation unit includes up to <batch> files of one
# folder, so the headers they share are read once. A file-local name must then be unique in its
# batch; a collision is renamed, not left out of the batch. Generated tables ("Generated by" at the
# top) are batched apart from the written code, so a change to one rebuilds no written code. Each
# batched file keeps its own PB___SOURCE_FILE, defined before it is included, and its own
# definitions (its source's COMPILE_DEFINITIONS), defined before it and undefined after. <alone>: files (below
# source/<module>) that compile alone for a reason given where they are listed; a file in
# ZN_BATCH_OUTSIDE (full paths: files with options of their own) is left to its caller.
# The batches are written by the build, not CMake's unity builds: those include each file by its full
# path, which differs in every clone, so ccache would never find a batch compiled in another
# checkout. A batch names its files below the tree (-iquote the tree), the same in every clone.
set(ZN_UNITY ON CACHE BOOL "Compile library sources in batches")
# Test files batch alike; each keeps its file-local names in a namespace named after the file.
set(ZN_TEST_BATCH 8 CACHE STRING "Batch size of the test programs' files (below 2: none)")
set(ZN_UNITY_BATCH "" CACHE STRING "Batch size for every library (to measure; empty: each module's own)")
function(zn_batch_sources target batch alone)
  set(srcs ${ARGN})
  if(ZN_BATCH_OUTSIDE)
    list(REMOVE_ITEM srcs ${ZN_BATCH_OUTSIDE})
  endif()
  if(ZN_UNITY_BATCH)
    set(batch ${ZN_UNITY_BATCH})
  endif()
  if(NOT ZN_UNITY OR batch LESS 2)
    zn_set_source_names(${srcs})
    return()
  endif()
  set(loose "")
  set(groups "")
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/source ${src})
    string(REGEX REPLACE "^[^/]*/(.*)" "\\1" rel "${rel}")
    if(rel IN_LIST alone)
      list(APPEND loose ${src})
      continue()
    endif()
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR} ${dir})
    file(STRINGS ${src} generated LIMIT_INPUT 2048 LIMIT_COUNT 1 REGEX "Generated by")
    if(generated)
      string(APPEND group "_tables")
    endif()
    string(MAKE_C_IDENTIFIER "${group}" group)
    list(APPEND groups ${group})
    list(APPEND files_${group} ${src})
  endforeach()
  zn_set_source_names(${loose})
  # Each group in equal batches (22 files at 16 make two of 11), so they build side by side.
  list(REMOVE_DUPLICATES groups)
  set(batches_dir ${CMAKE_BINARY_DIR}/batches/${target})
  set(made "")
  # A batched file leaves the target's own sources (a source property would reach every target of
  # the directory that lists the file too).
  # The files themselves stay listed in ZN_BATCHED_SOURCES, for what reads a target's code.
  get_target_property(own ${target} SOURCES)
  foreach(group IN LISTS groups)
    list(SORT files_${group})
    list(LENGTH files_${group} count)
    math(EXPR batches "(${count} + ${batch} - 1) / ${batch}")
    set(i 0)
    foreach(src IN LISTS files_${group})
      math(EXPR n "${i} * ${batches} / ${count}")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      string(REGEX REPLACE "\\.[^./]*$" "" name "${rel}")
      set(defines "")
      set(undefines "")
      get_source_file_property(definitions ${src} COMPILE_DEFINITIONS)
      if(definitions)
        foreach(definition IN LISTS definitions)
          string(REGEX REPLACE "=.*" "" macro "${definition}")
          set(value 1)
          if(definition MATCHES "=(.*)")
            set(value "${CMAKE_MATCH_1}")
          endif()
          string(APPEND defines "#define ${macro} ${value}\n")
          string(APPEND undefines "#undef ${macro}\n")
        endforeach()
      endif()
      string(APPEND text_${group}_${n}
             "#undef PB___SOURCE_FILE\n#define PB___SOURCE_FILE \"${name}\"\n${defines}#include \"${rel}\"\n${undefines}")
      math(EXPR i "${i} + 1")
    endforeach()
    math(EXPR last "${batches} - 1")
    foreach(n RANGE ${last})
      set(out ${batches_dir}/${group}_${n}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "/* A batch of ${target}'s sources, written by the build. */\n${text_${group}_${n}}")
      list(APPEND made ${out})
    endforeach()
    list(REMOVE_ITEM own ${files_${group}})
    set_property(TARGET ${target} APPEND PROPERTY ZN_BATCHED_SOURCES ${files_${group}})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${own} ${made})
  set_source_files_properties(${made} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
  # GCC warns of a struct with a field of file-local type when the struct is defined outside the
  # main file, as every batched file is; alone, the same code is silent.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Each library may read a precompiled header of the standard headers most of its batches include:
# with clang, a batch then compiles about a tenth faster (the sanitizer trees turn it on with the
# test header, see the Makefile's SAN_PCH). GCC reads its larger header about as slowly as it parses
# the headers, so the release tree goes without. Each library makes its own, with its own flags.
option(ZN_LIB_PCH "Libraries read a precompiled header of the standard headers" OFF)
set(ZN_LIB_PCH_HEADERS <algorithm> <array> <atomic> <memory> <mutex> <span> <string> <string_view>
    <utility> <vector> <errno.h> <stdint.h> <string.h> <unistd.h>)
function(zn_add_module name)
  cmake_parse_arguments(M "" "BATCH" "PREFIX;NAMES;DEPS;RECORD_DEPS;LIBS;TEST_LIBS;ALONE" ${ARGN})
  if(NOT M_PREFIX)
    message(FATAL_ERROR "zn_add_module(${name}): PREFIX names the C API the library exports")
  endif()
  if(NOT M_BATCH)
    set(M_BATCH 16)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/${name}/*.cpp)
  set(target zentrelad-${name})
  add_library(${target} SHARED ${srcs})
  zn_batch_sources(${target} ${M_BATCH} "${M_ALONE}" ${srcs})
  if(ZN_LIB_PCH)
    target_precompile_headers(${target} PRIVATE ${ZN_LIB_PCH_HEADERS})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/source ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${ZN_LIB_OPT})
  # Calls within a library go straight to its own functions, not through its PLT.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  if(ZN_LTO)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION TRUE)
  endif()
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(${target} PUBLIC zentrelad-${dep})
  endforeach()
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  foreach(dep IN LISTS M_RECORD_DEPS)
    add_dependencies(${target} zentrelad-${dep})
  endforeach()
  if(ZN_LIBS_NO_UNDEFINED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  zn_export_only_prefixes(${target} ${name} "${M_NAMES}" ${M_PREFIX})
  zn_module_header(${target} ${name} ${M_DEPS} ${M_RECORD_DEPS})
  zn_check_module_includes(${target} ${name} ${M_DEPS})
  if(ZN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tools/build/layers-${name})
    add_test(NAME layers-${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/build/check-includes layers
                                         ${CMAKE_SOURCE_DIR}/tools/build/layers-${name} ${CMAKE_SOURCE_DIR}/source/${name})
  endif()
  set(tsrcs "")
  if(ZN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/test/${name})
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/test/${name}/*.cpp)
    list(FILTER tsrcs EXCLUDE REGEX "/test/${name}/support/")
    zn_test_support_library(${name})
    zn_select_test_files(tsrcs ${name})
  endif()
  # A build that selects test files makes only the libraries its test programs link, and checks the
  # spelling of those it makes for its own programs (the full test tree checks every library).
  if(ZN_TEST_FILES_MATCHING AND NOT tsrcs)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  elseif(ZN_TESTS)
    add_test(NAME spelled-${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/build/check-spelled $<TARGET_FILE:${target}>
                                          ${CMAKE_SOURCE_DIR}/source ${name})
  endif()
  if(tsrcs)
    add_executable(${target}-test ${tsrcs})
    zn_batch_sources(${target}-test ${ZN_TEST_BATCH} "" ${tsrcs})
    zn_test_program(${target}-test)
    zn_test_pch(${target}-test)
    target_link_libraries(${target}-test PRIVATE ${target} zentrelad-testsupport GTest::gtest GTest::gmock
                          ${M_TEST_LIBS})
    if(TARGET ${target}-testsupport)
      target_link_libraries(${target}-test PRIVATE ${target}-testsupport)
    endif()
    zn_add_gtest_suites(${target}-test)
  endif()
endfunction()

# test/<name>/support: helpers of the module's tests that other modules' tests use too (the tr tests'
# recording trace backend), built once as the library zentrelad-<name>-testsupport, which the
# module's test program links and others name in their TEST_LIBS.
function(zn_test_support_library name)
  file(GLOB ssrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/test/${name}/support/*.cpp)
  if(NOT ssrcs OR TARGET zentrelad-${name}-testsupport)
    return()
  endif()
  zn_set_source_names(${ssrcs})
  add_library(zentrelad-${name}-testsupport STATIC ${ssrcs})
  zn_test_program(zentrelad-${name}-testsupport)
  zn_test_pch(zentrelad-${name}-testsupport)
  target_link_libraries(zentrelad-${name}-testsupport PUBLIC zentrelad-${name} zentrelad-testsupport)
endfunction()

# A program of the product from source/<name>: linked against the listed modules only.
function(zn_add_program name)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/${name}/*.cpp)
  zn_set_source_names(${srcs})
  add_executable(${name} ${srcs})
  if(ZN_TEST_FILES_MATCHING)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_compile_options(${name} PRIVATE ${ZN_LIB_OPT})
  foreach(dep IN LISTS P_DEPS)
    target_link_libraries(${name} PRIVATE zentrelad-${dep})
  endforeach()
  zn_check_module_includes(${name} ${name} ${P_DEPS})
endfunction()

# With ZN_TEST_FILES_MATCHING set (a regular expression), a test program is built from only the files
# whose text matches it: the ThreadSanitizer build compiles the files with concurrency tests, not all.
# Any edit of a test file configures again, so the choice follows the files. A program that keeps
# a file also keeps the module's environment (<name>_test_env.cpp) and every helper file
# (*_test_support.cpp), which a kept file may call.
set(ZN_TEST_FILES_MATCHING "" CACHE STRING "Build test programs from the test files matching this only")
function(zn_select_test_files var name)
  if(NOT ZN_TEST_FILES_MATCHING)
    return()
  endif()
  set(kept "")
  set(always "")
  foreach(src IN LISTS ${var})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    get_filename_component(file ${src} NAME)
    if(file STREQUAL "${name}_test_env.cpp" OR file MATCHES "_test_support\\.cpp$")
      list(APPEND always ${src})
      continue()
    endif()
    file(STRINGS ${src} hits REGEX "${ZN_TEST_FILES_MATCHING}" LIMIT_COUNT 1)
    if(hits)
      list(APPEND kept ${src})
    endif()
  endforeach()
  # A module with no matching test file gets no program at all.
  if(kept)
    list(APPEND kept ${always})
  endif()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# A test program starts once per suite and once per death test case, so its start-up counts: it is
# linked as a plain (not position-independent) executable, which leaves the loader no relocation of
# its own to do (some 600,000 in an ASan build, a third of the start-up).
function(zn_test_program target)
  target_compile_options(${target} PRIVATE ${ZN_TEST_OPT})
  # No test catches or throws: without exception handling the test code compiles a tenth faster
  # (no landing pads in every function that holds a std::string). An exception from a library still
  # reaches GoogleTest's handler, which reports it as a failure of the test.
  target_compile_options(${target} PRIVATE -fno-exceptions)
  # GCC makes the static data of every UBSan check an ASan global of its own: some 330,000 in the
  # test code, registered at each start and poisoned with their redzones, a third of the start-up.
  # Test code keeps its heap and stack checks; the libraries keep their globals checked.
  if(ZN_SANITIZE MATCHES address AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=asan-globals=0)
  elseif(ZN_SANITIZE MATCHES address)
    target_compile_options(${target} PRIVATE "SHELL:-mllvm -asan-globals=0")
  endif()
  # ThreadSanitizer wants a position-independent program. A support library of the tests goes into
  # those programs only: compiled as they are (not as a shared library's -fPIC code), it may take
  # their precompiled header.
  if(NOT ZN_SANITIZE MATCHES thread)
    target_compile_options(${target} PRIVATE -fno-pie)
    target_link_options(${target} PRIVATE -no-pie)
  else()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${target} PRIVATE -fPIE)
    endif()
  endif()
endfunction()

# Test programs read GoogleTest and the standard headers most tests use from one precompiled header,
# built once by a small program with the test programs' flags (GCC takes a header only when they
# agree). No pb header goes in: each file's PB___SOURCE_FILE differs, and pb/sys/pb_abort.h tests it.
set(ZN_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <fstream> <functional> <map>
    <memory> <mutex> <random> <set> <sstream> <string> <thread> <vector> <stdio.h> <stdlib.h>
    <unistd.h> <sys/wait.h>)
# A clang header embeds its own path below the build directory and the time it was configured, so
# every compilation that reads it misses ccache in a fresh clone: a tree built once from a fresh clone
# (CI) goes without it and takes every unchanged test object from the cache.
option(ZN_TEST_PCH "Test programs read a precompiled header" ON)
function(zn_test_pch target)
  if(NOT ZN_TEST_PCH)
    return()
  endif()
  if(NOT TARGET zentrelad-test-pch)
    zn_pch_program(zentrelad-test-pch GTest::gtest ${ZN_TEST_PCH_HEADERS})
    zn_test_program(zentrelad-test-pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM zentrelad-test-pch)
endfunction()

# zn_pch_program(<name> <library> <header>...): an empty program that only builds the precompiled
# header of <header>s (with <library>'s include paths) for programs with its flags to reuse.
function(zn_pch_program name library)
  set(main ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${main})
  target_link_libraries(${name} PRIVATE ${library})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()
if(ZN_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ccache caches a compilation that uses a precompiled header only with this (and pch_defines).
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()

# CTest runs each GoogleTest suite of the program as one test (cmake/zn_gtest_suites.cmake), in the
# build directory, with the test temporary directory (TEST_TMPDIR, gtest's TempDir()) inside it; the
# programs append their skipped cases to ZN_SKIP_LOG there (tools/build/skips reads it).
function(zn_add_gtest_suites target)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tmp)
  file(WRITE ${include}
       "set(ZN_PROGRAM [==[${CMAKE_BINARY_DIR}/bin/${target}]==])\n"
       "set(ZN_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}-cases.txt]==])\n"
       "set(ZN_CMAKE [==[${CMAKE_COMMAND}]==])\n"
       "set(ZN_WORKING_DIRECTORY [==[${CMAKE_BINARY_DIR}]==])\n"
       "set(ZN_ENVIRONMENT [==[ZN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TEST_TMPDIR=${CMAKE_BINARY_DIR}/tmp;"
       "ZN_SKIP_LOG=${CMAKE_BINARY_DIR}/Testing/Temporary/zn-skipped.log]==])\n"
       "set(ZN_NETNS_RUN [==[${CMAKE_SOURCE_DIR}/test/in/in_netns_run]==])\n"
       "include([==[${CMAKE_SOURCE_DIR}/cmake/zn_gtest_suites.cmake]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# Benchmarks of a module: every bench/<name>/*.cpp goes into one program; the shared main starts
# the runtime and loads the module by name, so the files hold only BENCHMARK definitions. LIBS:
# peers only the benchmark links.
function(zn_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE bsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${name}/*.cpp)
  if(bsrcs)
    # The shared main and a precompiled header of the library and standard headers, built once.
    if(NOT TARGET zentrelad-bench-main)
      add_library(zentrelad-bench-main STATIC ${CMAKE_SOURCE_DIR}/bench/support/bench_main.cpp)
      target_compile_options(zentrelad-bench-main PRIVATE -O2)
      target_link_libraries(zentrelad-bench-main PUBLIC zentrelad-pb benchmark::benchmark)
      target_include_directories(zentrelad-bench-main PUBLIC ${CMAKE_SOURCE_DIR}/bench/support)
      zn_pch_program(zentrelad-bench-pch benchmark::benchmark <benchmark/benchmark.h> <algorithm> <map>
                     <random> <string> <vector>)
      target_compile_options(zentrelad-bench-pch PRIVATE -O2)
    endif()
    zn_set_source_names(${bsrcs})
    add_executable(zentrelad-${name}-bench ${bsrcs})
    target_compile_options(zentrelad-${name}-bench PRIVATE -O2)
    target_precompile_headers(zentrelad-${name}-bench REUSE_FROM zentrelad-bench-pch)
    target_link_libraries(zentrelad-${name}-bench PRIVATE zentrelad-bench-main zentrelad-${name}
                          benchmark::benchmark ${B_LIBS})
  endif()
endfunction()

# Fuzz targets of a module: every fuzz/<name>/<target>_fuzz.cpp with its seed corpus in
# fuzz/<name>/seeds/<target>/. With ZN_FUZZ (clang) each becomes a libFuzzer program
# <target>-fuzz; in a test build the module's targets go into one corpus program,
# zentrelad-<name>-corpus, which CTest runs as FuzzCorpus.<name>, each target over its seeds: one
# link and one start for the module, where a program per target cost a link (about 1 CPU s under
# ASan) and a start with its module loaded (1.5 s for cry's) each. The corpus program compiles its
# targets in batches as the test programs do (ZN_TEST_BATCH per folder): most of a target's compile
# time is the headers, read once per batch. So each target keeps its file-local names in a namespace
# named after the file (tools/build/test-namespaces) and its entry point's name is defined before it
# in its batch; the libFuzzer programs compile each file alone.
# LIBS: libraries the targets call themselves (libcrypto, to build the objects they decode).
function(zn_add_fuzz name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB fsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/${name}/*_fuzz.cpp)
  set(corpus_targets "")
  foreach(src IN LISTS fsrcs)
    get_filename_component(target ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" target ${target})
    if(ZN_FUZZ)
      zn_fuzz_support()
      zn_set_source_names(${src})
      add_executable(${target}-fuzz ${src})
      target_compile_options(${target}-fuzz PRIVATE -fsanitize=fuzzer)
      target_link_options(${target}-fuzz PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target}-fuzz PRIVATE zentrelad-fuzz-support zentrelad-${name} ${F_LIBS})
    elseif(ZN_TESTS AND NOT ZN_TEST_FILES_MATCHING)
      # Each target's entry point takes a name of its own, so that one program holds them all.
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=zn_corpus_${target})
      list(APPEND corpus_targets ${target})
    endif()
  endforeach()
  # A build that selects test files (ThreadSanitizer's) leaves the single-threaded corpora out.
  if(corpus_targets)
    zn_fuzz_support()
    set(declarations "")
    set(rows "")
    foreach(target IN LISTS corpus_targets)
      string(APPEND declarations "extern \"C\" int zn_corpus_${target}(const uint8_t *data, size_t size);\n")
      string(APPEND rows "    {\"${target}\", zn_corpus_${target}},\n")
    endforeach()
    set(table ${CMAKE_BINARY_DIR}/generated/zn_corpus_${name}.cpp)
    file(CONFIGURE OUTPUT ${table} CONTENT "#include \"fuzz_corpus.h\"\n\n${declarations}
const pbfuzz::CorpusTarget pbfuzz::corpusTargets[] = {\n${rows}};
const size_t pbfuzz::corpusTargetCount = sizeof corpusTargets / sizeof corpusTargets[0];\n")
    set(program zentrelad-${name}-corpus)
    add_executable(${program} ${fsrcs} ${table})
    zn_batch_sources(${program} ${ZN_TEST_BATCH} "" ${fsrcs})
    target_compile_options(${program} PRIVATE ${ZN_TEST_OPT})
    target_link_libraries(${program} PRIVATE zentrelad-fuzz-support zentrelad-${name} ${F_LIBS})
    add_test(NAME FuzzCorpus.${name} COMMAND ${program} ${CMAKE_SOURCE_DIR}/fuzz/${name}/seeds)
  endif()
endfunction()

# What every fuzz program shares compiles once: the runtime start and, for the corpus programs of a
# test build, their main.
function(zn_fuzz_support)
  if(TARGET zentrelad-fuzz-support)
    return()
  endif()
  set(srcs ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_support.cpp)
  if(NOT ZN_FUZZ)
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_corpus_main.cpp)
    set(opt ${ZN_TEST_OPT})
  endif()
  zn_set_source_names(${srcs})
  add_library(zentrelad-fuzz-support STATIC ${srcs})
  target_compile_options(zentrelad-fuzz-support PRIVATE ${opt})
  target_include_directories(zentrelad-fuzz-support PUBLIC ${CMAKE_SOURCE_DIR}/fuzz/support)
  target_link_libraries(zentrelad-fuzz-support PUBLIC zentrelad-pb)
endfunction()

# Batches hide a missing include, so every library header compiles alone once: one generated
# translation unit per header, compiled without sanitizers or debug data. GCC checks them when it is
# there, whatever compiles the tree: it parses a header in a third of clang's time. One step per
# folder of headers: one compiler driver parses each of its units apart (a header still sees only
# what it includes) and writes a dependency file per unit; tools/build/header-check joins them into
# the step's and writes its stamp when every unit compiled. A driver and a stamp command per header
# cost as much as the parsing on this kind of machine, where starting a process is dear. The tool
# keeps each folder's result by the contents of what it read, as ccache does for objects (which
# caches no -fsyntax-only run): a fresh clone checks only the folders whose headers changed.
find_program(ZN_HEADER_CHECK_CXX NAMES g++ DOC "Compiler of the header check")
function(zn_add_header_check)
  set(cxx ${ZN_HEADER_CHECK_CXX})
  if(NOT cxx)
    set(cxx ${CMAKE_CXX_COMPILER})
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/source
       ${CMAKE_SOURCE_DIR}/source/*.h)
  set(folders "")
  foreach(header IN LISTS headers)
    get_filename_component(folder ${header} DIRECTORY)
    get_filename_component(stem ${header} NAME_WE)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/header-check/${folder}/${stem}.cpp
         CONTENT "#include \"${header}\"\n")
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED units_${key})
      list(APPEND folders ${folder})
    endif()
    list(APPEND units_${key} ${CMAKE_BINARY_DIR}/header-check/${folder}/${stem}.cpp)
  endforeach()
  set(stamps "")
  set(check ${CMAKE_SOURCE_DIR}/tools/build/header-check)
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    set(dir ${CMAKE_BINARY_DIR}/header-check/${folder})
    # The compiler writes a .d file per unit into the folder (no other .d file is there).
    add_custom_command(OUTPUT ${dir}/headers.stamp
                       COMMAND ${check} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${dir}/headers.stamp
                               ${cxx} -std=c++20 -Wall -Wextra -fsyntax-only -I${CMAKE_SOURCE_DIR}/source
                               -I${CMAKE_BINARY_DIR}/generated -MD ${units_${key}}
                       WORKING_DIRECTORY ${dir}
                       DEPENDS ${check} ${units_${key}} DEPFILE ${dir}/headers.dep
                       COMMENT "Checking that each header of ${folder} compiles alone" VERBATIM)
    list(APPEND stamps ${dir}/headers.stamp)
  endforeach()
  add_custom_target(header-check ALL DEPENDS ${stamps})
endfunction()
