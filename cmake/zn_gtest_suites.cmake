# Run by CTest when it starts (a TEST_INCLUDE_FILES script): registers the tests of a GoogleTest
# program. Each program runs once: one entry, named after the program, runs it whole in one process
# (so a test that passes only alone fails there), all but the suites that need a process apart: the
# death tests (they fork the process, which is slow and unsafe beside the runtime's threads), all in
# one entry <program>-death, and the *Netns* suites (run in new namespaces), each an entry of its own.
# The case list is read from the program once per build of it.
#
# Set by the caller: ZN_PROGRAM, ZN_LIST (cache of the case list), ZN_CMAKE, ZN_WORKING_DIRECTORY,
# ZN_ENVIRONMENT (NAME=value list), ZN_NETNS_RUN (the namespace runner of *Netns* suites). At run time
# ZN_TEST_SELECT (environment), a regular expression, keeps only the cases whose full name
# (Suite.Case) matches it, one entry per suite: `make tsan` runs the concurrency tests this way.

get_filename_component(zn_program_name "${ZN_PROGRAM}" NAME)
if(NOT EXISTS "${ZN_PROGRAM}")
  # A test that fails, so that a missing program cannot pass as "no tests".
  add_test("${zn_program_name}_NOT_BUILT" "${zn_program_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${ZN_LIST}" OR "${ZN_PROGRAM}" IS_NEWER_THAN "${ZN_LIST}")
  execute_process(COMMAND "${ZN_CMAKE}" -E env ASAN_OPTIONS=detect_leaks=0 "${ZN_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ZN_WORKING_DIRECTORY}" TIMEOUT 600
                  OUTPUT_VARIABLE zn_output ERROR_VARIABLE zn_error RESULT_VARIABLE zn_result)
  if(NOT zn_result EQUAL 0)
    add_test("${zn_program_name}_LIST_FAILED" "${ZN_CMAKE}" -E echo "${zn_program_name} --gtest_list_tests: ${zn_result} ${zn_error}")
    set_tests_properties("${zn_program_name}_LIST_FAILED" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  # One line per case: Suite.Case (comments such as "# GetParam() = ..." dropped).
  string(REPLACE ";" "\\;" zn_output "${zn_output}")
  string(REPLACE "\n" ";" zn_lines "${zn_output}")
  set(zn_cases "")
  foreach(line IN LISTS zn_lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(zn_suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  DISABLED_")
      # Disabled cases (helpers that other tests run in a child process) are no tests of their own.
    elseif(line MATCHES "^  ([^ ]+)$")
      string(APPEND zn_cases "${zn_suite}.${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(WRITE "${ZN_LIST}" "${zn_cases}")
endif()

file(STRINGS "${ZN_LIST}" zn_cases)
set(zn_select "$ENV{ZN_TEST_SELECT}")
set(zn_suites "")
foreach(case IN LISTS zn_cases)
  if(zn_select AND NOT case MATCHES "${zn_select}")
    continue()
  endif()
  string(REGEX MATCH "^[^.]+" suite "${case}")
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(NOT DEFINED zn_filter_${key})
    list(APPEND zn_suites "${suite}")
    set(zn_filter_${key} "")
    endif()
  list(APPEND zn_filter_${key} "${case}")
endforeach()

# A suite that needs a process of its own (see above).
function(zn_own_process suite out)
  if(suite MATCHES "DeathTest" OR suite MATCHES "Netns")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The exit code decides (a leak report after the last case fails the run); a run that selects no
# case fails instead of passing empty, and so does one where a case skips for want of what
# `make deps` provides (its message starts "[make deps: NAME]", pbtest::missingDependency).
function(zn_entry name filter)
  if(name MATCHES "Netns" AND ZN_NETNS_RUN)
    add_test("${name}" "${ZN_NETNS_RUN}" "${ZN_PROGRAM}" "--gtest_filter=${filter}" ${ARGN})
  else()
    add_test("${name}" "${ZN_PROGRAM}" "--gtest_filter=${filter}" ${ARGN})
  endif()
  set_tests_properties("${name}" PROPERTIES
                       WORKING_DIRECTORY "${ZN_WORKING_DIRECTORY}"
                       ENVIRONMENT "${ZN_ENVIRONMENT}"
                       FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from;\\[make deps: ")
endfunction()

# The death suites of a program share one entry, <program>-death: they fork for each statement
# anyway, and a process of their own per suite repeated the program's start-up.
set(zn_whole_excluded "")
set(zn_death "")
foreach(suite IN LISTS zn_suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  zn_own_process("${suite}" own)
  if(zn_select)
    list(JOIN zn_filter_${key} ":" filter)
    zn_entry("${suite}" "${filter}")
  elseif(own)
    if(suite MATCHES "Netns")
      zn_entry("${suite}" "${suite}.*")
    else()
      list(APPEND zn_death "${suite}.*")
    endif()
    list(APPEND zn_whole_excluded "${suite}.*")
  endif()
endforeach()
if(zn_death)
  list(JOIN zn_death ":" filter)
  zn_entry("${zn_program_name}-death" "${filter}" --gtest_brief=1)
  set_tests_properties("${zn_program_name}-death" PROPERTIES TIMEOUT 3000)
endif()

if(NOT zn_select AND zn_suites)
  # Brief output: only failures and the totals, since a whole program prints thousands of lines.
  list(JOIN zn_whole_excluded ":" excluded)
  if(excluded)
    set(filter "*:-${excluded}")
  else()
    set(filter "*")
  endif()
  list(LENGTH zn_suites zn_count)
  list(LENGTH zn_whole_excluded zn_excluded_count)
  if(zn_count GREATER zn_excluded_count)
    zn_entry("${zn_program_name}" "${filter}" --gtest_brief=1)
    # The largest programs run for minutes on two busy cores; ctest's default stays for the suites.
    set_tests_properties("${zn_program_name}" PROPERTIES TIMEOUT 3000)
  endif()
endif()
