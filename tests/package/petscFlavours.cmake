# Included where the PETSc front end is built (the PETSc probe comes after
# tests/package): tests against every other PETSc flavour installed beside
# the one this build took (Debian's: /usr/lib/petscdir/<version>/<arch>).
include(${PROJECT_SOURCE_DIR}/tests/cmake/testPrograms.cmake)
bandtile_mpiexec_flags(oversubscribe)
file(GLOB candidates LIST_DIRECTORIES true ${BANDTILE_PETSC_PREFIX}/../../*/*)
set(others "")
foreach(dir IN LISTS candidates)
  if(EXISTS ${dir}/include/petscconf.h AND EXISTS ${dir}/lib/pkgconfig/PETSc.pc)
    file(REAL_PATH ${dir} dir)
    if(NOT dir STREQUAL BANDTILE_PETSC_PREFIX)
      list(APPEND others ${dir})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES others)
list(JOIN others "|" others_joined)
add_test(NAME package.petsc_pinned_to_its_flavour
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DCOMPILER=${CMAKE_CXX_COMPILER}
    -DPREFIX=${PROJECT_BINARY_DIR}/tests/package/flavours-prefix
    -DPROJECT_DIR=${PROJECT_SOURCE_DIR}/tests/package/flavours
    -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/package/flavours-consumer
    -DOWN=${BANDTILE_PETSC_PREFIX}
    "-DOTHERS=${others_joined}"
    -DMPIEXEC=${MPIEXEC_EXECUTABLE}
    "-DMPIEXEC_FLAGS=${oversubscribe}"
    -P ${PROJECT_SOURCE_DIR}/tests/package/petsc_flavours_test.cmake)
set_tests_properties(package.petsc_pinned_to_its_flavour PROPERTIES LABELS "package;petsc" TIMEOUT 600
  SKIP_REGULAR_EXPRESSION "bandtile: skipped")

# the configure's choice of PETSc by PETSC_DIR, among this one and the others
set(dirs ${BANDTILE_PETSC_PREFIX})
if(others)
  list(APPEND dirs ${others})
endif()
list(JOIN dirs "|" dirs)
add_test(NAME configure.petsc_chosen_by_petsc_dir
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/configure-petsc-dir
    -DCOMPILER=${CMAKE_CXX_COMPILER}
    "-DDIRS=${dirs}"
    -P ${PROJECT_SOURCE_DIR}/tests/configure/petscDir.cmake)
set_tests_properties(configure.petsc_chosen_by_petsc_dir PROPERTIES LABELS "package;petsc;configure" TIMEOUT 300
  SKIP_REGULAR_EXPRESSION "bandtile: skipped")
