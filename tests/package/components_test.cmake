# find_package(bandtile) with and without its component petsc, against a
# cmake --install of the build tree, on a machine where pkg-config finds no
# PETSc (PKG_CONFIG_PATH and PKG_CONFIG_LIBDIR name an empty folder): the
# core is always there; only a required petsc makes bandtile not found, with
# a message that says why. Where PETSc was built, the component is found
# again once pkg-config sees PETSc.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(BUILD_DIR PREFIX PROJECT_DIR WORK_DIR COMPILER)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/no-pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB petsc_targets ${PREFIX}/lib*/cmake/bandtile/bandtilePetscTargets.cmake)
if(petsc_targets)
  set(petsc_why "bandtile::petsc needs PETSc's pkg-config file (PETSc.pc)")
else()
  set(petsc_why "bandtile was built without its PETSc front end (BANDTILE_PETSC)")
endif()

# name | find_package's arguments | configure succeeds | what it prints
set(no_petsc "bandtile::core: yes, bandtile::petsc: no")
set(cases
  "core_only|REQUIRED|yes|found: 1, petsc found: , ${no_petsc}"
  "core_named|REQUIRED COMPONENTS core|yes|found: 1, petsc found: , ${no_petsc}"
  "petsc_optional|REQUIRED OPTIONAL_COMPONENTS petsc|yes|found: 1, petsc found: FALSE, ${no_petsc}"
  "petsc_wanted|COMPONENTS petsc|yes|found: 0, petsc found: FALSE, ${no_petsc}"
  "petsc_required|REQUIRED COMPONENTS petsc|no|${petsc_why}"
  "unknown_component|REQUIRED COMPONENTS mex|no|bandtile has no component mex (it has core and petsc)")
if(petsc_targets)
  list(APPEND cases "petsc_found_where_pkg_config_sees_it|REQUIRED COMPONENTS petsc|yes|found: 1, petsc found: TRUE, bandtile::core: yes, bandtile::petsc: yes")
endif()

set(failures "")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 succeeds)
  list(GET fields 3 expected)
  set(env PKG_CONFIG_PATH=${WORK_DIR}/no-pkgconfig PKG_CONFIG_LIBDIR=${WORK_DIR}/no-pkgconfig)
  if(name STREQUAL "petsc_found_where_pkg_config_sees_it")
    set(env --unset=PKG_CONFIG_LIBDIR)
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
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "find_package(bandtile) and its components: ${count} cases as expected")
