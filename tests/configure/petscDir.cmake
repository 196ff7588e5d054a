# Configures of bandtile itself with PETSc chosen as PETSc's tools choose it,
# for each PETSc installed here (DIRS, '|'-separated folders, each with its
# lib/pkgconfig/PETSc.pc): PETSC_DIR from the environment, -DPETSC_DIR over
# the environment's, PETSC_DIR with PETSC_ARCH (a PETSc built in its source
# folder: the .pc file under PETSC_DIR/PETSC_ARCH), the environment's choice
# kept when the build configures again without it, and a PETSC_DIR without
# a PETSc, which turns the front end off with a message. Each configure
# must print the flavour that folder's petscconf.h states, and leave the
# front end on it.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/reportFailures.cmake)
bandtile_require_defined(SOURCE_DIR WORK_DIR COMPILER DIRS)

string(REPLACE "|" ";" dirs "${DIRS}")
list(LENGTH dirs count)
if(count LESS 2)
  message(STATUS "bandtile: skipped (fewer than two PETSc installed here)")
  return()
endif()
list(GET dirs 0 first)
list(GET dirs 1 second)

# what a folder's PETSc is, as its own header says
function(flavour_of dir out)
  file(READ ${dir}/include/petscconf.h conf)
  set(scalar real)
  set(bits 32)
  if(conf MATCHES "\n#define PETSC_USE_COMPLEX 1")
    set(scalar complex)
  endif()
  if(conf MATCHES "\n#define PETSC_USE_64BIT_INDICES 1")
    set(bits 64)
  endif()
  file(REAL_PATH ${dir} real)
  set(${out} "${scalar} scalars, ${bits}-bit PetscInt, in ${real}" PARENT_SCOPE)
endfunction()

# a PETSc "built in place": PETSC_DIR/PETSC_ARCH/lib/pkgconfig/PETSc.pc,
# the second folder's own file
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${second}/lib/pkgconfig/PETSc.pc DESTINATION ${WORK_DIR}/in-place/arch-test/lib/pkgconfig)

# name | environment (','-separated) | options | the folder whose PETSc is taken ("" for none) | printed
set(cases
  "environment|PETSC_DIR=${first}||${first}|(PETSC_DIR=${first})"
  "option_over_environment|PETSC_DIR=${first}|-DPETSC_DIR=${second}|${second}|(PETSC_DIR=${second})"
  "with_arch|PETSC_DIR=${WORK_DIR}/in-place,PETSC_ARCH=arch-test||${second}|(PETSC_DIR=${WORK_DIR}/in-place)"
  # the first row's build folder configured again, as a build does, without PETSC_DIR
  "again_without_the_environment|||${first}|(PETSC_DIR=${first})"
  "no_petsc_there|PETSC_DIR=${WORK_DIR}/nothing||| PETSC_DIR is ${WORK_DIR}/nothing, but there is no ${WORK_DIR}/nothing/lib/pkgconfig/PETSc.pc")
set(failures "")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 env)
  list(GET fields 2 option)
  list(GET fields 3 taken)
  list(GET fields 4 expected)
  string(REPLACE "," ";" env_args "${env}")
  set(build ${WORK_DIR}/${name})
  if(name STREQUAL "again_without_the_environment")
    set(build ${WORK_DIR}/environment)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PETSC_DIR --unset=PETSC_ARCH ${env_args}
      ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_CXX_COMPILER=${COMPILER} ${option}
        -DBUILD_TESTING=OFF -DBANDTILE_OCTAVE=OFF -DBANDTILE_BENCH=OFF
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " printed "${out}${err}")
  file(STRINGS ${build}/CMakeCache.txt petsc_option REGEX "^BANDTILE_PETSC:BOOL=")
  set(wrong "")
  if(failed)
    set(wrong "the configure failed")
  elseif(taken)
    flavour_of(${taken} flavour)
    string(FIND "${printed}" "-- PETSc " at_version)
    string(FIND "${printed}" ": ${flavour} ${expected}" at)
    if(at_version EQUAL -1 OR at EQUAL -1)
      set(wrong "it does not print \"${flavour} ${expected}\"")
    elseif(NOT petsc_option STREQUAL "BANDTILE_PETSC:BOOL=ON")
      set(wrong "the PETSc front end is not on (${petsc_option})")
    endif()
  else()
    string(FIND "${printed}" "${expected}" at)
    if(at EQUAL -1 OR NOT petsc_option STREQUAL "BANDTILE_PETSC:BOOL=OFF")
      set(wrong "it does not turn the front end off saying \"${expected}\" (${petsc_option})")
    endif()
  endif()
  if(wrong)
    list(APPEND failures "${name}: ${wrong}; printed:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
list(LENGTH cases count)
bandtile_report_failures("${failures}" "PETSc chosen by PETSC_DIR: ${count} configures as expected")
