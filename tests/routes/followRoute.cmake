# One install route of README.md followed as a new user follows it: in a
# fresh copy of the tree (the files git knows of, as they are in the working
# tree), with HOME and every prefix inside WORK_DIR, each of the route's
# blocks, in the README's order, run as written. A block belongs to a route
# by the HTML comment on the line before it (invisible on the page):
#   <!-- route: <route> sh -->                the commands, run by bash in the tree's folder
#   <!-- route: <route> file <path> -->       a file the user writes, at <path> in the tree
#   <!-- route: <route> octave -->            typed into GNU Octave, started in the tree's folder
#   <!-- route: <route> python <python> -->   run by the tree's <python> (a venv the route made)
#   <!-- route: <route> output -->            what the route's next sh block prints last
# A route whose tools this machine lacks is skipped, saying which; any other
# failure fails the test, naming the block and its README line.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DROUTE=<route> -DJOBS=<n> -DVERSION=<x.y.z>
#         [-DOCTAVE=<octave> -DMKOCTFILE=<mkoctfile> -DEIGEN=ON|OFF] -P followRoute.cmake
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(SOURCE_DIR WORK_DIR ROUTE JOBS VERSION)

# ctest takes a test as skipped when its output has this line
function(skip_route why)
  message(STATUS "route ${ROUTE} skipped, for want of ${why}")
  file(REMOVE_RECURSE ${WORK_DIR})
  set(skipped ON PARENT_SCOPE)
endfunction()

set(skipped OFF)
if(ROUTE STREQUAL "octave" OR ROUTE STREQUAL "matlab")
  if(NOT OCTAVE OR NOT MKOCTFILE)
    skip_route("GNU Octave with mkoctfile")
  elseif(NOT EIGEN)
    skip_route("Eigen 3")
  endif()
elseif(ROUTE STREQUAL "python")
  # what Debian's Python needs for the README's venv and offline pip install
  execute_process(COMMAND /usr/bin/python3 -c "import ensurepip, venv, numpy, scipy, skbuild, pybind11, wheel"
    RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    string(STRIP "${why}" why)
    string(REGEX REPLACE ".*\n" "" why "${why}")
    skip_route("Debian's Python with venv, pip, NumPy, SciPy, scikit-build, pybind11 and wheel (${why})")
  endif()
endif()
if(skipped)
  return()
endif()
find_package(Git QUIET)
if(NOT GIT_FOUND)
  skip_route("git, which lists the tree's files")
  return()
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} ls-files --cached --others --exclude-standard
  RESULT_VARIABLE failed OUTPUT_VARIABLE listed ERROR_QUIET)
if(failed)
  skip_route("a git work tree at ${SOURCE_DIR} (the route runs in a copy of git's files)")
  return()
endif()

# the fresh copy: the files git tracks or would track, none it ignores
# (no build folder, no venv), as the working tree has them
set(tree ${WORK_DIR}/tree)
set(home ${WORK_DIR}/home)
set(steps ${WORK_DIR}/steps)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${tree} ${home} ${steps} ${WORK_DIR}/tmp ${WORK_DIR}/octave)
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
set(files "")
foreach(file IN LISTS listed)
  if(EXISTS ${SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${file})
    string(APPEND files "${file}\n")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/files.txt "${files}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK_DIR}/tree.tar --files-from=${WORK_DIR}/files.txt
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/tree.tar WORKING_DIRECTORY ${tree}
    RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "copying the tree's files to ${tree} failed")
endif()
file(REMOVE ${WORK_DIR}/tree.tar)

# A user's session, kept inside WORK_DIR: HOME (so ~/.local is there), the
# temporary folder (pkg install builds in it); pip offline; each build on
# JOBS cores; Open MPI as root and on more ranks than cores.
set(ENV{HOME} ${home})
set(ENV{TMPDIR} ${WORK_DIR}/tmp)
foreach(var XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME PYTHONPATH PYTHONUSERBASE VIRTUAL_ENV)
  unset(ENV{${var}})
