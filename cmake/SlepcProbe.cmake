# bandtile_probe_slepc(<found>): whether SLEPc, of the PETSc this build
# chose (bandtile_probe_petsc), is there for the eigensolver tests, never
# failing the configure. SLEPc is looked for in SLEPC_DIR (from -D or the
# environment), else where Debian installs the SLEPc of each PETSc flavour
# (/usr/lib/slepcdir/slepc<suffix>/<arch> beside
# /usr/lib/petscdir/petsc<suffix>/<arch>). It is taken only if its
# slepcconf.h names the chosen PETSc as the one it was built with: a
# SLEPc of another flavour would load a second libpetsc.
#
# Where it is found it leaves the target PkgConfig::SLEPC and
#   BANDTILE_SLEPC_VERSION   e.g. 3.18.2
#   BANDTILE_SLEPC_PREFIX    its folder

function(bandtile_probe_slepc found)
  set(${found} OFF PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(SLEPC_DIR)
    set(dir ${SLEPC_DIR})
  elseif(DEFINED ENV{SLEPC_DIR} AND NOT "$ENV{SLEPC_DIR}" STREQUAL "")
    set(dir $ENV{SLEPC_DIR})
  else()
    string(REPLACE "/petscdir/petsc" "/slepcdir/slepc" dir "${BANDTILE_PETSC_PREFIX}")
    if(dir STREQUAL BANDTILE_PETSC_PREFIX)
      message(STATUS "SLEPc not looked for (set SLEPC_DIR to a SLEPc of this PETSc): the eigensolver tests are off")
      return()
    endif()
  endif()
  if(NOT EXISTS ${dir}/include/slepcconf.h)
    message(STATUS "SLEPc not found in ${dir} (no include/slepcconf.h): the eigensolver tests are off")
    return()
  endif()
  file(STRINGS ${dir}/include/slepcconf.h built_with REGEX "^#define SLEPC_PETSC_DIR ")
  string(REGEX REPLACE "^#define SLEPC_PETSC_DIR \"(.*)\"$" "\\1" built_with "${built_with}")
  set(same OFF)
  if(built_with AND EXISTS "${built_with}")
    file(REAL_PATH "${built_with}" built_with)
    if(built_with STREQUAL BANDTILE_PETSC_PREFIX)
      set(same ON)
    endif()
  endif()
  if(NOT same)
    message(STATUS "SLEPc in ${dir} was built with the PETSc in '${built_with}', not with this build's "
                   "${BANDTILE_PETSC_PREFIX}: the eigensolver tests are off")
    return()
  endif()

  # its pkg-config file names PETSc, found as the PETSc probe found it
  set(pc_dir ${dir}/lib/pkgconfig)
  if(NOT EXISTS ${pc_dir})
    message(STATUS "SLEPc in ${dir} has no lib/pkgconfig: the eigensolver tests are off")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}:${BANDTILE_PETSC_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  if(NOT dir STREQUAL "${_BANDTILE_SLEPC_PROBED}")
    unset(__pkg_config_checked_SLEPC CACHE)
  endif()
  pkg_check_modules(SLEPC QUIET IMPORTED_TARGET GLOBAL slepc)
  set(_BANDTILE_SLEPC_PROBED "${dir}" CACHE INTERNAL "SLEPC_DIR of the last look for SLEPc")
  if(NOT SLEPC_FOUND)
    message(STATUS "SLEPc in ${dir}: pkg-config cannot read its slepc.pc: the eigensolver tests are off")
    return()
  endif()
  message(STATUS "SLEPc ${SLEPC_VERSION} in ${dir}, of this PETSc: the eigensolver tests are on")
  set(BANDTILE_SLEPC_VERSION ${SLEPC_VERSION} PARENT_SCOPE)
  set(BANDTILE_SLEPC_PREFIX ${dir} PARENT_SCOPE)
  set(${found} ON PARENT_SCOPE)
endfunction()
