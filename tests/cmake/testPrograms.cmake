# What a program that a test builds outside this build (a user's project, a
# documentation snippet) takes from it: the sanitizers bandtile is built with, as
# one string of flags; and the flags mpirun needs to start more ranks than
# there are cores (Open MPI's --oversubscribe).
function(bandtile_program_flags out)
  set(flags "")
  if(BANDTILE_SANITIZE)
    list(JOIN BANDTILE_SANITIZER_FLAGS " " flags)
  elseif(BANDTILE_TSAN)
    set(flags -fsanitize=thread)
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

function(bandtile_mpiexec_flags out)
  set(flags "")
  if(MPIEXEC_EXECUTABLE)
    execute_process(COMMAND ${MPIEXEC_EXECUTABLE} --version OUTPUT_VARIABLE version ERROR_QUIET)
    if(version MATCHES "Open MPI|OpenRTE")
      set(flags --oversubscribe)
    endif()
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
