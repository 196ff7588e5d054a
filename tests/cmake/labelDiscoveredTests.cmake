# Labels every test that gtest_discover_tests finds in an executable. Its
# PROPERTIES reach ctest split into words, so that a list of labels would
# become one label and a stray property; instead ctest reads, after the
# discovered tests, a file that labels them by the list the discovery leaves
# (<target>_TESTS).
function(bandtile_label_discovered_tests target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
