# One function adds a module: libzentrelad-<name>.so from source/<name>, its module dependencies,
# its system libraries, and the test program built from test/<name> when that folder exists.
#
#   zn_add_module(<name> PREFIX <prefix>... [DEPS <module>...] [LIBS <library>...]
#                 [TEST_LIBS <library>...])
#
# DEPS is the one place a module's dependencies are written: they are linked, and they fill the
# module record through the generated zn_module_<name>.h.
# TEST_LIBS: peers only the test program links (the library never does).
# A source of the module that includes a header of a module outside DEPS (and their DEPS) fails
# the build; tools/build/layers-<name>, where it exists, holds the layers of the module's files,
# which the CTest test layers-<name> checks.
# PREFIX names the C API the library exports, written for every module (usually its name); of its internal names
# (<prefix>___...) it exports those on source/<name>/<name>.exports. A generated version script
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
# letter (pbStringCreate), and of its internal names (pb___...) only those on its list,
# source/<name>/<name>.exports: sort records, the module object and what other libraries, tests,
# fuzz targets and benchmarks call (tools/build/export-list computes it). Nothing else: no other
# internals, no C++, no helpers of other code linked in. Without a list every internal name is
# exported and the export check fails.
function(zn_export_only_prefixes target name)
  set(list ${CMAKE_SOURCE_DIR}/source/${name}/${name}.exports)
  set(globals "")
  foreach(prefix IN LISTS ARGN)
    string(APPEND globals "    ${prefix}[A-Z]*;\n    ${prefix}_[!_]*;\n    ${prefix}__[!_]*;\n")
  endforeach()
  if(EXISTS ${list})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} internals REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    foreach(internal IN LISTS internals)
      string(APPEND globals "    ${internal};\n")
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
    add_test(NAME exports-${name} COMMAND ${check} --list ${list} $<TARGET_FILE:${target}> ${ARGN})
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
endfunction()

function(zn_add_module name)
  cmake_parse_arguments(M "" "" "PREFIX;DEPS;LIBS;TEST_LIBS" ${ARGN})
  if(NOT M_PREFIX)
    message(FATAL_ERROR "zn_add_module(${name}): PREFIX names the C API the library exports")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/${name}/*.cpp)
  zn_set_source_names(${srcs})
  set(target zentrelad-${name})
  add_library(${target} SHARED ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/source ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${ZN_LIB_OPT})
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(${target} PUBLIC zentrelad-${dep})
  endforeach()
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  # clang links the sanitizer and fuzzer runtimes into programs only, so a fuzz build leaves their
  # symbols to the program.
  if(NOT ZN_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  zn_export_only_prefixes(${target} ${name} ${M_PREFIX})
  zn_module_header(${target} ${name} ${M_DEPS})
  zn_check_module_includes(${target} ${name} ${M_DEPS})
  if(ZN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tools/build/layers-${name})
    add_test(NAME layers-${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/build/check-includes layers
                                         ${CMAKE_SOURCE_DIR}/tools/build/layers-${name} ${CMAKE_SOURCE_DIR}/source/${name})
  endif()

  set(tsrcs "")
  if(ZN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/test/${name})
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/test/${name}/*.cpp)
    zn_select_test_files(tsrcs ${name})
  endif()
  # A build that selects test files makes only the libraries its test programs link.
  if(ZN_TEST_FILES_MATCHING AND NOT tsrcs)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(tsrcs)
    zn_set_source_names(${tsrcs})
    add_executable(${target}-test ${tsrcs})
    zn_test_program(${target}-test)
    target_link_libraries(${target}-test PRIVATE ${target} zentrelad-testsupport GTest::gtest GTest::gmock
                          ${M_TEST_LIBS})
    zn_add_gtest_suites(${target}-test)
  endif()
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
# a file also keeps the module's environment and helpers (<name>_test_env.cpp, _test_support.cpp).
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
    if(file STREQUAL "${name}_test_env.cpp" OR file STREQUAL "${name}_test_support.cpp")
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
  # GCC makes the static data of every UBSan check an ASan global of its own: some 330,000 in the
  # test code, registered at each start and poisoned with their redzones, a third of the start-up.
  # Test code keeps its heap and stack checks; the libraries keep their globals checked.
  if(ZN_SANITIZE MATCHES address AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=asan-globals=0)
  endif()
  # ThreadSanitizer wants a position-independent program.
  if(NOT ZN_SANITIZE MATCHES thread)
    target_compile_options(${target} PRIVATE -fno-pie)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# CTest runs each GoogleTest suite of the program as one test (cmake/zn_gtest_suites.cmake), in the
# build directory, with the test temporary directory (TEST_TMPDIR, gtest's TempDir()) inside it.
function(zn_add_gtest_suites target)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tmp)
  file(WRITE ${include}
       "set(ZN_PROGRAM [==[${CMAKE_BINARY_DIR}/bin/${target}]==])\n"
       "set(ZN_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}-cases.txt]==])\n"
       "set(ZN_CMAKE [==[${CMAKE_COMMAND}]==])\n"
       "set(ZN_WORKING_DIRECTORY [==[${CMAKE_BINARY_DIR}]==])\n"
       "set(ZN_ENVIRONMENT [==[ZN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TEST_TMPDIR=${CMAKE_BINARY_DIR}/tmp]==])\n"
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
    zn_set_source_names(${bsrcs})
    add_executable(zentrelad-${name}-bench ${bsrcs} ${CMAKE_SOURCE_DIR}/bench/support/bench_main.cpp)
    target_compile_options(zentrelad-${name}-bench PRIVATE -O2)
    target_compile_definitions(zentrelad-${name}-bench PRIVATE "ZN_BENCH_MODULE=\"${name}\"")
    target_link_libraries(zentrelad-${name}-bench PRIVATE zentrelad-${name} benchmark::benchmark ${B_LIBS})
  endif()
endfunction()

# Fuzz targets of a module: every fuzz/<name>/<target>_fuzz.cpp with its seed corpus in
# fuzz/<name>/seeds/<target>/. With ZN_FUZZ (clang) each becomes a libFuzzer program
# <target>-fuzz; in a test build each becomes a corpus program that CTest runs over the seeds.
function(zn_add_fuzz name)
  file(GLOB fsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/${name}/*_fuzz.cpp)
  set(support ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_support.cpp)
  zn_set_source_names(${fsrcs} ${support} ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_corpus_main.cpp)
  foreach(src IN LISTS fsrcs)
    get_filename_component(target ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" target ${target})
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/${name}/seeds/${target})
    if(ZN_FUZZ)
      add_executable(${target}-fuzz ${src} ${support})
      target_compile_options(${target}-fuzz PRIVATE -fsanitize=fuzzer)
      target_link_options(${target}-fuzz PRIVATE -fsanitize=fuzzer)
      target_include_directories(${target}-fuzz PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/support)
      target_link_libraries(${target}-fuzz PRIVATE zentrelad-${name})
    elseif(ZN_TESTS AND NOT ZN_TEST_FILES_MATCHING)
      # A build that selects test files (ThreadSanitizer's) leaves the single-threaded corpora out.
      add_executable(${target}-corpus ${src} ${support} ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_corpus_main.cpp)
      target_compile_options(${target}-corpus PRIVATE ${ZN_TEST_OPT})
      target_include_directories(${target}-corpus PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/support)
      target_link_libraries(${target}-corpus PRIVATE zentrelad-${name})
      add_test(NAME FuzzCorpus.${target} COMMAND ${target}-corpus ${corpus})
    endif()
  endforeach()
endfunction()
