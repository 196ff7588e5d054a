# find_package(bandtile) with and without its component petsc, against a
# cmake --install of the build tree, on a machine where pkg-config finds no
# PETSc (PKG_CONFIG_PATH and PKG_CONFIG_LIBDIR name an empty folder): the
# core is always there. Where PETSc was built, the component is found by the
# PETSc recorded at install, without pkg-config, and is not found, saying
# why, once that PETSc is gone; elsewhere only a required petsc makes
# bandtile not found, with a message that says why.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/reportFailures.cmake)
bandtile_require_defined(BUILD_DIR PREFIX PROJECT_DIR WORK_DIR COMPILER)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/no-pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB petsc_targets ${PREFIX}/lib*/cmake/bandtile/bandtilePetscTargets.cmake)

# name | find_package's arguments | configure succeeds | what it prints
set(cases
  "core_only|REQUIRED|yes|found: 1, petsc found: , bandtile::core: yes, bandtile::petsc: no"
  "core_named|REQUIRED COMPONENTS core|yes|found: 1, petsc found: , bandtile::core: yes, bandtile::petsc: no"
  "unknown_component|REQUIRED COMPONENTS mex|no|bandtile has no component mex (it has core and petsc)")
if(petsc_targets)
  # the PETSc it was built with, by its recorded paths: no pkg-config needed
  set(petsc_yes "found: 1, petsc found: TRUE, bandtile::core: yes, bandtile::petsc: yes")
  list(APPEND cases
    "petsc_optional|REQUIRED OPTIONAL_COMPONENTS petsc|yes|${petsc_yes}"
    "petsc_wanted|COMPONENTS petsc|yes|${petsc_yes}"
    "petsc_required|REQUIRED COMPONENTS petsc|yes|${petsc_yes}"
    # last: it takes the recorded PETSc away
    "petsc_required_where_its_petsc_is_gone|REQUIRED COMPONENTS petsc|no|bandtile::petsc needs the PETSc it was built with, PETSc")
else()
  set(no_petsc "bandtile::core: yes, bandtile::petsc: no")
  set(petsc_why "bandtile was built without its PETSc front end (BANDTILE_PETSC)")
  list(APPEND cases
    "petsc_optional|REQUIRED OPTIONAL_COMPONENTS petsc|yes|found: 1, petsc found: FALSE, ${no_petsc}"
    "petsc_wanted|COMPONENTS petsc|yes|found: 0, petsc found: FALSE, ${no_petsc}"
    "petsc_required|REQUIRED COMPONENTS petsc|no|${petsc_why}")
endif()

set(failures "")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 succeeds)
  list(GET fields 3 expected)
  set(env PKG_CONFIG_PATH=${WORK_DIR}/no-pkgconfig PKG_CONFIG_LIBDIR=${WORK_DIR}/no-pkgconfig --unset=PETSC_DIR)
  if(name STREQUAL "petsc_required_where_its_petsc_is_gone")
    # as if that PETSc were uninstalled: the recorded include folder moved away
    file(GLOB recorded ${PREFIX}/lib*/cmake/bandtile/bandtilePetsc.cmake)
    file(READ ${recorded} text)
    string(REGEX REPLACE "set\\(_bandtile_petsc_includes \"[^\"]*\"\\)"
      "set(_bandtile_petsc_includes \"${WORK_DIR}/uninstalled/include\")" text "${text}")
    file(WRITE ${recorded} "${text}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env}
      ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR}/${name} -DCMAKE_PREFIX_PATH=${PREFIX}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=${COMPILER} "-DFIND_ARGS=${args}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages: compare with the line breaks taken out
  string(REGEX REPLACE "[ \n]+" " " printed "${out}${err}")
  string(FIND "${printed}" "${expected}" at)
  if(failed)
    set(configured no)
  else()
    set(configured yes)
  endif()
  if(NOT configured STREQUAL succeeds OR at EQUAL -1)
    list(APPEND failures "${name}: configured ${configured}, expected ${succeeds} and \"${expected}\"; printed:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
list(LENGTH cases count)
bandtile_report_failures("${failures}" "find_package(bandtile) and its components: ${count} cases as expected")
