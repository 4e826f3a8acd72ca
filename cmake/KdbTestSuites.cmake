# Writes the CTest file of a GoogleTest program: its test suites in groups
# of up to SUITES_PER_PROCESS suites that follow each other, each group one
# CTest test that runs the group's cases in one process.  A group's test is
# named <program>.<suite>+<suite>... (suites of the same name live in
# several programs), so ctest -R <suite> finds the group of the suite.
# Starting a sanitized program costs about half a CPU-second (the loader,
# the sanitizers' set-up, the leak check at its end): a process per case,
# later per suite, spent more than most of them take.  Called after each
# link by kdb_add_test_suites:
#   cmake -D TEST_EXECUTABLE=... -D TEST_WORKING_DIR=... -D CTEST_FILE=...
#         -D TEST_ENVIRONMENT=A=a|B=b -D SUITES_PER_PROCESS=n
#         -D OWN_SUITES=Suite=seconds|... -P KdbTestSuites.cmake
# A suite named in OWN_SUITES is a test of its own with that timeout.
cmake_policy(VERSION 3.25)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE "|" ";" environment_list "${TEST_ENVIRONMENT}")
set(environment_args)
foreach(setting ${environment_list})
  string(APPEND environment_args " [==[${setting}]==]")
endforeach()

string(REPLACE "|" ";" own_list "${OWN_SUITES}")
set(own_suites)
foreach(entry ${own_list})
  if(entry MATCHES "^([^=]+)=([0-9]+)$")
    list(APPEND own_suites "${CMAKE_MATCH_1}")
    set(own_timeout_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

get_filename_component(program "${TEST_EXECUTABLE}" NAME)
if(NOT SUITES_PER_PROCESS GREATER 0)
  set(SUITES_PER_PROCESS 1)
endif()
set(script "")
set(group)
# Adds the test of the suites in group (with the timeout given, if any)
# and empties it.
macro(add_group)
  if(group)
    list(JOIN group "+" group_name)
    list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE filters)
    list(JOIN filters ":" filter)
    set(name "${program}.${group_name}")
    set(timeout_property "")
    if(${ARGC} GREATER 0)
      set(timeout_property " TIMEOUT ${ARGV0}")
    endif()
    string(APPEND script
      "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " ENVIRONMENT${environment_args}${timeout_property})\n")
    set(group)
  endif()
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line ${lines})
  # A suite line stands at the start ("Suite." or "Prefix/Suite.  # TypeParam = ...");
  # its cases follow indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite IN_LIST own_suites)
      set(waiting "${group}")
      set(group "${suite}")
      add_group(${own_timeout_${suite}})
      set(group "${waiting}")
      continue()
    endif()
    list(APPEND group "${suite}")
    list(LENGTH group count)
    if(count GREATER_EQUAL SUITES_PER_PROCESS)
      add_group()
    endif()
  endif()
endforeach()
add_group()
file(WRITE "${CTEST_FILE}" "${script}")
