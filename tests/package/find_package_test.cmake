# cmake --install into a throw-away prefix, then a program of a user's own
# configured with find_package(bandtile 0.1) against that prefix alone, built
# and run: B by rows, as its definition gives it, and the installed headers'
# version and the CMake package's, each the project's VERSION. A version
# above it (the next minor, the next major) is refused.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(BUILD_DIR PREFIX CONSUMER_DIR WORK_DIR COMPILER VERSION)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring a program against the installed bandtile failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building a program against the installed bandtile failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer OUTPUT_VARIABLE printed RESULT_VARIABLE failed)
# rows of the 5 x 5 tridiagonal B: 2 on the diagonal, 3 above, 1 below
set(expected "0 2 5 8 11 13 \n0 1 0 1 2 1 2 3 2 3 4 3 4 \n2 3 1 2 3 1 2 3 1 2 3 1 2 \n")
string(APPEND expected "${VERSION} ${VERSION} ${VERSION}\n")
if(failed OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "the program built against the installed bandtile printed:\n${printed}\nnot:\n${expected}")
endif()

string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR next_minor "${minor} + 1")
math(EXPR next_major "${major} + 1")
foreach(too_high ${major}.${next_minor} ${next_major}.0)
  set(dir ${WORK_DIR}/wants-${too_high})
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(wants LANGUAGES CXX)
find_package(bandtile ${too_high} REQUIRED)
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  set(refusal "compatible with requested version \"${too_high}\". The following configuration files were considered but not accepted:")
  string(FIND "${out}" "${refusal}" refused)
  string(FIND "${out}" "version: ${VERSION}" named)
  if(NOT failed OR refused EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "find_package(bandtile ${too_high}) against bandtile ${VERSION} was not refused as too high:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
message(STATUS "a program built with find_package(bandtile 0.1) gives B and version ${VERSION} in its headers "
  "and package; ${major}.${next_minor} and ${next_major}.0 are refused")
