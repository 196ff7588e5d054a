# For a test script run with cmake -P: stops it, naming the script and the
# variable, when one of the variables it is given with -D is missing.
function(bandtile_require_defined)
  get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
  foreach(var ${ARGN})
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "${script}: ${var} is not set")
    endif()
  endforeach()
endfunction()
