# Run first by cmake --install: every file the build makes and the install
# copies must be there, or the install stops before it writes anything,
# naming the build to run (a tree built only for the Octave package, say,
# would otherwise fail halfway, leaving part of the prefix written).
# BANDTILE_BUILT: those files; BANDTILE_BUILD_DIR: the build folder.
set(bandtile_missing "")
foreach(bandtile_file IN LISTS BANDTILE_BUILT)
  if(bandtile_file AND NOT EXISTS "${bandtile_file}")
    file(RELATIVE_PATH bandtile_name "${BANDTILE_BUILD_DIR}" "${bandtile_file}")
    list(APPEND bandtile_missing "${bandtile_name}")
  endif()
endforeach()
if(bandtile_missing)
  list(JOIN bandtile_missing ", " bandtile_missing)
  message(FATAL_ERROR "bandtile is not built (no ${bandtile_missing} in ${BANDTILE_BUILD_DIR}): run "
    "cmake --build ${BANDTILE_BUILD_DIR}, then install again. Nothing has been installed.")
endif()
