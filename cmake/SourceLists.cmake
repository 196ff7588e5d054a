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
