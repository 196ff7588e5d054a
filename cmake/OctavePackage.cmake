# The Octave package bandtile-<version>.tar.gz, for `pkg install`, assembled
# from the tree by package/assemble.cmake:
#   cmake --build <build> --target octave_package
# It needs no Octave to assemble, so it is always available and built by
# default; the version is the project's.

set(BANDTILE_PACKAGE ${PROJECT_BINARY_DIR}/bandtile-${PROJECT_VERSION}.tar.gz)

# the module's own files, relative to the tree: the oct-file's sources, the
# headers of its layers (the core's, the working types, the call layer's,
# its own), and the lists of sources and warning flags that the package's
# Makefile reads
file(GLOB_RECURSE package_headers CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/include/*.hpp ${PROJECT_SOURCE_DIR}/src/assembly/*.hpp ${PROJECT_SOURCE_DIR}/src/call/*.hpp
  ${PROJECT_SOURCE_DIR}/octave/src/*.hpp)
set(package_module_files ${package_headers} octave/sources.txt octave/bandtimes-sources.txt
  src/assembly/sources.txt src/call/sources.txt src/warnings.txt)
foreach(src IN LISTS BANDTILE_OCT_SOURCES BANDTIMES_OCT_SOURCES)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
  list(APPEND package_module_files ${rel})
endforeach()
list(REMOVE_DUPLICATES package_module_files)
list(TRANSFORM package_module_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE package_module_paths)
# passed as one argument, '|' apart: a ';' would split it on the command line
list(JOIN package_module_files "|" package_module_arg)

file(GLOB package_inputs CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/package/*
  ${PROJECT_SOURCE_DIR}/package/src/*)

add_custom_command(
  OUTPUT ${BANDTILE_PACKAGE}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/package
    -DVERSION=${PROJECT_VERSION}
    -DMODULE_FILES=${package_module_arg}
    -P ${PROJECT_SOURCE_DIR}/package/assemble.cmake
  COMMAND ${CMAKE_COMMAND} -E copy
    ${PROJECT_BINARY_DIR}/package/bandtile-${PROJECT_VERSION}.tar.gz ${BANDTILE_PACKAGE}
  DEPENDS ${package_module_paths} ${package_inputs}
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/matlab/bandtile.m ${PROJECT_SOURCE_DIR}/matlab/bandtimes.m
    ${PROJECT_SOURCE_DIR}/cmake/helpText.cmake
  COMMENT "Assembling the Octave package bandtile-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
add_custom_target(octave_package ALL DEPENDS ${BANDTILE_PACKAGE})
