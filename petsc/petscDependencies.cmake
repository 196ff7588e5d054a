# What bandtile::petsc needs of a consumer's build, for bandtile's package
# configuration to look for when the petsc component is asked for, before
# its targets: PETSc's pkg-config target and MPI's C++ target, under the
# names the library was built against. Found quietly: what is missing goes
# into _bandtile_petsc_missing, for the package to report.
set(_bandtile_petsc_missing "")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PETSC QUIET IMPORTED_TARGET PETSc)
endif()
if(NOT PETSC_FOUND)
  list(APPEND _bandtile_petsc_missing "PETSc's pkg-config file (PETSc.pc)")
else()
  # PETSc first: without it a half-installed MPI is never probed
  find_package(MPI QUIET COMPONENTS CXX)
  if(NOT MPI_CXX_FOUND)
    list(APPEND _bandtile_petsc_missing "MPI's C++ interface")
  endif()
endif()
list(JOIN _bandtile_petsc_missing " and " _bandtile_petsc_missing)
