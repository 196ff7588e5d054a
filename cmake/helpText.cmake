# Writes the help of a compiled function as a C++ header, from the comment
# block of its companion .m file (the lines after the function line, each
# without its leading '%', as Octave's help shows them), so that an oct-file
# shows the same help as the MEX file does beside the .m file.
#   cmake -DHELP_FILE=<bandtile.m> -DOUTPUT=<header> -P helpText.cmake

foreach(var HELP_FILE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "helpText.cmake: ${var} is not set")
  endif()
endforeach()

# read whole, never as a list: the help has ';' and brackets in it (and a
# '^' in a replacing regex would match again after every replacement)
file(READ ${HELP_FILE} source)
string(FIND "${source}" "\n" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${source}" ${end} -1 source)
string(REGEX MATCH "^(%[^\n]*\n)+" help "${source}")
string(REPLACE "\n%" "\n" help "\n${help}")
string(SUBSTRING "${help}" 1 -1 help)
if(help STREQUAL "" OR help MATCHES "\\)help\"")
  message(FATAL_ERROR "helpText.cmake: no usable help block in ${HELP_FILE}")
endif()

get_filename_component(name ${HELP_FILE} NAME)
set(text "// Generated from ${name} by helpText.cmake; edit that file instead.\n")
string(APPEND text "namespace bandtile {\nconstexpr char kHelpText[] = R\"help(${help})help\";\n}\n")
# rewritten only when it changes, so that nothing recompiles needlessly
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
