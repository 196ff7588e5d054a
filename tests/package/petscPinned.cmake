# Included where the PETSc front end is built (the PETSc probe comes after
# tests/package): bandtile::petsc pinned to the PETSc it was built with,
# against every other flavour installed beside it (Debian's:
# /usr/lib/petscdir/<version>/<arch>).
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
list(JOIN others "|" others)
add_test(NAME package.petsc_pinned_to_its_flavour
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DCOMPILER=${CMAKE_CXX_COMPILER}
    -DPREFIX=${PROJECT_BINARY_DIR}/tests/package/flavours-prefix
    -DPROJECT_DIR=${PROJECT_SOURCE_DIR}/tests/package/flavours
    -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/package/flavours-consumer
    -DOWN=${BANDTILE_PETSC_PREFIX}
    "-DOTHERS=${others}"
    -DMPIEXEC=${MPIEXEC_EXECUTABLE}
    "-DMPIEXEC_FLAGS=${oversubscribe}"
    -P ${PROJECT_SOURCE_DIR}/tests/package/petsc_flavours_test.cmake)
set_tests_properties(package.petsc_pinned_to_its_flavour PROPERTIES LABELS "package;petsc" TIMEOUT 600
  SKIP_REGULAR_EXPRESSION "bandtile: skipped")
