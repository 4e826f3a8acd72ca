# Writes the CTest file of a GoogleTest program: one CTest test per test
# suite, named <program>.<suite> (suites of the same name live in several
# programs), that runs the suite's cases in one process.
# A process per case spent more CPU time starting the sanitized program than
# most cases take.  Called after each link by kdb_add_test_suites:
#   cmake -D TEST_EXECUTABLE=... -D TEST_WORKING_DIR=... -D CTEST_FILE=...
#         -D TEST_ENVIRONMENT=A=a|B=b -P KdbTestSuites.cmake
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

get_filename_component(program "${TEST_EXECUTABLE}" NAME)
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line ${lines})
  # A suite line stands at the start ("Suite." or "Prefix/Suite.  # TypeParam = ...");
  # its cases follow indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${program}.${suite}")
    string(APPEND script
      "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " ENVIRONMENT${environment_args})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
