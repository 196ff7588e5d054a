# BANDTILE_SANITIZE: every native target built with AddressSanitizer (and its
# LeakSanitizer) and UndefinedBehaviorSanitizer; any report ends the test.

option(BANDTILE_SANITIZE "Build the native tests with ASan, LSan and UBSan" OFF)

if(BANDTILE_SANITIZE)
  set(BANDTILE_SANITIZER_FLAGS
    -fsanitize=address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${BANDTILE_SANITIZER_FLAGS} -g)
  add_link_options(${BANDTILE_SANITIZER_FLAGS})
endif()

# libFuzzer comes with clang only; elsewhere the fuzz target replays its corpus.
if(BANDTILE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(BANDTILE_LIBFUZZER ON)
else()
  set(BANDTILE_LIBFUZZER OFF)
endif()
