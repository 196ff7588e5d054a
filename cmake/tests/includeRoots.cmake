# What each layer's include path lets it include: a table of includes, each
# compiled alone with one layer's path, that must build or must fail for
# want of that very file; and no include in the tree climbs out of its
# folder with "..", nor names matlab/, the two ways past a path (include/,
# the core's, holds the working types in include/matlab, which the MATLAB
# and Octave builds include unqualified from their own path).
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DCOMPILER=<c++>
#         -DCORE=<dirs> -DCALL=<dirs> -DMEX=<dirs> -DOCTAVE=<dirs>
#         -P includeRoots.cmake
# <dirs> are '|' apart: each layer's folders and those of the layers below
# it, as its targets have them, plus the outside headers it builds on
# (Eigen, mex.h).
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/cmake/requireDefined.cmake)
bandtile_require_defined(SOURCE_DIR WORK_DIR COMPILER CORE CALL MEX OCTAVE)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# layer | include | builds or refused
set(cases
  "CORE|bandtile/bandtile.hpp|builds"
  "CORE|ComplexSparse.hpp|refused"
  "CORE|eigenAssert.hpp|refused"
  "CORE|call/usageText.hpp|refused"
  "CORE|convert/matrixPointer2SparseComplex.hpp|refused"
  "CALL|call/usageText.hpp|builds"
  "CALL|ComplexSparse.hpp|builds"
  "CALL|eigenAssert.hpp|builds"
  "CALL|convert/matrixPointer2SparseComplex.hpp|refused"
  "CALL|convert/mxArray2ScalarReal.hpp|refused"
  "CALL|gateway/printUsage.hpp|refused"
  "CALL|runBandtileOctave.hpp|refused"
  "MEX|convert/mxArray2ScalarReal.hpp|builds"
  "MEX|gateway/printUsage.hpp|builds"
  "MEX|runBandtileOctave.hpp|refused"
  "OCTAVE|gateway/printUsage.hpp|refused"
  "OCTAVE|convert/mxArray2ScalarReal.hpp|refused")

set(failures "")
set(i 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 layer)
  list(GET row 1 header)
  list(GET row 2 want)
  math(EXPR i "${i} + 1")
  set(unit ${WORK_DIR}/case${i}.cpp)
  file(WRITE ${unit} "#include \"${header}\"\n")
  string(REPLACE "|" ";" dirs "${${layer}}")
  list(TRANSFORM dirs PREPEND "-I")
  execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${dirs} ${unit}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(want STREQUAL "builds" AND failed)
    list(APPEND failures "${layer} cannot include ${header}:\n${out}")
  elseif(want STREQUAL "refused")
    # GCC's words, and Clang's
    string(FIND "${out}" "${header}: No such file or directory" missing)
    if(missing EQUAL -1)
      string(FIND "${out}" "'${header}' file not found" missing)
    endif()
    if(NOT failed)
      list(APPEND failures "${layer} includes ${header}, which is not its own nor a layer's below")
    elseif(missing EQUAL -1)
      list(APPEND failures "${layer} including ${header} fails, but not for want of it:\n${out}")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/include/* ${SOURCE_DIR}/src/* ${SOURCE_DIR}/octave/src/*
  ${SOURCE_DIR}/python/src/* ${SOURCE_DIR}/petsc/include/* ${SOURCE_DIR}/petsc/src/*)
foreach(file IN LISTS files)
  file(STRINGS ${file} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(climbing)
    list(APPEND failures "${file} climbs out of its folder: ${climbing}")
  endif()
  file(STRINGS ${file} working REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]matlab/")
  if(working)
    list(APPEND failures "${file} reaches the working types through include/: ${working}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "${count} includes as each layer's path allows, none climbing out of its folder nor naming matlab/")
