# Builds the module for GNU Octave with its own mkoctfile: one object per
# source (so they compile in parallel), then one link, with the companion
# files (the help text) copied beside it. add_octave_mex makes a MEX file
# (mkoctfile --mex), add_octave_oct an oct-file (Octave's own C++
# interface); each wants a folder of its own, since Octave prefers an
# oct-file to a MEX file of the same name in one folder. FLAGS go to every
# compile; MODE to every mkoctfile call: -R2018a builds the interleaved-complex
# form of a MEX file (it defines MX_HAS_INTERLEAVED_COMPLEX and marks the file
# so that Octave hands it interleaved arrays).

find_program(MKOCTFILE_EXECUTABLE NAMES mkoctfile)
find_program(OCTAVE_EXECUTABLE NAMES octave-cli octave)

function(add_octave_mex target output)
  add_mkoctfile_module(${target} ${output} --mex ${ARGN})
endfunction()

function(add_octave_oct target output)
  add_mkoctfile_module(${target} ${output} "" ${ARGN})
endfunction()

# kind is --mex or "" (an oct-file)
function(add_mkoctfile_module target output kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS;FLAGS;MODE;DEPENDS;COMPANIONS" ${ARGN})
  set(includes "")
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    list(APPEND includes "-I${dir}")
  endforeach()
  # each object named by its source's path, so that two sources of one name
  # in different folders make two objects
  set(objects "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src "${src}" ABSOLUTE)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
    if(rel MATCHES "^\\.\\./")
      # outside the project: the path from the folder that adds it
      file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${src}")
      set(rel "outside/${rel}")
      string(REPLACE "../" "up/" rel "${rel}")
    endif()
    string(REGEX REPLACE "\\.[^./]*$" ".o" rel "${rel}")
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/${target}.dir/${rel}")
    if(obj IN_LIST objects)
      message(FATAL_ERROR "add_octave_mex(${target}): ${src} is listed twice")
    endif()
    get_filename_component(objdir "${obj}" DIRECTORY)
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
      COMMAND ${MKOCTFILE_EXECUTABLE} ${kind} ${ARG_MODE} -c ${includes} ${ARG_FLAGS} -std=c++17 -pthread "${src}" -o "${obj}"
      DEPENDS "${src}" ${ARG_DEPENDS}
      COMMENT "mkoctfile ${kind} -c ${rel}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  get_filename_component(outdir "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
    COMMAND ${MKOCTFILE_EXECUTABLE} ${kind} ${ARG_MODE} -pthread -o "${output}" ${objects}
    DEPENDS ${objects}
    COMMENT "mkoctfile ${kind} -o ${output}"
    VERBATIM)
  set(copies "")
  foreach(file IN LISTS ARG_COMPANIONS)
    get_filename_component(name "${file}" NAME)
    add_custom_command(
      OUTPUT "${outdir}/${name}"
      COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${outdir}/${name}"
      DEPENDS "${file}"
      VERBATIM)
    list(APPEND copies "${outdir}/${name}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS "${output}" ${copies})
endfunction()
