# A configure of bandtile on a machine whose MPI is half installed (Open MPI's
# runtime without its headers, as Debian's octave brings it): a compiler
# wrapper that names a missing include folder, and a PETSc that pkg-config
# finds, so that MPI is probed whatever this machine has. The configure must
# succeed with the PETSc front end off and say why; with BANDTILE_PETSC=OFF
# nothing is probed at all.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(SOURCE_DIR WORK_DIR COMPILER CASE)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/pkgconfig)
file(WRITE ${WORK_DIR}/mpicxx [=[#!/bin/sh
case "$1" in
  -showme:compile|--showme:compile) echo "-I/nonexistent/openmpi/include -pthread" ;;
  -showme:link|--showme:link) echo "-pthread -L/nonexistent/openmpi/lib -lmpi" ;;
  -showme:incdirs|--showme:incdirs) echo "/nonexistent/openmpi/include" ;;
  -showme:libdirs|--showme:libdirs) echo "/nonexistent/openmpi/lib" ;;
  -showme:version|--showme:version) echo "mpicxx: Open MPI 4.1.4 (Language: C++)" ;;
  -showme|--showme) echo "c++ -I/nonexistent/openmpi/include -pthread -L/nonexistent/openmpi/lib -lmpi" ;;
  *) exit 1 ;;
esac
]=])
file(CHMOD ${WORK_DIR}/mpicxx PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${WORK_DIR}/pkgconfig/PETSc.pc [=[Name: PETSc
Description: a PETSc that is only its pkg-config file
Version: 3.18.0
Cflags: -I/nonexistent/petsc/include
Libs: -L/nonexistent/petsc/lib -lpetsc
]=])

set(options -DCMAKE_CXX_COMPILER=${COMPILER} -DMPI_CXX_COMPILER=${WORK_DIR}/mpicxx
  -DBUILD_TESTING=OFF -DBANDTILE_OCTAVE=OFF -DBANDTILE_BENCH=OFF)
if(CASE STREQUAL "petsc_on")
  list(APPEND options -DBANDTILE_PETSC=ON)
elseif(CASE STREQUAL "petsc_off")
  list(APPEND options -DBANDTILE_PETSC=OFF)
elseif(NOT CASE STREQUAL "default")
  message(FATAL_ERROR "halfInstalledMpi.cmake: no case ${CASE}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${WORK_DIR}/pkgconfig
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build ${options}
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(printed "${out}${err}")
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt petsc_option REGEX "^BANDTILE_PETSC:BOOL=")
set(probed OFF)
if(EXISTS ${WORK_DIR}/build/mpi-probe.log)
  set(probed ON)
endif()
file(REMOVE_RECURSE ${WORK_DIR})

if(failed)
  message(FATAL_ERROR "the configure failed:\n${printed}")
endif()
if(NOT petsc_option STREQUAL "BANDTILE_PETSC:BOOL=OFF")
  message(FATAL_ERROR "the PETSc front end is not off (${petsc_option}):\n${printed}")
endif()
string(FIND "${printed}" "MPI is not usable" said_why)
string(FIND "${printed}" "BANDTILE_PETSC is ON, but" warned)
if(CASE STREQUAL "petsc_off")
  if(probed OR NOT said_why EQUAL -1)
    message(FATAL_ERROR "MPI was probed with BANDTILE_PETSC=OFF:\n${printed}")
  endif()
else()
  if(NOT probed OR said_why EQUAL -1)
    message(FATAL_ERROR "the configure does not say that MPI is not usable:\n${printed}")
  endif()
  if(CASE STREQUAL "petsc_on" AND warned EQUAL -1)
    message(FATAL_ERROR "BANDTILE_PETSC=ON turned off without a warning:\n${printed}")
  endif()
endif()
message(STATUS "configured with a half-installed MPI (${CASE}): the PETSc front end is off")
