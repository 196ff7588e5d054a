# bandtile_report_failures(<failures> <done>): a test script's end: every
# failure in the list <failures>, each a text, stops it as one error;
# otherwise it says <done>.
function(bandtile_report_failures failures done)
  if(failures)
    list(JOIN failures "\n\n" text)
    message(FATAL_ERROR "${text}")
  endif()
  message(STATUS "${done}")
endfunction()
