# Assembles the Octave package bandtile-<version>.tar.gz from the tree: copies
# of the tree's own files, nothing kept beside them, archived.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DVERSION=<x.y.z>
#         -DMODULE_FILES=<a|b|...> -P assemble.cmake
# MODULE_FILES are the module's sources, headers and build lists, relative to
# SOURCE_DIR; each keeps its path from there under the package's src/, so
# that the lists and the include path read there as in the tree.

cmake_minimum_required(VERSION 3.20)

foreach(var SOURCE_DIR WORK_DIR VERSION MODULE_FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble.cmake: ${var} is not set")
  endif()
endforeach()

set(name bandtile-${VERSION})
set(stage ${WORK_DIR}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/inst ${stage}/src)

# DESCRIPTION's date honours SOURCE_DATE_EPOCH, for reproducible tarballs
string(TIMESTAMP BANDTILE_DATE "%Y-%m-%d" UTC)
set(BANDTILE_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/package/DESCRIPTION.in ${stage}/DESCRIPTION @ONLY)
configure_file(${SOURCE_DIR}/package/INDEX ${stage}/INDEX COPYONLY)
configure_file(${SOURCE_DIR}/package/post_install.m ${stage}/post_install.m COPYONLY)
configure_file(${SOURCE_DIR}/LICENSE ${stage}/COPYING COPYONLY)
configure_file(${SOURCE_DIR}/package/src/Makefile ${stage}/src/Makefile COPYONLY)

# the oct-files' help, from bandtile.m and bandtimes.m, so that building
# needs no CMake
foreach(function bandtile bandtimes)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DHELP_FILE=${SOURCE_DIR}/matlab/${function}.m
      -DOUTPUT=${stage}/src/octave/src/${function}Help.hpp -P ${SOURCE_DIR}/cmake/helpText.cmake
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "assemble.cmake: writing the help header of ${function} failed")
  endif()
endforeach()

string(REPLACE "|" ";" module_files "${MODULE_FILES}")
foreach(file IN LISTS module_files)
  configure_file(${SOURCE_DIR}/${file} ${stage}/src/${file} COPYONLY)
endforeach()

# the help text, with the tests that `test bandtile` runs; bandtimes' help
configure_file(${SOURCE_DIR}/matlab/bandtile.m ${stage}/inst/bandtile.m COPYONLY)
configure_file(${SOURCE_DIR}/matlab/bandtimes.m ${stage}/inst/bandtimes.m COPYONLY)

# Files only, sorted, with one fixed time, and gzip without its own time stamp
# (-n) where gzip is found: the same tree gives the same tarball.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${stage}/*)
list(SORT files)
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  set(pack COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.tar)
  set(compress COMMAND ${GZIP_EXECUTABLE} -n -9 -f ${name}.tar)
else()
  set(pack COMMAND ${CMAKE_COMMAND} -E tar czf ${name}.tar.gz)
  set(compress "")
endif()
execute_process(
  ${pack} --format=gnutar "--mtime=${BANDTILE_DATE} 00:00:00 UTC" ${files}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE failed)
if(NOT failed AND compress)
  execute_process(${compress} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "assemble.cmake: packing ${name}.tar.gz failed")
endif()
