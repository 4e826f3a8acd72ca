# One static library per subsystem folder, its tests in one executable.
#
# kdb_library(<name> DIRS <dir>... [LINKS <lib>...] [SYSTEM_LIBS <lib>...] [QT])
#   Sources are every *.cpp under the given folders except *_test.cpp;
#   tests are every *_test.cpp there, linked into <name>_tests.  The folders'
#   tests/support/*.cpp (test doubles and fixture helpers) form the static
#   library <name>_testsupport, which the tests of later libraries may link
#   through TEST_LINKS.  Helper programs for tests between processes are
#   *_helper.cpp under tests/support and become executables of their own.
#   QT: the library uses Qt (moc runs over its headers); its tests run
#   offscreen under one QApplication made by kdb_qt_test_main.

# UBSan checks test code leaves out (see kdb_test_code).
set(KDB_TEST_CODE_UNCHECKED "vptr,alignment,null,object-size,pointer-overflow")

# The sanitizers' settings of every test: the first report ends the test.
# AddressSanitizer holds the last 64 MB of freed memory back (not 256), far
# more than a test frees before it could touch a freed block again: each
# fresh page of the larger quarantine cost a page fault, about a fifth of
# the tests' CPU time.  Settings a test writes without a folder of its own
# go to the build tree, never into the settings of the user who runs the
# tests.
set(KDB_TEST_ENVIRONMENT
  "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:quarantine_size_mb=64"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")

# Precompiled headers: the standard library's headers most files include,
# and GoogleTest for test code; nothing of ours, so that a change in the
# project rebuilds no header.  Code over Qt Widgets also gets the Qt
# headers it includes most: parsed anew in every batch, they cost about a
# third of its compile time.  Code without Qt gets none, so that Qt's
# macros (slots, emit) reach no file that never includes Qt.  Test code
# (the tests, their support libraries and helper programs, all at -O0)
# shares one per kind, plain or over Qt Widgets; libraries share one,
# plain or over Qt Widgets (the further Qt modules a library uses add
# definitions and include folders only, which leave these headers as they
# are).
option(KDB_PCH "Precompile the widest headers" ON)
set(KDB_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
  <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <unordered_map> <utility>
  <vector>)
set(KDB_TEST_PCH_HEADERS <gtest/gtest.h>)
set(KDB_QT_PCH_HEADERS
  <QApplication> <QComboBox> <QDialog> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
  <QPainter> <QPlainTextEdit> <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)

# kdb_look_tool(<target>): a program that shows a window for a look with
# tools/ui-look.sh; no test runs it.  It stays out of the default build
# (the test command's), and `ninja -C build/test looks` builds them all.
function(kdb_look_tool target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  if(NOT TARGET looks)
    add_custom_target(looks)
  endif()
  add_dependencies(looks ${target})
endfunction()

# The shared precompiled header <pch>, made once by an object library that
# compiles with the flags of the code that uses it.  The library's own
# object is of no use (its compile loads the header, 2 to 4 CPU-s), so it
# stays out of the default target; the header is built as the users need it.
function(kdb_shared_pch pch)
  if(TARGET ${pch})
    return()
  endif()
  add_library(${pch} OBJECT EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/cmake/KdbPch.cpp")
  set(headers ${KDB_STD_PCH_HEADERS})
  if(pch MATCHES "_test_pch$")
    target_link_libraries(${pch} PRIVATE GTest::gmock GTest::gtest)
    list(APPEND headers ${KDB_TEST_PCH_HEADERS})
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      target_compile_options(${pch} PRIVATE -O0)
    endif()
    if(KDB_SANITIZE)
      target_compile_options(${pch} PRIVATE -fno-sanitize=${KDB_TEST_CODE_UNCHECKED})
    endif()
  endif()
  if(pch MATCHES "qt")
    target_link_libraries(${pch} PRIVATE Qt6::Widgets)
    list(APPEND headers ${KDB_QT_PCH_HEADERS})
  endif()
  if(pch MATCHES "_bench_" AND TARGET benchmark::benchmark)
    target_link_libraries(${pch} PRIVATE benchmark::benchmark)
    list(APPEND headers <benchmark/benchmark.h>)
  endif()
  target_precompile_headers(${pch} PRIVATE ${headers})
endfunction()

# Unity builds: a library's, a test support library's and a test program's
# files compile in batches of KDB_UNITY_BATCH_SIZE, each batch one
# translation unit, so that the headers they share are parsed and their
# templates instantiated once per batch.  tools/test.sh turns it on; a
# developer who edits a file keeps it off and recompiles that file alone.
# A compiler error names the file of the batch it comes from.  A file that
# cannot share a batch has SKIP_UNITY_BUILD_INCLUSION and a comment why.
option(KDB_UNITY "Compile libraries and test programs in unity batches" OFF)
# Libraries: one batch of 16 of the engine's files cost a fifth less than
# the two batches of 8 they were (37.8 against 48.4 CPU-s): the shared
# headers and their templates are compiled once.
set(KDB_UNITY_BATCH_SIZE 16 CACHE STRING "Files per unity batch")
# Test programs: a batch of 16 test files costs a sixth less than two of 8
# (GoogleTest's templates are instantiated and emitted once), and a batch of
# 32 less again: the solver's 17 test files cost 38-40 CPU-s in one batch,
# 47-50 in a batch of 16 and one of 1.  A test file's file-local helpers
# need names of their own within its program for that.
set(KDB_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Files per unity batch of a test program")

# kdb_unity(<target> [<batch size>])
function(kdb_unity target)
  set(batch ${KDB_UNITY_BATCH_SIZE})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(KDB_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # In a batch every file is an included one, where GCC warns of each
      # test derived from a fixture in the anonymous namespace.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# kdb_unity_side_batch(<target> <file>...): files of the target that
# cannot join its batches, but can share one among themselves, compile in
# one batch of their own instead of one by one (in the form editor's
# designers three files cost 56 CPU-s alone, 22 together).  The target then
# names its batches itself: its other files go in batches of its batch size
# in their order, as before.  Call it in the target's folder.
function(kdb_unity_side_batch target)
  if(NOT KDB_UNITY)
    return()
  endif()
  get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
  get_target_property(sources ${target} SOURCES)
  set(side)
  foreach(file ${ARGN})
    get_filename_component(path ${file} ABSOLUTE)
    list(APPEND side ${path})
  endforeach()
  set(index 0)
  foreach(src ${sources})
    get_filename_component(path ${src} ABSOLUTE)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(path IN_LIST side)
      set(group side)
    elseif(skip OR NOT src MATCHES "\\.cpp$")
      continue()
    else()
      math(EXPR group "${index} / ${size}")
      math(EXPR index "${index} + 1")
    endif()
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# Test code compiles at -O0: under the sanitizers that takes a third of the
# time of -O1, and the code under test keeps its own (-Og).  QT: it uses
# Qt Widgets.
#
# The code under test keeps every check of both sanitizers.  Test code
# leaves out five of UBSan's: null, alignment, object-size and
# pointer-overflow repeat what AddressSanitizer or the fault itself reports
# there, and vptr checks the casts of the code under test; together they
# cost a quarter of test code's compile time.
function(kdb_test_code target qt)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(KDB_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=${KDB_TEST_CODE_UNCHECKED})
  endif()
  if(qt)
    # One set of Qt flags for all test code over Qt, so that it shares the
    # precompiled header.
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  if(KDB_PCH)
    if(qt)
      set(pch kdb_qt_test_pch)
    else()
      set(pch kdb_test_pch)
    endif()
    kdb_shared_pch(${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
    # Test code declares no classes for moc, so its moc file is empty:
    # compiled with the precompiled header it cost 3.7 CPU-s, without 0.2.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# kdb_links_widgets(<out> <lib>...): whether the libraries bring Qt
# Widgets, themselves or through the libraries they link.  The precompiled
# header over Qt Widgets serves only such a library; the compiler refuses
# it to one over Qt Gui alone (no QT_WIDGETS_LIB).  Such a library takes
# none: Qt makes its code position-independent, and the compiler refuses
# the plain one too (made without -fPIC); a header of its own made for its
# few batches cost as much as it saved.
function(kdb_links_widgets out)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib STREQUAL "Qt6::Widgets")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${lib} AND NOT lib IN_LIST seen)
      list(APPEND seen ${lib})
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(kdb_library name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;LINKS;SYSTEM_LIBS;TEST_LINKS" ${ARGN})
  set(sources)
  set(tests)
  set(support)
  set(helpers)
  foreach(dir ${ARG_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    foreach(src ${dir_sources})
      if(src MATCHES "_test\\.cpp$")
        list(APPEND tests ${src})
      else()
        list(APPEND sources ${src})
      endif()
    endforeach()
    file(GLOB dir_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/support/*.cpp)
    foreach(src ${dir_support})
      if(src MATCHES "_helper\\.cpp$")
        list(APPEND helpers ${src})
      else()
        list(APPEND support ${src})
      endif()
    endforeach()
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    kdb_unity(${name})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} ${ARG_SYSTEM_LIBS})
    set(widgets OFF)
    if(ARG_QT)
      kdb_links_widgets(widgets ${ARG_LINKS} ${ARG_SYSTEM_LIBS})
    endif()
    if(KDB_PCH AND widgets)
      kdb_shared_pch(kdb_qt_pch)
      target_precompile_headers(${name} REUSE_FROM kdb_qt_pch)
    elseif(KDB_PCH AND NOT ARG_QT)
      kdb_shared_pch(kdb_pch)
      target_precompile_headers(${name} REUSE_FROM kdb_pch)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS} ${ARG_SYSTEM_LIBS})
  endif()

  set(support_links)
  if(KDB_TESTS AND support)
    add_library(${name}_testsupport STATIC ${support})
    kdb_unity(${name}_testsupport)
    target_link_libraries(${name}_testsupport PUBLIC ${name} ${ARG_TEST_LINKS} GTest::gmock GTest::gtest)
    if(ARG_QT)
      set_target_properties(${name}_testsupport PROPERTIES AUTOMOC ON)
    endif()
    kdb_test_code(${name}_testsupport "${ARG_QT}")
    set(support_links ${name}_testsupport)
  endif()

  if(KDB_TESTS AND tests)
    set(test_target ${name}_tests)
    add_executable(${test_target} ${tests})
    kdb_unity(${test_target} ${KDB_TEST_UNITY_BATCH_SIZE})
    if(ARG_QT)
      set(test_main kdb_qt_test_main)
      set_target_properties(${test_target} PROPERTIES AUTOMOC ON)
    else()
      set(test_main GTest::gtest_main)
    endif()
    target_link_libraries(${test_target} PRIVATE ${name} ${support_links} ${ARG_TEST_LINKS} GTest::gmock ${test_main})
    target_compile_definitions(${test_target} PRIVATE
      KDB_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      KDB_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    kdb_test_code(${test_target} "${ARG_QT}")
    foreach(helper ${helpers})
      get_filename_component(helper_name ${helper} NAME_WE)
      add_executable(${helper_name} ${helper})
      target_link_libraries(${helper_name} PRIVATE ${name} ${support_links} ${ARG_TEST_LINKS} GTest::gmock GTest::gtest)
      kdb_test_code(${helper_name} "${ARG_QT}")
      add_dependencies(${test_target} ${helper_name})
    endforeach()
    kdb_add_test_suites(${test_target})
  endif()
endfunction()

# kdb_add_test_suites(<test program>)
#   Registers the program's GoogleTest suites with CTest, in groups of up to
#   KDB_SUITES_PER_PROCESS suites that run in one process, each group named
#   <program>.<suite>+<suite>... (ctest -R <suite>, or -R <program> for all
#   of it), listed anew after each link; a single case runs with
#   <program> --gtest_filter=<suite>.<case>.
set(KDB_SUITES_PER_PROCESS 8 CACHE STRING "Test suites that CTest runs in one process")
include(${CMAKE_CURRENT_LIST_DIR}/KdbHeavySuites.cmake)
function(kdb_add_test_suites target)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(REPLACE ";" "|" environment "${KDB_TEST_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "CTEST_FILE=${ctest_file}"
      -D "TEST_ENVIRONMENT=${environment}"
      -D "SUITES_PER_PROCESS=${KDB_SUITES_PER_PROCESS}"
      -D "OWN_SUITES=${KDB_OWN_SUITES}"
      -P "${PROJECT_SOURCE_DIR}/cmake/KdbTestSuites.cmake"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
