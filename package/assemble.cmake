# Assembles the Octave package bandtile-<version>.tar.gz from the tree, so the
# package holds copies of the tree's own files and nothing kept beside them.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DVERSION=<x.y.z>
#         -DMODULE_FILES=<a|b|...> -P assemble.cmake
# MODULE_FILES are the module's sources and headers, relative to SOURCE_DIR;
# they keep their folders under src/, with include/ moved to src/include/.

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR WORK_DIR VERSION MODULE_FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble.cmake: ${var} is not set")
  endif()
endforeach()

# The Octave suite's blocks that go into the installed bandtile.m, so that
# `test bandtile` runs them for a user. A block that mentions one of the
# words after a file is left out: it needs the repository itself (the usage
# text's fixture file, the build script and a compiler).
set(suites
  "tests/octave/test_bandtile_values.m|"
  "tests/octave/test_bandtile_errors.m|usage_text"
  "tests/octave/test_bandtile_build.m|build")
# The reference the blocks compare against, shipped as a test-only function.
set(reference tests/octave/bandtile_reference.m)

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

string(REPLACE "|" ";" module_files "${MODULE_FILES}")
foreach(file IN LISTS module_files)
  string(REGEX REPLACE "^src/" "" target "${file}")
  configure_file(${SOURCE_DIR}/${file} ${stage}/src/${target} COPYONLY)
endforeach()

# Lines of a file as a list, blank ones kept (file(STRINGS) would drop them).
# Square brackets and semicolons stand in as \x01, \x02 and \x03 meanwhile:
# CMake's lists split at ';' but not within brackets, and list operations drop
# escapes; Octave code is full of both.
string(ASCII 1 lb)
string(ASCII 2 rb)
string(ASCII 3 sc)
function(read_lines path out)
  file(READ ${path} text)
  string(REPLACE "[" "${lb}" text "${text}")
  string(REPLACE "]" "${rb}" text "${text}")
  string(REPLACE ";" "${sc}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The reference function as a %!function block: its final `end` becomes
# endfunction, and every other line is indented so that it continues the block.
read_lines(${SOURCE_DIR}/${reference} lines)
list(POP_BACK lines last)
if(NOT last STREQUAL "end")
  message(FATAL_ERROR "assemble.cmake: ${reference} must end with a line 'end'")
endif()
list(POP_FRONT lines first)
if(NOT first MATCHES "^function ")
  message(FATAL_ERROR "assemble.cmake: ${reference} must start with its function line")
endif()
set(tests "\n%!${first}\n")
foreach(line IN LISTS lines)
  string(APPEND tests "%! ${line}\n")
endforeach()
string(APPEND tests "%!endfunction\n")

# A suite's blocks, as Octave's test reads them: a line '%!word' starts a
# block, lines '%! ...' (or a bare '%!') continue it, other lines are not tests;
# '%!endfunction' closes the function block it ends, so it goes with it.
foreach(entry IN LISTS suites)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 suite)
  list(GET entry 1 skip)
  read_lines(${SOURCE_DIR}/${suite} lines)
  set(blocks "")
  set(block "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^%![^ ]" AND NOT line MATCHES "^%!endfunction")
      list(APPEND blocks "${block}")
      set(block "${line}\n")
    elseif(line MATCHES "^%!" AND NOT block STREQUAL "")
      string(APPEND block "${line}\n")
    endif()
  endforeach()
  list(APPEND blocks "${block}")
  set(kept 0)
  string(APPEND tests "\n%% from ${suite}\n")
  foreach(block IN LISTS blocks)
    if(block STREQUAL "" OR (NOT skip STREQUAL "" AND block MATCHES "${skip}"))
      continue()
    endif()
    string(APPEND tests "${block}")
    math(EXPR kept "${kept} + 1")
  endforeach()
  if(kept EQUAL 0)
    message(FATAL_ERROR "assemble.cmake: no test blocks taken from ${suite}")
  endif()
endforeach()

string(REPLACE "${lb}" "[" tests "${tests}")
string(REPLACE "${rb}" "]" tests "${tests}")
string(REPLACE "${sc}" ";" tests "${tests}")
file(READ ${SOURCE_DIR}/matlab/bandtile.m help)
file(WRITE ${stage}/inst/bandtile.m "${help}${tests}")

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
