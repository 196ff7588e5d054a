# cmake --install into a throw-away prefix, then bandtile from there in Octave.
foreach(var BUILD_DIR PREFIX INSTALL_OCTAVEDIR TEST_DIR OCTAVE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "cmake_install_test.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(folder ${PREFIX}/${INSTALL_OCTAVEDIR})
foreach(file bandtile.mex bandtile.m)
  if(NOT EXISTS ${folder}/${file})
    message(FATAL_ERROR "cmake --install did not put ${file} in ${folder}")
  endif()
endforeach()

# only the install folder on the path: nothing from the build tree or the sources
execute_process(
  COMMAND ${OCTAVE} --no-window-system --quiet --no-init-file --no-history --eval
    "addpath('${TEST_DIR}'); addpath('${folder}'); check_installed_bandtile('${folder}'); disp('installed bandtile works')"
  RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${PREFIX})
if(failed)
  message(FATAL_ERROR "bandtile from ${folder} failed in Octave")
endif()
