# bandtile_probe_petsc(<found>): whether PETSc (through pkg-config) and MPI's
# C++ interface are both usable, never failing the configure. PETSc is looked
# for first, so that a machine without it never probes MPI at all; MPI is
# then probed in a configure of its own, so that an MPI whose wrapper names
# missing headers or libraries turns the PETSc front end off with a message
# instead of stopping this configure.
function(bandtile_probe_petsc found)
  set(${found} OFF PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PETSC QUIET PETSc)
  endif()
  if(NOT PETSC_FOUND)
    message(STATUS "PETSc not found (pkg-config PETSc)")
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
  set(${found} ON PARENT_SCOPE)
endfunction()
