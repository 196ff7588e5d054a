# bandtile::petsc pinned to the PETSc it was built with, against a cmake
# --install of the build tree and each other PETSc flavour installed here
# (OTHERS, '|'-separated PETSc folders): a program of a user's own links the
# recorded PETSc whatever its PKG_CONFIG_PATH and PETSC_DIR name, and gives
# the right B; a project that also finds another flavour stops at configure,
# naming both; a program linked by hand against another flavour's library
# gets createMat's refusal on every rank, never a wrong B.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/reportFailures.cmake)
bandtile_require_defined(BUILD_DIR PREFIX PROJECT_DIR WORK_DIR COMPILER OWN OTHERS MPIEXEC)

string(REPLACE "|" ";" others "${OTHERS}")
if(NOT others)
  message(STATUS "no PETSc of another flavour is installed here: nothing to mix")
  # ctest's SKIP_REGULAR_EXPRESSION
  message(STATUS "bandtile: skipped")
  return()
endif()

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(failures "")
set(count 0)
foreach(other IN LISTS others)
  file(GLOB library ${other}/lib/libpetsc*.so)
  list(GET library 0 library)
  # CASE | what the run or the configure prints
  set(cases
    "pinned|the sum of B * ones: 806.0"
    "also|bandtile::petsc was built with PETSc"
    "linked|, but the PETSc library loaded has ")
  foreach(row IN LISTS cases)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 case)
    list(GET fields 1 expected)
    get_filename_component(flavour ${other} NAME)
    set(name "${case} with ${other}")
    set(dir ${WORK_DIR}/${case}-${count})
    math(EXPR count "${count} + 1")
    set(env PKG_CONFIG_PATH=${other}/lib/pkgconfig PETSC_DIR=${other})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${env}
        ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${dir} -DCMAKE_PREFIX_PATH=${PREFIX} -DCASE=${case}
          -DOTHER_LIBRARY=${library} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=${COMPILER}
      RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \n]+" " " printed "${out}${err}")
    if(case STREQUAL "also")
      # both named: the one bandtile was built with and the project's
      string(FIND "${printed}" "${expected}" at)
      string(FIND "${printed}" "PETSC_DIR=${OWN}" at_own)
      file(REAL_PATH ${other} real_other)
      string(FIND "${printed}" "in ${real_other} " at_other)
      if(NOT failed OR at EQUAL -1 OR at_own EQUAL -1 OR at_other EQUAL -1)
        list(APPEND failures "${name}: the configure should stop naming both PETSc; printed:\n${out}${err}")
      endif()
      continue()
    endif()
    if(failed)
      list(APPEND failures "${name}: the configure failed:\n${out}${err}")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} RESULT_VARIABLE failed OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
    if(failed)
      list(APPEND failures "${name}: the build failed:\n${out}${err}")
      continue()
    endif()
    # both ranks print what rank 0 prints: one line, once
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
        ${MPIEXEC} -n 2 ${MPIEXEC_FLAGS} ${dir}/app
      RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    string(FIND "${out}" "${expected}" at)
    if(failed OR at EQUAL -1)
      list(APPEND failures "${name}: the program exits with ${failed} and prints\n${out}${err}\ninstead of \"${expected}\"")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
bandtile_report_failures("${failures}" "bandtile::petsc pinned to its PETSc against ${count} programs")
