# Two sources of one name in different folders, a/same.cpp returning 1 and
# b/same.cpp returning 2, in each build that names objects:
#   names    the configure refuses such a list for build_bandtile.m, whose
#            mex keeps one object per name, and says which two files
#   mex      add_octave_mex (cmake/OctaveMex.cmake) builds a MEX file of
#            both, which Octave calls and gets 1 + 2
#   package  the Octave package's Makefile builds an oct-file of both, the
#            same way
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DCASE=<case>
#         [-DMKOCTFILE=<mkoctfile> -DOCTAVE=<octave> -DEIGEN=<folder>] -P sameNamedSources.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/cmake/requireDefined.cmake)
bandtile_require_defined(SOURCE_DIR WORK_DIR CASE)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# the two sources, and a caller that needs both
function(write_pair folder)
  file(WRITE ${folder}/a/same.cpp "int fromA() { return 1; }\n")
  file(WRITE ${folder}/b/same.cpp "int fromB() { return 2; }\n")
endfunction()

# runs Octave in `folder`, which holds bandtile.<ext>, and wants 3 back
function(require_three folder)
  execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --eval "addpath('${folder}'); disp(bandtile())"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(STRIP "${out}" out)
  if(failed OR NOT out STREQUAL "3")
    message(FATAL_ERROR "bandtile() of both sources gave '${out}' (${failed}), not 3:\n${err}")
  endif()
endfunction()

if(CASE STREQUAL "names")
  file(WRITE ${WORK_DIR}/check.cmake "
include(${SOURCE_DIR}/cmake/SourceLists.cmake)
bandtile_require_distinct_names(\"the list\" ${WORK_DIR}/other.cpp ${WORK_DIR}/b/Same.cpp)
message(STATUS \"distinct names pass\")
bandtile_require_distinct_names(\"the list\" ${WORK_DIR}/a/same.cpp ${WORK_DIR}/other.cpp ${WORK_DIR}/b/Same.cpp)
")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/check.cmake
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "distinct names pass" passed)
  # CMake indents a message's lines: each part of it found on its own
  set(said TRUE)
  foreach(part "the list names two sources that make one object Same.o" "${WORK_DIR}/a/same.cpp"
               "${WORK_DIR}/b/Same.cpp")
    string(FIND "${err}" "${part}" at)
    if(at EQUAL -1)
      set(said FALSE)
    endif()
  endforeach()
  if(passed EQUAL -1 OR NOT failed OR NOT said)
    message(FATAL_ERROR "distinct names must pass and two of one name be refused, naming both:\n${out}\n${err}")
  endif()
elseif(CASE STREQUAL "mex")
  write_pair(${WORK_DIR}/src)
  file(WRITE ${WORK_DIR}/src/gateway.cpp [=[
#include "mex.h"
int fromA();
int fromB();
void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    plhs[0] = mxCreateDoubleScalar(fromA() + fromB());
}
]=])
  file(WRITE ${WORK_DIR}/src/CMakeLists.txt "
cmake_minimum_required(VERSION 3.20)
project(same_named LANGUAGES NONE)
set(MKOCTFILE_EXECUTABLE ${MKOCTFILE} CACHE FILEPATH \"\")
include(${SOURCE_DIR}/cmake/OctaveMex.cmake)
add_octave_mex(same ${WORK_DIR}/out/bandtile.mex
  SOURCES \${PROJECT_SOURCE_DIR}/a/same.cpp \${PROJECT_SOURCE_DIR}/b/same.cpp \${PROJECT_SOURCE_DIR}/gateway.cpp)
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/src -B ${WORK_DIR}/build
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build
      RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(failed)
    message(FATAL_ERROR "add_octave_mex of two same-named sources failed:\n${out}")
  endif()
  require_three(${WORK_DIR}/out)
elseif(CASE STREQUAL "package")
  set(src ${WORK_DIR}/package/src)
  write_pair(${src}/src)
  configure_file(${SOURCE_DIR}/package/src/Makefile ${src}/Makefile COPYONLY)
  configure_file(${SOURCE_DIR}/src/warnings.txt ${src}/src/warnings.txt COPYONLY)
  file(WRITE ${src}/octave/sources.txt
    "# as the package lists them\nsrc/a/same.cpp\nsrc/b/same.cpp\noctave/src/bandtile.cc\n")
  file(WRITE ${src}/octave/src/bandtile.cc [=[
#include <octave/oct.h>
int fromA();
int fromB();
DEFUN_DLD(bandtile, , , "both sources") { return octave_value(fromA() + fromB()); }
]=])
  # the package's second oct-file, bandtimes, from a list of its own
  file(WRITE ${src}/octave/bandtimes-sources.txt
    "# as the package lists them
src/a/same.cpp
src/b/same.cpp
octave/src/bandtimes.cc
")
  file(WRITE ${src}/octave/src/bandtimes.cc [=[
#include <octave/oct.h>
int fromA();
int fromB();
DEFUN_DLD(bandtimes, , , "both sources") { return octave_value(fromA() + fromB()); }
]=])
  execute_process(COMMAND make MKOCTFILE=${MKOCTFILE} EIGEN3_INCLUDE_DIR=${EIGEN} WORKING_DIRECTORY ${src}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "the package's Makefile with two same-named sources failed:\n${out}")
  endif()
  require_three(${src})
else()
  message(FATAL_ERROR "sameNamedSources.cmake: no case ${CASE}")
endif()
message(STATUS "two sources of one name: ${CASE} keeps both")
