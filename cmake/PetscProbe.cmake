# bandtile_probe_petsc(<found>): whether PETSc and MPI's C++ interface are
# both usable, never failing the configure. PETSc is chosen as PETSc's own
# tools and petsc4py choose it: PETSC_DIR (and PETSC_ARCH, for a PETSc built
# in place), from -D or the environment, names the folder whose
# lib/pkgconfig/PETSc.pc is read; without PETSC_DIR, pkg-config's default.
# PETSc is looked for first, so that a machine without it never probes MPI
# at all; MPI is then probed in a configure of its own, so that an MPI whose
# wrapper names missing headers or libraries turns the PETSc front end off
# with a message instead of stopping this configure.
#
# Where PETSc is found it leaves the target PkgConfig::PETSC and what the
# build is pinned to, for the installed package to record:
#   BANDTILE_PETSC_VERSION    e.g. 3.18.5
#   BANDTILE_PETSC_SCALAR     real or complex
#   BANDTILE_PETSC_INT_BITS   32 or 64 (PetscInt)
#   BANDTILE_PETSC_PREFIX     the PETSc folder, as the file system names it
#   BANDTILE_PETSC_FLAVOUR    the three in words, for messages
include(${CMAKE_CURRENT_LIST_DIR}/petscFlavour.cmake)

function(bandtile_probe_petsc found)
  set(${found} OFF PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(STATUS "PETSc not looked for: pkg-config is not installed")
    return()
  endif()

  # an empty -DPETSC_DIR (setup.py's, where the environment has none) is none
  if(PETSC_DIR)
    set(dir ${PETSC_DIR})
    set(arch "${PETSC_ARCH}")
  elseif(DEFINED ENV{PETSC_DIR} AND NOT "$ENV{PETSC_DIR}" STREQUAL "")
    set(dir $ENV{PETSC_DIR})
    set(arch "$ENV{PETSC_ARCH}")
    # kept, as CMake keeps what it found: a configure that the build runs
    # again, without this environment, takes the same PETSc
    set(PETSC_DIR "${dir}" CACHE PATH "The PETSc to build against: its folder, as PETSc's tools take it" FORCE)
    set(PETSC_ARCH "${arch}" CACHE STRING "PETSC_ARCH of a PETSc built in its source folder" FORCE)
  else()
    set(dir "")
  endif()
  if(dir)
    set(pc_dirs ${dir}/lib/pkgconfig)
    if(arch)
      list(PREPEND pc_dirs ${dir}/${arch}/lib/pkgconfig)
    endif()
    set(pc_dir "")
    foreach(candidate IN LISTS pc_dirs)
      if(EXISTS ${candidate}/PETSc.pc)
        set(pc_dir ${candidate})
        break()
      endif()
    endforeach()
    if(NOT pc_dir)
      list(JOIN pc_dirs " or " looked)
      message(STATUS "PETSc not found: PETSC_DIR is ${dir}, but there is no ${looked}/PETSc.pc")
      return()
    endif()
    set(chosen_by "PETSC_DIR=${dir}")
    # this folder first; pkg-config's own search path after it
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}:$ENV{PKG_CONFIG_PATH}")
  else()
    set(chosen_by "as pkg-config finds it; set PETSC_DIR to choose another")
  endif()

  # looked for again where PETSC_DIR names another PETSc than the last
  # configure's; otherwise pkg-config's answer is kept, as the environment
  # of a configure that the build runs again may not be the first one's
  set(probed "${dir}|${arch}")
  if(NOT probed STREQUAL "${_BANDTILE_PETSC_PROBED}")
    unset(__pkg_config_checked_PETSC CACHE)
  endif()
  pkg_check_modules(PETSC QUIET IMPORTED_TARGET GLOBAL PETSc)
  set(_BANDTILE_PETSC_PROBED "${probed}" CACHE INTERNAL "PETSC_DIR|PETSC_ARCH of the last look for PETSc")
  if(NOT PETSC_FOUND)
    message(STATUS "PETSc not found (pkg-config PETSc; set PETSC_DIR to the PETSc to use)")
    return()
  endif()
  # what this build was told of the compiler and of MPI, handed on as given
  set(forwarded "")
  foreach(var CMAKE_CXX_COMPILER CMAKE_TOOLCHAIN_FILE CMAKE_PREFIX_PATH MPI_HOME MPI_CXX_COMPILER
              MPIEXEC_EXECUTABLE MPI_CXX_SKIP_MPICXX)
    if(DEFINED ${var})
      list(JOIN ${var} "\\;" value)
      list(APPEND forwarded "-D${var}=${value}")
    endif()
  endforeach()
  set(probe_dir ${PROJECT_BINARY_DIR}/mpi-probe)
  file(REMOVE_RECURSE ${probe_dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/cmake/mpiProbe -B ${probe_dir} ${forwarded}
    RESULT_VARIABLE failed
    OUTPUT_FILE ${probe_dir}.log
    ERROR_FILE ${probe_dir}.log)
  if(failed)
    message(STATUS "MPI is not usable (its compiler wrapper names headers or libraries that are missing, "
                   "or no MPI is installed; see ${probe_dir}.log)")
    return()
  endif()

  bandtile_petsc_flavour("${PETSC_INCLUDE_DIRS};${PETSC_INCLUDEDIR}" flavour)
  if(NOT flavour_FOUND)
    message(STATUS "PETSc's pkg-config file names no folder with petscconf.h: the PETSc front end is off")
    return()
  endif()
  if(dir)
    file(REAL_PATH ${dir} real_dir)
    file(REAL_PATH ${PETSC_PREFIX} real_prefix)
    string(FIND "${real_prefix}/" "${real_dir}/" at)
    if(NOT at EQUAL 0)
      message(STATUS "PETSC_DIR is ${dir}, but its PETSc.pc names the prefix ${PETSC_PREFIX}: that one is used")
    endif()
  endif()

  message(STATUS "PETSc ${PETSC_VERSION}: ${flavour_TEXT}, in ${flavour_PREFIX} (${chosen_by})")
  set(BANDTILE_PETSC_VERSION ${PETSC_VERSION} PARENT_SCOPE)
  set(BANDTILE_PETSC_SCALAR ${flavour_SCALAR} PARENT_SCOPE)
  set(BANDTILE_PETSC_INT_BITS ${flavour_INT_BITS} PARENT_SCOPE)
  set(BANDTILE_PETSC_PREFIX ${flavour_PREFIX} PARENT_SCOPE)
  set(BANDTILE_PETSC_FLAVOUR ${flavour_TEXT} PARENT_SCOPE)
  set(${found} ON PARENT_SCOPE)
endfunction()
