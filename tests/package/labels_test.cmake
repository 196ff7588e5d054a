# Every test of the build carries the label of a layer it tests, so that
# `ctest -L <layer>` runs all of that layer's tests and a new test cannot be
# left out of them: read from ctest's own list of this build's tests.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(CTEST BUILD_DIR)

set(layers core call mex octave python petsc package docs)
list(JOIN layers "|" any_layer)

# ctest's listing of the tests, every one or (-LE) those with no layer's label
function(list_tests out)
  execute_process(COMMAND ${CTEST} --show-only=json-v1 --test-dir ${BUILD_DIR} ${ARGN}
    OUTPUT_VARIABLE listing ERROR_VARIABLE error RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}:\n${error}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

list_tests(listing)
string(JSON count LENGTH "${listing}" tests)
# this test is one of them, so an empty list is a listing that went wrong
if(count EQUAL 0)
  message(FATAL_ERROR "ctest listed no tests in ${BUILD_DIR}")
endif()

list_tests(listing -LE "^(${any_layer})$")
string(JSON unlabelled_count LENGTH "${listing}" tests)
if(unlabelled_count GREATER 0)
  set(names "")
  math(EXPR last "${unlabelled_count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    string(APPEND names "\n  ${name}")
  endforeach()
  list(JOIN layers ", " layer_text)
  message(FATAL_ERROR "${unlabelled_count} of the ${count} tests carry none of the layers' labels (${layer_text}):${names}")
endif()
message(STATUS "all ${count} tests carry a layer's label")
