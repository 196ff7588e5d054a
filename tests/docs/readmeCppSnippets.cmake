# Every ```cpp block of README.md, built and run as a user would: against a
# cmake --install of the build tree, through find_package(bandtile), with
# bandtile::core, or with the component petsc and under mpirun on 2 ranks
# for a block that includes <bandtile/petsc.hpp>. Each must build and exit
# 0; where the README's next fenced block is ```text, the program must print
# exactly that. The blocks are read when the test runs, so a snippet edited
# in the README is the one checked.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/requireDefined.cmake)
bandtile_require_defined(README BUILD_DIR PREFIX WORK_DIR COMPILER PETSC)

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

# The text is walked with string(FIND), never as a list: C++ is full of ';'.
file(READ ${README} text)
set(fence "```")
set(count 0)
set(skipped 0)
set(failures "")
while(TRUE)
  string(FIND "${text}" "${fence}cpp\n" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR from "${at} + 7")
  string(SUBSTRING "${text}" ${from} -1 text)
  string(FIND "${text}" "${fence}" end)
  string(SUBSTRING "${text}" 0 ${end} code)
  math(EXPR after "${end} + 3")
  string(SUBSTRING "${text}" ${after} -1 text)
  math(EXPR count "${count} + 1")

  # what it must print: the next fenced block, when that is ```text
  set(expected "")
  set(check_output OFF)
  string(FIND "${text}" "${fence}" next)
  string(FIND "${text}" "${fence}text\n" next_text)
  if(NOT next EQUAL -1 AND next EQUAL next_text)
    math(EXPR from "${next} + 8")
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${fence}" stop)
    string(SUBSTRING "${rest}" 0 ${stop} expected)
    set(check_output ON)
  endif()

  set(name snippet_${count})
  set(dir ${WORK_DIR}/${name})
  string(FIND "${code}" "#include <bandtile/petsc.hpp>" uses_petsc)
  if(uses_petsc EQUAL -1)
    set(find "find_package(bandtile 0.1 REQUIRED)")
    set(target bandtile::core)
    set(run ${dir}/build/app)
  elseif(PETSC)
    set(find "find_package(bandtile 0.1 REQUIRED COMPONENTS petsc)")
    set(target bandtile::petsc)
    set(run ${MPIEXEC} -n 2 ${MPIEXEC_FLAGS} ${dir}/build/app)
  else()
    message(STATUS "${name} needs bandtile::petsc, which this build has not: not built")
    math(EXPR skipped "${skipped} + 1")
    continue()
  endif()
  file(WRITE ${dir}/app.cpp "${code}")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(app LANGUAGES CXX)
${find}
add_executable(app app.cpp)
target_link_libraries(app PRIVATE ${target})
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -DCMAKE_PREFIX_PATH=${PREFIX}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build RESULT_VARIABLE failed OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
  endif()
  if(failed)
    string(APPEND failures "${name} does not build:\n${out}${err}\n--- the snippet:\n${code}\n\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ${run}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(failed)
    string(APPEND failures "${name} exits with ${failed}:\n${out}${err}\n\n")
  elseif(check_output AND NOT out STREQUAL expected)
    string(APPEND failures "${name} prints\n${out}instead of what the README says:\n${expected}\n\n")
  elseif(NOT check_output)
    string(APPEND failures "${name} has no ```text block after it that says what it prints\n\n")
  endif()
endwhile()
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})

if(count EQUAL 0)
  message(FATAL_ERROR "README.md has no ```cpp block")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
math(EXPR built "${count} - ${skipped}")
message(STATUS "README.md: ${built} of ${count} C++ snippets built, run and printed what it says")
