# Each layer's include root: a folder in the build tree holding links to
# only what that layer may include, under the names its includes use. The
# tree's own folders cannot serve: include/ holds the working types
# (ComplexSparse.hpp, eigenAssert.hpp) beside the core, and src/ every layer
# at once. With a layer's root and those below it on its path, an include
# of anything else (a host header or a working type in the core, a front
# end's header in the call layer) is a file not found, by the compiler
# itself, in every file a target of that layer compiles, headers included.
# Links, not copies: a copy would go stale as the tree is edited.
#   bandtile_include_root(<name> <out-var> <name-in-root>=<path-in-tree> ...)
# <path-in-tree> is relative to the project, a folder or a file; the root is
# made again at every configure, so that a link dropped from the list goes.
function(bandtile_include_root name out)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  # removes the links only, never what they point to
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(pair IN LISTS ARGN)
    if(NOT pair MATCHES "^([^=]+)=([^=]+)$")
      message(FATAL_ERROR "bandtile_include_root(${name}): '${pair}' is not <name-in-root>=<path-in-tree>")
    endif()
    set(link ${root}/${CMAKE_MATCH_1})
    set(target ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2})
    if(NOT EXISTS ${target})
      message(FATAL_ERROR "bandtile_include_root(${name}): ${target} does not exist")
    endif()
    get_filename_component(folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${target} ${link} SYMBOLIC RESULT failed)
    if(failed)
      message(FATAL_ERROR "bandtile_include_root(${name}): cannot link ${link} to ${target}: ${failed}")
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()
