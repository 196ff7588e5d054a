# bandtile inside a project of a user's own (add_subdirectory): a plain
# cmake --build of that project builds the program and the one library of
# ours it links, nothing else (no tests, benchmarks or Octave builds), and
# registers none of bandtile's tests; the program gives B, and the headers'
# version and project()'s, each VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(SOURCE_DIR PROJECT_DIR WORK_DIR COMPILER VERSION)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR} -DBANDTILE_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "configuring a project with bandtile inside failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "building a project with bandtile inside failed:\n${out}${err}")
endif()
string(REGEX MATCHALL "Built target [A-Za-z0-9_]+" built "${out}")
list(SORT built)
set(tests_file ${WORK_DIR}/bandtile/CTestTestfile.cmake)
set(registered "")
if(EXISTS ${tests_file})
  file(STRINGS ${tests_file} registered REGEX "^add_test")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer OUTPUT_VARIABLE printed RESULT_VARIABLE run_failed)
file(REMOVE_RECURSE ${WORK_DIR})

if(NOT built STREQUAL "Built target bandtile_core;Built target consumer")
  message(FATAL_ERROR "building the project built more or less than the program and the core:\n${out}")
endif()
if(registered)
  message(FATAL_ERROR "bandtile inside another project registers its own tests:\n${registered}")
endif()
# rows of the 5 x 5 tridiagonal B: 2 on the diagonal, 3 above, 1 below
set(expected "0 2 5 8 11 13 \n0 1 0 1 2 1 2 3 2 3 4 3 4 \n2 3 1 2 3 1 2 3 1 2 3 1 2 \n")
string(APPEND expected "${VERSION} ${VERSION} ${VERSION}\n")
if(run_failed OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "the program printed:\n${printed}")
endif()
message(STATUS "bandtile inside a project builds what the project links and nothing more")