endforeach()
set(ENV{PIP_NO_INDEX} 1)
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${JOBS})
set(ENV{MAKEFLAGS} -j${JOBS})
set(ENV{OMPI_ALLOW_RUN_AS_ROOT} 1)
set(ENV{OMPI_ALLOW_RUN_AS_ROOT_CONFIRM} 1)
set(ENV{OMPI_MCA_rmaps_base_oversubscribe} 1)

# bash for the commands, mpirun under a time limit
set(sh_prologue "set -euo pipefail
mpirun() { timeout 300 mpirun \"$@\"; }
mpiexec() { timeout 300 mpiexec \"$@\"; }
set -x
")
# Octave's packages into WORK_DIR: as root, pkg install would install for
# every user of the machine
set(octave_prologue "pkg('prefix', '${WORK_DIR}/octave/share', '${WORK_DIR}/octave/lib');
pkg('local_list', '${WORK_DIR}/octave/local_packages');
pkg('global_list', '${WORK_DIR}/octave/global_packages');
")

# runs one block; sets `printed` to its standard output, or stops the test
function(run_step label)
  set(log ${steps}/${label}.log)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${tree} TIMEOUT 1500
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(WRITE ${log} "${out}\n-- standard error:\n${err}")
  message("-- ${label}:\n${out}${err}")
  if(failed)
    message(FATAL_ERROR "route ${ROUTE}: ${where} failed (${failed}); the tree is kept in ${tree}, the log in ${log}")
  endif()
  set(printed "${out}" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE_DIR}/README.md text)
set(fence "```")
set(open "<!-- route: ${ROUTE} ")
set(consumed 0)
set(count 0)
set(expected "")
set(interpreter "")
while(TRUE)
  string(FIND "${text}" "${open}" at)
  if(at EQUAL -1)
    break()
  endif()
  # the README line of the marker, for the messages
  math(EXPR before "${consumed} + ${at}")
  string(SUBSTRING "${text}" ${at} -1 text)
  math(EXPR consumed "${before}")
  string(FIND "${text}" "\n" eol)
  string(SUBSTRING "${text}" 0 ${eol} marker)
  math(EXPR count "${count} + 1")
  file(READ ${SOURCE_DIR}/README.md whole LIMIT ${before})
  string(REGEX MATCHALL "\n" lines "${whole}")
  list(LENGTH lines line)
  math(EXPR line "${line} + 1")
  set(where "block ${count} (README.md line ${line}, ${marker})")
  if(NOT marker MATCHES "^<!-- route: [a-z]+ (sh|file|octave|python|output)( [^ ]+)? -->$")
    message(FATAL_ERROR "route ${ROUTE}: ${where}: not a marker this test reads")
  endif()
  set(kind ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" argument)
  # the fenced block on the next line
  math(EXPR from "${eol} + 1")
  string(SUBSTRING "${text}" ${from} -1 rest)
  string(FIND "${rest}" "${fence}" opening)
  string(FIND "${rest}" "\n" first_eol)
  if(NOT opening EQUAL 0)
    message(FATAL_ERROR "route ${ROUTE}: ${where}: no fenced block on the line after the marker")
  endif()
  math(EXPR body "${first_eol} + 1")
  string(SUBSTRING "${rest}" ${body} -1 rest)
  string(FIND "${rest}" "\n${fence}" closing)
  if(closing EQUAL -1)
    message(FATAL_ERROR "route ${ROUTE}: ${where}: the fenced block does not end")
  endif()
  math(EXPR closing "${closing} + 1")
  string(SUBSTRING "${rest}" 0 ${closing} code)
  math(EXPR advance "${eol} + 1 + ${body} + ${closing}")
  string(SUBSTRING "${text}" ${advance} -1 text)
  math(EXPR consumed "${consumed} + ${advance}")

  set(label step_${count}_${kind})
  if(kind STREQUAL "file")
    file(WRITE ${tree}/${argument} "${code}")
    message(STATUS "${where}: written to ${argument}")
  elseif(kind STREQUAL "output")
    set(expected "${code}")
  elseif(kind STREQUAL "sh")
    file(WRITE ${steps}/${label}.sh "${sh_prologue}${code}")
    run_step(${label} bash ${steps}/${label}.sh)
    if(NOT expected STREQUAL "")
      string(LENGTH "${expected}" want)
      string(LENGTH "${printed}" got)
      set(tail "")
      if(got GREATER_EQUAL want)
        math(EXPR start "${got} - ${want}")
        string(SUBSTRING "${printed}" ${start} -1 tail)
      endif()
      if(NOT tail STREQUAL expected)
        message(FATAL_ERROR "route ${ROUTE}: ${where} did not end by printing what the README says it prints:\n"
          "${expected}")
      endif()
      set(expected "")
    endif()
    # the PETSc route on a machine whose MPI or PETSc is missing: its
    # configure said so and left the front end off
    if(ROUTE STREQUAL "petsc" AND EXISTS ${tree}/build/CMakeCache.txt)
      load_cache(${tree}/build READ_WITH_PREFIX route_ BANDTILE_PETSC)
      if(NOT route_BANDTILE_PETSC)
        skip_route("MPI and PETSc, which the route's configure did not find usable")
        return()
      endif()
    endif()
  elseif(kind STREQUAL "octave")
    file(WRITE ${steps}/${label}.m "${octave_prologue}${code}")
    run_step(${label} ${OCTAVE} --no-window-system --quiet --no-init-file --no-history ${steps}/${label}.m)
    # `test` says how many of its tests passed, and fails none of them aloud
    string(REGEX MATCHALL "PASSES [0-9]+ out of [0-9]+ test" passes "${printed}")
    foreach(pass IN LISTS passes)
      if(NOT pass MATCHES "PASSES ([0-9]+) out of ([0-9]+) test" OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
        message(FATAL_ERROR "route ${ROUTE}: ${where}: ${pass}s")
      endif()
    endforeach()
  elseif(kind STREQUAL "python")
    set(interpreter ${tree}/${argument})
    file(WRITE ${steps}/${label}.py "${code}")
    run_step(${label} ${interpreter} ${steps}/${label}.py)
  endif()
endwhile()
if(count EQUAL 0)
  message(FATAL_ERROR "README.md marks no block of the route ${ROUTE} (<!-- route: ${ROUTE} ... -->)")
endif()
if(NOT expected STREQUAL "")
  message(FATAL_ERROR "route ${ROUTE}: an output block with no sh block after it to print it")
endif()

# What the route installed, used as a user goes on to use it.
if(ROUTE STREQUAL "python")
  # the installed package's version, as Python and as pip see it
  set(where "the installed package's version")
  # (no ';' in it: the command passes through a CMake list)
  run_step(version ${interpreter} -c
    "import importlib.metadata, bandtile\nprint(bandtile.__version__, importlib.metadata.version('bandtile'))")
  if(NOT printed STREQUAL "${VERSION} ${VERSION}\n")
    message(FATAL_ERROR "route python: bandtile.__version__ and the installed metadata are ${printed}, not ${VERSION}")
  endif()
  # a Python started inside python/ finds the source folder first, and says so
  execute_process(COMMAND ${interpreter} -c "import bandtile" WORKING_DIRECTORY ${tree}/python
    RESULT_VARIABLE failed ERROR_VARIABLE err)
  string(REGEX MATCH "[^\n]*\n?$" last "${err}")
  string(STRIP "${last}" last)
  string(CONCAT said "ImportError: bandtile is imported from ${tree}/python/bandtile, which holds no compiled "
    "extension bandtile._bandtile (the source folder python/bandtile has none): run Python from outside the "
    "source folder, or install the package first (pip install . in the repository's folder)")
  if(NOT failed OR NOT last STREQUAL said)
    message(FATAL_ERROR "route python: importing bandtile inside python/ did not end with\n${said}\nbut with:\n${err}")
  endif()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "route ${ROUTE}: each of its ${count} blocks in README.md followed as written")
