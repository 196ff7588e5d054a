# cmake --install into a throw-away prefix, then bandtile from there in Octave.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(BUILD_DIR PREFIX INSTALL_OCTAVEDIR INSTALL_MEXDIR TEST_DIR OCTAVE)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

# the oct-file in the Octave folder, the MEX file in its own, each with its help
set(mex_folder ${PREFIX}/${INSTALL_MEXDIR})
set(oct_folder ${PREFIX}/${INSTALL_OCTAVEDIR})
foreach(kind oct mex)
  foreach(file bandtile.${kind} bandtile.m)
    if(NOT EXISTS ${${kind}_folder}/${file})
      message(FATAL_ERROR "cmake --install did not put ${file} in ${${kind}_folder}")
    endif()
  endforeach()
endforeach()

# the license beside the documentation
if(NOT EXISTS ${PREFIX}/share/doc/bandtile/LICENSE)
  message(FATAL_ERROR "cmake --install did not put LICENSE in ${PREFIX}/share/doc/bandtile")
endif()

# only one install folder on the path: nothing from the build tree or the sources
foreach(kind oct mex)
  set(folder ${${kind}_folder})
  execute_process(
    COMMAND ${OCTAVE} --no-window-system --quiet --no-init-file --no-history --eval
      "addpath('${TEST_DIR}'); addpath('${folder}'); check_installed_bandtile('${folder}', '${kind}'); disp('installed bandtile.${kind} works')"
    RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE_RECURSE ${PREFIX})
    message(FATAL_ERROR "bandtile from ${folder} failed in Octave")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
