# cmake --install into a throw-away prefix, then a program of a user's own
# configured with find_package(bandtile) against that prefix alone, built and
# run: B by rows, as its definition gives it.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(BUILD_DIR PREFIX CONSUMER_DIR WORK_DIR COMPILER)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring a program against the installed bandtile failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building a program against the installed bandtile failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer OUTPUT_VARIABLE printed RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
# rows of the 5 x 5 tridiagonal B: 2 on the diagonal, 3 above, 1 below
set(expected "0 2 5 8 11 13 \n0 1 0 1 2 1 2 3 2 3 4 3 4 \n2 3 1 2 3 1 2 3 1 2 3 1 2 \n")
if(failed OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "the program built against the installed bandtile printed:\n${printed}")
endif()
message(STATUS "a program built with find_package(bandtile) gives B")
