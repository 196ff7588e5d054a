# Reads one of the build's lists of sources (src/sources.txt, a layer's own
# sources.txt): one file a line, relative to the repository, '#' lines
# skipped; a line naming a .txt file stands for that list's files, so the
# core and the call layer are listed once and named by every build.
#   bandtile_read_sources(<list> <out-var>)   absolute paths
function(bandtile_read_sources list out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines REGEX "^[^#]")
  set(files "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "\\.txt$")
      bandtile_read_sources(${PROJECT_SOURCE_DIR}/${line} nested)
      list(APPEND files ${nested})
    elseif(line)
      list(APPEND files ${PROJECT_SOURCE_DIR}/${line})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Stops the configure when two of the files share a name without its
# folder: a build that names each object by that name (build_bandtile.m,
# whose mex puts every object beside its output) would keep one object for
# both, silently.
#   bandtile_require_distinct_names(<what> <file>...)
function(bandtile_require_distinct_names what)
  set(seen "")
  foreach(file IN LISTS ARGN)
    get_filename_component(name "${file}" NAME_WE)
    string(TOLOWER "${name}" key)
    list(FIND seen "${key}" at)
    if(at GREATER -1)
      list(GET ARGN ${at} other)
      message(FATAL_ERROR "bandtile: ${what} names two sources that make one object ${name}.o:\n"
                          "  ${other}\n  ${file}\nRename one of them.")
    endif()
    list(APPEND seen "${key}")
  endforeach()
endfunction()
